// Marks the document with this window's label before the body exists, so the
// first paint is already the window's own (the quick-capture and dictation
// windows are transparent). A file of its own: the policy forbids inline
// scripts. The shell injects the label; the test host carries it in the URL.
(function () {
  var label = null;
  var meta = window.__QUORVANE__;
  if (meta && typeof meta.label === 'string') {
    label = meta.label;
  } else if (/^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?$/.test(location.origin)) {
    var m = /[?&]label=([A-Za-z0-9_-]+)/.exec(location.search);
    if (m) label = m[1];
  }
  if (label) document.documentElement.setAttribute('data-window', label);
})();
