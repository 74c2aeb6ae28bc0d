// Everything behind a modal dialog is inert: every sibling of the dialog and
// of each of its ancestors up to the body, but the window's own controls,
// which belong to the window and stay above every dialog. One such dialog
// at a time: a second over the first would hand the page back when it closed.

const SKIPPED = new Set(['SCRIPT', 'STYLE', 'LINK']);

export function inertBehind(node: HTMLElement): { destroy(): void } {
  const made = new Set<HTMLElement>();
  let lastInside: HTMLElement | null = null;
  let refused: HTMLElement | null = null;
  let observer: MutationObserver | null = null;
  let stopped = false;

  const makeInert = (el: Element) => {
    if (!(el instanceof HTMLElement) || SKIPPED.has(el.tagName) || el.inert || el.contains(node)) return;
    if (el.hasAttribute('data-window-controls')) return;
    el.inert = true;
    made.add(el);
  };
  const onFocusIn = (e: FocusEvent) => {
    if (node.contains(e.target as Node)) lastInside = e.target as HTMLElement;
  };

  queueMicrotask(() => {
    if (stopped) return;
    const parents: HTMLElement[] = [];
    for (let at: HTMLElement | null = node; at && at !== document.body; at = at.parentElement) {
      const parent: HTMLElement | null = at.parentElement;
      if (!parent) break;
      parents.push(parent);
      for (const sibling of Array.from(parent.children) as Element[]) if (sibling !== at) makeInert(sibling);
    }
    observer = new MutationObserver((records) => {
      for (const r of records)
        for (const added of r.addedNodes) {
          if (!(added instanceof HTMLElement)) continue;
          makeInert(added);
          if (added.contains(document.activeElement)) {
            refused = document.activeElement as HTMLElement;
            (lastInside?.isConnected ? lastInside : node).focus();
          }
        }
    });
    for (const p of parents) observer.observe(p, { childList: true });
  });
  document.addEventListener('focusin', onFocusIn);

  return {
    destroy() {
      stopped = true;
      observer?.disconnect();
      document.removeEventListener('focusin', onFocusIn);
      for (const el of made) el.inert = false;
      const wanted = refused;
      queueMicrotask(() => {
        // A dialog that mounted late is now on top: it gets the focus it was refused.
        const modals = document.querySelectorAll<HTMLElement>('[aria-modal="true"]');
        const top = modals[modals.length - 1];
        if (!top || top.contains(document.activeElement)) return;
        const target = wanted && wanted.isConnected && top.contains(wanted)
          ? wanted
          : (top.querySelector<HTMLElement>('[autofocus]') ?? top);
        target.focus();
      });
    },
  };
}
