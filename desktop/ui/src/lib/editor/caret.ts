// Reloading a text keeps the caret at its distance from the end, so a
// shortcut taken off the front of the note moves nothing under the caret.
export function caretFromEnd(length: number, caret: number): number {
  return Math.max(0, length - caret);
}

export function caretAt(length: number, fromEnd: number): number {
  return Math.min(length, Math.max(0, length - fromEnd));
}
