// Closing a popup from outside it: a press beside it (which lands on nothing
// under it), the window losing focus or changing size, or Escape. Each popup
// says which of these close it.
export interface DismissOptions {
  onclose: () => void;
  /** A mouse press beside the popup closes it. */
  press?: boolean;
  /** A right click beside the popup closes it too. */
  rightClick?: boolean;
  /** A click beside the popup lands on nothing while it is open. */
  swallowClicks?: boolean;
  /** The window losing the focus closes it. */
  blur?: boolean;
  /** The window changing size closes it (its place was measured for the old size). */
  resize?: boolean;
  /** Escape closes it, taken before the application's own keys; a held key is someone still typing. */
  escape?: boolean;
}

export function dismiss(node: HTMLElement, options: DismissOptions): { update(next: DismissOptions): void; destroy(): void } {
  let current = options;
  const close = () => current.onclose();
  const beside = (e: MouseEvent) => {
    if (node.contains(e.target as Node)) return;
    e.preventDefault();
    e.stopPropagation();
    close();
  };
  const swallow = (e: MouseEvent) => {
    if (node.contains(e.target as Node)) return;
    e.preventDefault();
    e.stopPropagation();
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || e.repeat) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    close();
  };
  const listeners: [string, EventListener, boolean][] = [];
  if (options.blur) listeners.push(['blur', close, false]);
  if (options.resize) listeners.push(['resize', close, false]);
  if (options.press) listeners.push(['mousedown', beside as EventListener, true]);
  if (options.swallowClicks) listeners.push(['click', swallow as EventListener, true]);
  if (options.rightClick) listeners.push(['contextmenu', beside as EventListener, true]);
  if (options.escape) listeners.push(['keydown', onKey as EventListener, true]);
  for (const [type, fn, capture] of listeners) window.addEventListener(type, fn, capture);
  return {
    update(next) {
      current = next;
    },
    destroy() {
      for (const [type, fn, capture] of listeners) window.removeEventListener(type, fn, capture);
    },
  };
}
