// Keeping focus inside a dialog. The dialog itself takes focus first (not a
// button), so a screen reader announces the dialog before its controls.

const CONTROLS =
  'a[href], button, input:not([type="hidden"]), select, textarea, [contenteditable=""], [contenteditable="true"], [tabindex]';

/** The dialog's visible, enabled controls in document order. */
export function tabStops(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(CONTROLS)].filter(
    (el) =>
      !(el as HTMLButtonElement).disabled &&
      el.tabIndex >= 0 &&
      el.closest('[inert]') === null &&
      (el.checkVisibility ? el.checkVisibility() : el.getClientRects().length > 0),
  );
}

/** Tab and Shift+Tab go round the dialog's controls, and pull focus back in from outside. */
export function keepTabInside(node: HTMLElement): { destroy(): void } {
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Tab' || e.defaultPrevented) return;
    e.preventDefault();
    const stops = tabStops(node);
    if (stops.length === 0) {
      node.focus();
      return;
    }
    const at = stops.indexOf(document.activeElement as HTMLElement);
    const step = e.shiftKey ? -1 : 1;
    const next = at < 0 ? (e.shiftKey ? stops.length - 1 : 0) : (at + step + stops.length) % stops.length;
    stops[next].focus();
  };
  document.addEventListener('keydown', onKey, true);
  return { destroy: () => document.removeEventListener('keydown', onKey, true) };
}

export function focusTrap(node: HTMLElement): { destroy(): void } {
  const before = document.activeElement;
  if (!node.hasAttribute('tabindex')) node.tabIndex = -1;
  const frame = requestAnimationFrame(() => {
    if (node.contains(document.activeElement)) return;
    (node.querySelector<HTMLElement>('[autofocus]') ?? node).focus();
  });
  const tabs = keepTabInside(node);
  return {
    destroy() {
      cancelAnimationFrame(frame);
      tabs.destroy();
      if (before instanceof HTMLElement && before.isConnected) before.focus();
    },
  };
}
