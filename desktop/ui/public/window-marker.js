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
  // The first date formatter a page makes loads the formatting data, tens of
  // milliseconds; every later one costs a fraction of one. Made here, in a
  // task of its own after this script, it runs while the page's script is
  // still being compiled rather than after the script has asked for the
  // feed's first page. The pill formats no dates.
  if (label !== 'dictation' && typeof Intl === 'object') {
    setTimeout(function () {
      try {
        new Intl.DateTimeFormat('en-GB', { weekday: 'short', day: 'numeric', month: 'short' });
      } catch (e) {
        /* the page makes its own when it needs one */
      }
    }, 0);
  }
})();
