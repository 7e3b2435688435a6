// The bridge: window.@INVOKE@(command, args, options) -> Promise of the reply.
//
// The shell injects this script into the top frame at document start. WebKitGTK gets two copies:
// in the shell's own script world, where the message channel is, the copy holds the per-launch
// proof and posts calls itself; in the page's world the copy holds neither channel nor proof: it
// hands each call to the first copy through the call event and takes the answer from the reply
// event, both on window. WebView2 has one script world and gets one copy, with the proof, which
// posts through window.chrome.webview (below). A frame's document can reach no copy.
//
// Every built-in used here is taken before any page script runs. The proof only ever meets string
// concatenation and the captured post function, so no code of the page runs while it is in reach.
(function () {
  'use strict';
  var proof = @PROOF@, channelName = @CHANNEL@, callEvent = @CALL_EVENT@, replyEvent = @REPLY_EVENT@;
  var apply = Reflect.apply, create = Object.create, defineProperty = Object.defineProperty;
  var stringify = JSON.stringify, parse = JSON.parse, toText = String, toNumber = Number;
  var PromiseCtor = Promise, then = Promise.prototype.then;
  var indexOf = String.prototype.indexOf, slice = String.prototype.slice;
  var Bytes = Uint8Array, subarray = Uint8Array.prototype.subarray, Buffer = ArrayBuffer, isView = ArrayBuffer.isView;
  var fromCharCode = String.fromCharCode, toBase64 = window.btoa;
  var listen = EventTarget.prototype.addEventListener, dispatch = EventTarget.prototype.dispatchEvent;
  var Custom = CustomEvent, detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  var handlers = channelName && window.webkit && window.webkit.messageHandlers;
  var channel = handlers ? handlers[channelName] : undefined;
  var post = channel ? channel.postMessage : undefined;
  // WebView2 has one script world and a message channel without replies (window.chrome.webview):
  // the reply envelope comes back as a message of its own, matched to its call by id. Only the top
  // document gets this copy; a document in a frame gets no bridge at all.
  var webview = !channel && channelName && window.chrome && window.chrome.webview;
  if (webview) {
    if (window.top !== window) return;
    var postToHost = webview.postMessage, replies = create(null);
    var dataOf = Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'data').get;
    apply(webview.addEventListener, webview, ['message', function (event) {
      var envelope = apply(dataOf, event, []), id;
      if (typeof envelope !== 'string') return;
      try { id = parse(envelope).id; } catch (error) { return; }
      var answer = replies[id];
      if (!answer) return;
      delete replies[id];
      answer(envelope);
    }]);
    channel = webview;
    // The message is "<proof>\n<id>\n...": the id is its second line.
    post = function (message) {
      var start = apply(indexOf, message, ['\n']) + 1;
      var id = apply(slice, message, [start, apply(indexOf, message, ['\n', start])]);
      return new PromiseCtor(function (resolve) {
        replies[id] = resolve;
        apply(postToHost, webview, [message]);
      });
    };
  }
  var lastId = 0;
  var waiting = create(null);  // page world: calls by id, until their reply event

  function messageOf(error) {
    return error !== null && typeof error === 'object' && 'message' in error ? toText(error.message) : toText(error);
  }
  // Raw bytes cross as base64 text; everything else as JSON text.
  function base64Of(bytes) {
    var text = '';
    for (var at = 0; at < bytes.length; at += 0x8000) text += apply(fromCharCode, null, apply(subarray, bytes, [at, at + 0x8000]));
    return apply(toBase64, window, [text]);
  }
  // One call as text: "<id>\n<command as a JSON string>\n<json|bytes>\n<arguments>".
  function callText(id, command, args) {
    var kind = 'json', payload;
    if (args instanceof Buffer) {
      kind = 'bytes';
      payload = base64Of(new Bytes(args));
    } else if (isView(args)) {
      kind = 'bytes';
      payload = base64Of(new Bytes(args.buffer, args.byteOffset, args.byteLength));
    } else {
      payload = stringify(args === undefined ? {} : args);
      if (payload === undefined) payload = 'null';
    }
    return id + '\n' + stringify(toText(command)) + '\n' + kind + '\n' + payload;
  }
  // Channel world: the message is the proof, a line break and the call; the answer is the reply
  // envelope, {"id", "ok", "text"} as JSON text.
  function postCall(text) {
    return apply(post, channel, [proof + '\n' + text]);
  }
  function settle(envelope, resolve, reject) {
    var reply = parse(envelope);
    if (reply.ok === true) resolve(parse(reply.text));
    else reject(toText(reply.text));
  }
  // The options of a call (the third argument) carry nothing this bridge uses.
  function invoke(command, args) {
    var id = ++lastId;
    return new PromiseCtor(function (resolve, reject) {
      try {
        var text = callText(id, command, args);
        if (post) {
          apply(then, postCall(text), [function (envelope) {
            try { settle(envelope, resolve, reject); } catch (error) { reject(messageOf(error)); }
          }, function (error) {
            reject(messageOf(error));
          }]);
        } else {
          waiting[id] = [resolve, reject];
          apply(dispatch, window, [new Custom(callEvent, { detail: text })]);
        }
      } catch (error) {
        delete waiting[id];
        reject(messageOf(error));
      }
    });
  }

  if (post) {
    // Calls relayed from the page's world of this same document.
    apply(listen, window, [callEvent, function (event) {
      var text = apply(detailOf, event, []);
      if (typeof text !== 'string') return;
      var answer = function (envelope) {
        apply(dispatch, window, [new Custom(replyEvent, { detail: envelope })]);
      };
      apply(then, postCall(text), [answer, function (error) {
        var id = toNumber(apply(slice, text, [0, apply(indexOf, text, ['\n'])]));
        answer(stringify({ id: id, ok: false, text: messageOf(error) }));
      }]);
    }]);
  } else {
    apply(listen, window, [replyEvent, function (event) {
      var envelope = apply(detailOf, event, []), id;
      try { id = parse(envelope).id; } catch (error) { return; }
      var call = waiting[id];
      if (!call) return;
      delete waiting[id];
      try { settle(envelope, call[0], call[1]); } catch (error) { call[1](messageOf(error)); }
    }]);
  }
  defineProperty(window, @INVOKE@, { value: invoke, enumerable: false, configurable: false, writable: false });
})();
