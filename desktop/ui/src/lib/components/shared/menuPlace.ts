// A menu opens at the requested point, kept a margin inside the window, so
// one opened near a corner opens back into the window.
export const MENU_MARGIN = 8;

export function placeMenu(
  at: { x: number; y: number },
  size: { width: number; height: number },
  window: { width: number; height: number },
): { left: number; top: number } {
  const clamp = (v: number, extent: number, room: number) =>
    Math.max(MENU_MARGIN, Math.min(v, room - extent - MENU_MARGIN));
  return { left: clamp(at.x, size.width, window.width), top: clamp(at.y, size.height, window.height) };
}
