// A snippet cut at its match ranges into alternating plain and matched
// parts. The ranges come sorted and merged in UTF-16 units of the snippet's
// own text and are used as given: whether a word matches depends on its
// neighbours, which only the native side sees.
import type { Utf16Range } from '../../bridge/records';

export interface SnippetPart {
  text: string;
  match: boolean;
}

export function snippetParts(text: string, ranges: readonly Utf16Range[]): SnippetPart[] {
  const parts: SnippetPart[] = [];
  let at = 0;
  for (const { start, end } of ranges) {
    const from = Math.max(at, Math.min(start, text.length));
    const to = Math.max(from, Math.min(end, text.length));
    if (from > at) parts.push({ text: text.slice(at, from), match: false });
    if (to > from) parts.push({ text: text.slice(from, to), match: true });
    at = to;
  }
  if (at < text.length) parts.push({ text: text.slice(at), match: false });
  return parts;
}
