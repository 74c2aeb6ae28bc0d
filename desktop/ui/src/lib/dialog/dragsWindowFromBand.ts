// A scrim covers the title bar too, so while a card, a sheet or the palette
// is up the window could not be moved. A press on the scrim in the title
// bar's band that moves 4 px with the button held drags the window; a press
// released without moving stays the scrim's ordinary click.
import { shellOp } from '../bridge/client';

export const DRAG_THRESHOLD_PX = 4;

/** The bottom of the lowest title bar on the page. */
function bandBottom(): number {
  let bottom = 0;
  for (const bar of document.querySelectorAll('[data-titlebar]'))
    bottom = Math.max(bottom, bar.getBoundingClientRect().bottom);
  return bottom;
}

/**
 * Drags the window once a primary press that `startsHere` accepts has moved
 * 4 px with the button held; the click that ends such a drag is swallowed,
 * keyboard clicks never are. Not on a double click, nor with a modifier (the
 * shortcut key, or a Control-click that is a right click).
 */
export function dragsWindowFrom(node: HTMLElement, startsHere: (e: MouseEvent) => boolean): { destroy(): void } {
  let from: { x: number; y: number } | null = null;
  let swallowNextClick = false;

  const onDown = (e: MouseEvent) => {
    swallowNextClick = false;
    from = null;
    if (e.button !== 0 || e.detail > 1 || e.metaKey || e.ctrlKey || !startsHere(e)) return;
    e.preventDefault(); // focus stays where it was
    from = { x: e.clientX, y: e.clientY };
  };
  const onMove = (e: MouseEvent) => {
    if (!from) return;
    if ((e.buttons & 1) === 0) {
      from = null;
      return;
    }
    if (Math.hypot(e.clientX - from.x, e.clientY - from.y) < DRAG_THRESHOLD_PX) return;
    from = null;
    swallowNextClick = true;
    shellOp('window:start_dragging').catch(() => {});
  };
  const onUp = () => {
    from = null;
  };
  const onClick = (e: MouseEvent) => {
    if (swallowNextClick && e.detail > 0) {
      e.stopImmediatePropagation();
      e.preventDefault();
    }
    swallowNextClick = false;
  };

  node.addEventListener('mousedown', onDown);
  window.addEventListener('mousemove', onMove);
  window.addEventListener('mouseup', onUp);
  node.addEventListener('click', onClick, true);
  return {
    destroy() {
      node.removeEventListener('mousedown', onDown);
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      node.removeEventListener('click', onClick, true);
    },
  };
}

export function dragsWindowFromBand(node: HTMLElement): { destroy(): void } {
  return dragsWindowFrom(node, (e) => e.target === node && e.clientY <= bandBottom());
}
