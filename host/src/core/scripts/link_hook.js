// Runs on every document load of the main window, before the page's own scripts. Takes clicks on
// target="_blank" links to web, mail and telephone addresses and hands them to the open command
// instead of navigating.
(function () {
  var prefixes = ['http://', 'https://', 'mailto:', 'tel:'];
  var invoke = window[@INVOKE@];
  function onClick(event) {
    for (var el = event.target; el; el = el.parentElement) {
      if (!el.matches || !el.matches('a')) continue;
      var href = el.href;
      if (href && el.target === '_blank' && prefixes.some(function (p) { return href.startsWith(p); })) {
        // Not awaited: a refused or failed link simply does nothing visible.
        invoke(@OPEN_COMMAND@, { path: href });
        event.preventDefault();
      }
      return;
    }
  }
  function install() {
    var body = document.querySelector('body');
    if (body) body.addEventListener('click', onClick);
  }
  if (document.readyState === 'complete' || document.readyState === 'interactive') install();
  else window.addEventListener('DOMContentLoaded', install, true);
})();
