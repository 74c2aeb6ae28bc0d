// The page's title bar is the window's only one: a press on its free area
// that moves drags the window, and a double click there maximises or
// restores it, as a system title bar does. Its buttons and fields stay
// buttons and fields.
import { shellOp } from '../bridge/client';
import { dragsWindowFrom } from '../dialog/dragsWindowFromBand';

const CONTROLS = 'button, a, input, select, textarea, [contenteditable], [role="button"], [data-no-drag]';

const onFreeArea = (e: MouseEvent) => !(e.target instanceof Element && e.target.closest(CONTROLS));

export function titleBarDrag(node: HTMLElement, onToggled?: () => void): { destroy(): void } {
  const drag = dragsWindowFrom(node, onFreeArea);
  const onDoubleClick = (e: MouseEvent) => {
    if (e.button !== 0 || !onFreeArea(e)) return;
    shellOp('window:toggle_maximize').then(() => onToggled?.(), () => {});
  };
  node.addEventListener('dblclick', onDoubleClick);
  return {
    destroy() {
      drag.destroy();
      node.removeEventListener('dblclick', onDoubleClick);
    },
  };
}
