// Work a page's first frame does not need, run once that frame is painted:
// when the browser reports its first paint with content, or after the frame
// under way and an idle turn, whichever comes first. A page that is never
// drawn (a window hidden from its start) runs it `latestMs` in, all the same.

export function afterFirstPaint(run: () => void, latestMs: number): () => void {
  let settled = false;
  const undo: (() => void)[] = [];
  const stop = () => {
    settled = true;
    undo.forEach((u) => u());
  };
  const once = () => {
    if (settled) return;
    stop();
    run();
  };
  // The browser's own report, which follows the paint whatever the page's timers do.
  if (typeof PerformanceObserver !== 'undefined' && PerformanceObserver.supportedEntryTypes?.includes('paint')) {
    const painted = new PerformanceObserver((list) => {
      if (list.getEntriesByName('first-contentful-paint').length > 0) once();
    });
    painted.observe({ type: 'paint', buffered: true });
    undo.push(() => painted.disconnect());
  }
  if (typeof requestAnimationFrame === 'function')
    requestAnimationFrame(() =>
      typeof requestIdleCallback === 'function' ? requestIdleCallback(once, { timeout: 200 }) : setTimeout(once, 0),
    );
  const latest = setTimeout(once, latestMs);
  undo.push(() => clearTimeout(latest));
  return stop;
}
