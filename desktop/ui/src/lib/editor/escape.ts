// The rich editor marks every Escape handled so the browser's own action never
// touches the text, yet it does nothing with the key. An Escape it passes on
// this way still belongs to whatever holds the editor (the open note closes).
const passedOn = new WeakSet<Event>();

/** Called by the editor for an Escape it has no use for. */
export function passEscapeOn(e: KeyboardEvent): void {
  // During composition Escape cancels the input method's text: that is the editor's.
  if (e.key === 'Escape' && !e.isComposing) passedOn.add(e);
}

/** Whether nothing before this listener took the Escape. */
export function escapeIsFree(e: KeyboardEvent): boolean {
  return !e.defaultPrevented || passedOn.has(e);
}
