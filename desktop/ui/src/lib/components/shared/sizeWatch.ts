// One resize observer for every card of a list: a feed that draws and drops
// cards as it scrolls makes and ends no observer per card.
const callbacks = new WeakMap<Element, () => void>();
let shared: ResizeObserver | null = null;

/** Calls `changed` whenever `el`'s size is reported, starting with its first layout; answers the way to stop. */
export function watchSize(el: Element, changed: () => void): () => void {
  if (typeof ResizeObserver === 'undefined') return () => {};
  shared ??= new ResizeObserver((entries) => {
    for (const entry of entries) callbacks.get(entry.target)?.();
  });
  callbacks.set(el, changed);
  shared.observe(el);
  return () => {
    if (callbacks.get(el) !== changed) return;
    callbacks.delete(el);
    shared?.unobserve(el);
  };
}
