// Drawing under the body: a menu or dialog opened from a card is neither
// clipped by a scrolling list nor positioned by the card's transform.
export function portal(node: HTMLElement): { destroy(): void } {
  document.body.appendChild(node);
  return { destroy: () => node.remove() };
}
