// The line under the question box once a question grows long: the native
// side reads only the first 500 code points of a question, but a typed
// command is read whole, so the line waits for the host to say which it is.
import { askHost } from '../../copy/lines';

export const LINE_FROM = 450;
export const READ_LIMIT = 500;

/** The trimmed draft's length in Unicode code points. */
export function codePoints(draft: string): number {
  let n = 0;
  for (const _ of draft.trim()) n++;
  return n;
}

/**
 * The line for a draft, or null. `isCommand` is the host's reading of this
 * draft: null while it has not said, which shows nothing rather than a line
 * that may be wrong.
 */
export function questionLimit(draft: string, isCommand: boolean | null, lang: string): { text: string; past: boolean } | null {
  const n = codePoints(draft);
  if (n < LINE_FROM || isCommand !== false) return null;
  if (n <= READ_LIMIT) return { text: askHost('charactersLeft', lang, { count: READ_LIMIT - n }), past: false };
  return { text: askHost('firstCharactersRead', lang), past: true };
}
