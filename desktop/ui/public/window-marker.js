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
  // Given its start-up answers with the page, the main window draws its first
  // view as its script first runs; until then the document is held out of
  // sight, so that the engine draws no empty frame before it (the page's
  // start lets it go, whichever way it starts).
  if (label === 'main' && meta && window.__QUORVANE_START__) {
    document.documentElement.setAttribute('data-held', '');
    // Should the page's script never get that far, the document is shown
    // anyway, with what it has.
    setTimeout(function () {
      document.documentElement.removeAttribute('data-held');
    }, 3000);
  }
  // The main window's root is a chunk of its own, read as soon as the window
  // is known rather than once the page's script has been read and run, with
  // the scripts and style sheets it imports (their names written in by the
  // build, the root's own script first); the other windows never load it.
  if (label === 'main') {
    var files = [] /* the main window's root and its imports, written in by the build */;
    // The root is asked for by a script element, which also holds the
    // document's load until the root has run (the page's start mounts it as
    // soon as it has). Without one, the engine draws a frame as soon as the
    // page's script has run, with nothing in it yet, and the first frame a
    // view draws pays for the compositor's set-up (on a first launch its
    // shaders compiled: tens to hundreds of milliseconds), which the root's
    // first view then waits behind. Added here, while the document is still
    // being read: added once it has been read, it does not keep that frame
    // from being drawn.
    if (files.length > 0) {
      var root = document.createElement('script');
      root.type = 'module';
      root.src = files[0];
      document.head.appendChild(root);
    }
    for (var i = 1; i < files.length; i++) {
      var link = document.createElement('link');
      var sheet = /\.css$/.test(files[i]);
      link.rel = sheet ? 'preload' : 'modulepreload';
      if (sheet) link.as = 'style';
      link.href = files[i];
      link.crossOrigin = '';
      document.head.appendChild(link);
    }
  }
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
