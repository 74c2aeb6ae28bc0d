// The quick-capture window's height follows its card: the card plus both
// clear margins, at the interface scale, never above the window's cap.
export const WINDOW_CAP = 420;
export const CARD_MARGINS = 48;

export function windowHeightFor(cardHeight: number, zoom: number): number {
  return Math.min(WINDOW_CAP, Math.ceil((cardHeight + CARD_MARGINS) * zoom));
}

/** The tallest the card may grow in CSS pixels; above it the field scrolls. */
export function cardMaxHeight(zoom: number): number {
  return WINDOW_CAP / zoom - CARD_MARGINS;
}
