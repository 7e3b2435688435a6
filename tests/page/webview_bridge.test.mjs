// The bridge's WebView2 transport in Chromium: a stand-in window.chrome.webview that behaves as
// documented (postMessage of a string; a `message` event whose `data` is the reply string) relays
// every message to the native core's answer_message (bridge_replies.cpp) and brings its reply back.
// The page is served under the application origin, with the scripts a WebView2 shell injects.
import { before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { DEFAULT_INPUT, ROOT, launchBrowser, routeResources } from './helpers.mjs';
import { test } from './suite.mjs';

const GUIDE = 'https://www.kestrova.com/silver-ira-guide/';
const CONTENT_TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

// The native end: one process for the file, answering one line at a time.
let native;
let lines;
let injected;
async function nativeAnswer(source, text) {
    native.stdin.write(JSON.stringify({ source, text }) + '\n');
    const { value } = await lines.next();
    return JSON.parse(value);
}

// The stand-in, installed before the injected scripts in every frame. In 'relay' mode each reply
// comes back on its own as a message event; in 'hold' mode replies wait in window.__held for the
// test to deliver in any order, any number of times.
function installWebView() {
    const target = new EventTarget();
    window.__held = [];
    window.__mode = 'relay';
    window.__deliver = (data) => target.dispatchEvent(new MessageEvent('message', { data }));
    window.chrome = window.chrome || {};
    window.chrome.webview = {
        postMessage(message) {
            // A frame's messages never reach the shell's handler of the top document.
            if (window.top !== window) return;
            window.__hostAnswer(location.href, String(message)).then(({ reply }) => {
                if (window.__mode === 'hold') window.__held.push(reply);
                else setTimeout(() => window.__deliver(reply), 0);
            });
        },
        addEventListener: target.addEventListener.bind(target),
        removeEventListener: target.removeEventListener.bind(target),
    };
}

let browser;
let context;
let page;
let opened;
let errors;
let rejections;

before(async () => {
    const program = process.env.KESTROVA_BRIDGE_REPLIES;
    assert.ok(program, 'KESTROVA_BRIDGE_REPLIES names the native end (set by CTest)');
    native = spawn(program, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    lines = readline.createInterface({ input: native.stdout })[Symbol.asyncIterator]();
    injected = JSON.parse((await lines.next()).value);
    browser = await launchBrowser();
});

after(async () => {
    await browser?.close();
    native?.stdin.end();
});

beforeEach(async () => {
    context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
    await routeResources(context);
    // Our origin is answered from the page files (the later route wins).
    await context.route(`${injected.origin}/**`, (route) => {
        const name = new URL(route.request().url()).pathname.slice(1) || 'index.html';
        const file = path.join(ROOT, 'src', path.basename(name));
        let body;
        try {
            body = readFileSync(file);
        } catch {
            body = readFileSync(path.join(ROOT, 'src', 'index.html'));
        }
        const type = CONTENT_TYPES[path.extname(file)] || 'text/html';
        return route.fulfill({ status: 200, headers: { 'content-type': type }, body });
    });
    opened = [];
    await context.exposeBinding('__hostAnswer', async (_source, href, text) => {
        const answer = await nativeAnswer(href, text);
        opened.push(...answer.opened);
        return answer;
    });
    page = await context.newPage();
    errors = [];
    page.on('pageerror', (error) => errors.push(error));
    await page.addInitScript(installWebView);
    await page.addInitScript(injected.bridge);
    await page.addInitScript(injected.hook);
    await page.addInitScript(() => {
        window.__rejections = [];
        window.addEventListener('unhandledrejection', (event) => window.__rejections.push(String(event.reason)));
    });
    await page.goto(`${injected.origin}/index.html`, { waitUntil: 'load' });
    rejections = () => page.evaluate(() => window.__rejections);
});

afterEach(async () => {
    await context?.close();
    assert.deepEqual(errors, []);
});

test('calculate_roi goes through chrome.webview to the core and back', async () => {
    const result = await page.evaluate((input) => window.__kestrova_invoke('calculate_roi', { input }), DEFAULT_INPUT);
    assert.deepEqual(Object.keys(result).sort(), [
        'future_value',
        'inflation_adjusted_roi',
        'net_profit',
        'ounces_owned',
        'total_roi',
    ]);
    assert.ok(Math.abs(result.ounces_owned - 10000 / 84.71) < 1e-9, String(result.ounces_owned));
    // An error reply rejects with the core's text.
    const refused = await page.evaluate(() =>
        window.__kestrova_invoke('plugin:window|set_title', { title: 'x' }).then(
            () => 'resolved',
            (text) => text,
        ),
    );
    assert.equal(refused, 'Command plugin:window|set_title not allowed by ACL');
});

// Where the click lands: the link itself, or an element inside it (the hook looks up from the
// clicked element to its link).
const linkClicks = [
    ['the link itself', async () => `a[href="${GUIDE}"] >> nth=0`],
    [
        'an element inside the link',
        async () => {
            await page.evaluate((guide) => {
                const link = document.querySelector(`a[href="${guide}"]`);
                const inner = document.createElement('span');
                inner.id = 'inside-link';
                inner.append(...link.childNodes);
                link.append(inner);
            }, GUIDE);
            return '#inside-link';
        },
    ],
];
for (const [where, target] of linkClicks) {
    test(`a guide link click on ${where} travels hook, bridge, core and reply, and opens once`, async () => {
        const before = page.url();
        await page.click(await target());
        // A later call's reply comes after every message the click sent.
        await page.evaluate((input) => window.__kestrova_invoke('calculate_roi', { input }), DEFAULT_INPUT);
        assert.deepEqual(opened, [GUIDE]);
        assert.equal(page.url(), before);
        assert.equal(context.pages().length, 1);
        assert.deepEqual(await rejections(), []);
    });
}

test('a refused link is left to reject unhandled: the hook gives the call no rejection handler', async () => {
    await page.evaluate(() => {
        const link = document.createElement('a');
        link.href = 'https://[::1]/';
        link.target = '_blank';
        link.id = 'refused';
        link.textContent = 'refused';
        document.body.append(link);
    });
    await page.click('#refused');
    await page.waitForFunction(() => window.__rejections.length > 0);
    const [reason] = await rejections();
    assert.match(reason, /^Scoped command argument at position 0 was found, but failed regex validation /);
    assert.deepEqual(opened, []);
    // The engine reports it as an uncaught error of the page; the user sees nothing.
    assert.equal(errors.length, 1);
    assert.match(String(errors[0]), /failed regex validation/);
    errors.length = 0;
});

test('replies out of order, twice, unknown or not text settle each call once', async () => {
    await page.evaluate(() => {
        window.__mode = 'hold';
        window.__settled = [];
        const record = (name) => [
            (value) => window.__settled.push([name, 'ok', JSON.stringify(value)]),
            (text) => window.__settled.push([name, 'error', text]),
        ];
        window.__kestrova_invoke('calculate_roi', { input: 'not an object' }).then(...record('a'));
        window.__kestrova_invoke('plugin:shell|open', { path: 'ftp://example.com/' }).then(...record('b'));
    });
    await page.waitForFunction(() => window.__held.length === 2);
    await page.evaluate(async () => {
        const [a, b] = window.__held;
        window.__deliver(b);
        window.__deliver(JSON.stringify({ id: 999, ok: true, text: '1' }));
        window.__deliver({ id: 1, ok: true, text: '1' });  // not a string: ignored
        window.__deliver('not json');
        window.__deliver(a);
        window.__deliver(a);
        window.__deliver(b);
        await new Promise((resolve) => setTimeout(resolve, 100));
    });
    const settled = await page.evaluate(() => window.__settled);
    assert.equal(settled.length, 2, JSON.stringify(settled));
    assert.equal(settled[0][0], 'b');
    assert.equal(settled[0][1], 'error');
    assert.match(settled[0][2], /failed regex validation/);
    assert.equal(settled[1][0], 'a');
    assert.equal(settled[1][1], 'error');
    assert.deepEqual(opened, []);
});

test('a frame gets no bridge, and its messages reach no one', async () => {
    const frameState = await page.evaluate(async () => {
        const frame = document.createElement('iframe');
        frame.src = '/index.html';
        document.body.append(frame);
        await new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
        return {
            bridge: typeof frame.contentWindow.__kestrova_invoke,
            channel: typeof frame.contentWindow.chrome.webview.postMessage,
        };
    });
    assert.deepEqual(frameState, { bridge: 'undefined', channel: 'function' });
    assert.equal(await page.evaluate(() => typeof window.__kestrova_invoke), 'function');
});
