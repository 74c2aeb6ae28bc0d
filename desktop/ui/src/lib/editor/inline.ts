// The dialect's inline reader. Pairs are found by precomputed "next closer"
// tables, so each position is tried a bounded number of times and a long line
// of unclosed delimiters reads in linear time.
import type { MarkName, TextNode } from './doc';

const SPECIAL = /[*~_<]/;
const WORD = /[\p{L}\p{N}]/u;
const SPACE = /\s/u;

// Marks are kept in one order so equal sets compare as equal strings.
const MARK_ORDER: MarkName[] = ['bold', 'italic', 'underline', 'strike'];

interface Line {
  chars: string[];
  // For each index i, the first index j >= i where that closer may sit (or
  // chars.length when there is none).
  uClose: Int32Array;
  boldClose: Int32Array;
  strikeClose: Int32Array;
  italicClose: Int32Array;
}

const isSpace = (c: string | undefined) => c === undefined || SPACE.test(c);
const isWord = (c: string | undefined) => c !== undefined && WORD.test(c);

function nextTable(n: number, at: (j: number) => boolean): Int32Array {
  const table = new Int32Array(n + 2);
  table[n] = n;
  table[n + 1] = n;
  for (let j = n - 1; j >= 0; j--) table[j] = at(j) ? j : table[j + 1];
  return table;
}

function scan(text: string): Line {
  const chars = Array.from(text);
  const n = chars.length;
  const pairAt = (j: number, d: string) => chars[j] === d && chars[j + 1] === d && !isSpace(chars[j - 1]);
  return {
    chars,
    uClose: nextTable(n, (j) => chars[j] === '<' && chars[j + 1] === '/' && chars[j + 2] === 'u' && chars[j + 3] === '>'),
    boldClose: nextTable(n, (j) => pairAt(j, '*')),
    strikeClose: nextTable(n, (j) => pairAt(j, '~')),
    italicClose: nextTable(n, (j) => chars[j] === '_' && !isSpace(chars[j - 1]) && !isWord(chars[j + 1])),
  };
}

interface Opened {
  mark: MarkName;
  from: number; // content start
  to: number; // content end (the closer's index)
  resume: number; // first index after the closer
}

function tryOpen(line: Line, p: number, end: number, mark: MarkName): Opened | null {
  const c = line.chars;
  if (mark === 'underline') {
    if (c[p] !== '<' || c[p + 1] !== 'u' || c[p + 2] !== '>') return null;
    const j = line.uClose[Math.min(p + 3, c.length)];
    return j + 4 <= end ? { mark, from: p + 3, to: j, resume: j + 4 } : null;
  }
  if (mark === 'bold' || mark === 'strike') {
    const d = mark === 'bold' ? '*' : '~';
    if (c[p] !== d || c[p + 1] !== d || p + 2 >= end || isSpace(c[p + 2])) return null;
    const table = mark === 'bold' ? line.boldClose : line.strikeClose;
    const j = table[Math.min(p + 3, c.length)];
    return j + 2 <= end ? { mark, from: p + 2, to: j, resume: j + 2 } : null;
  }
  if (c[p] !== '_' || isWord(c[p - 1]) || p + 1 >= end || isSpace(c[p + 1])) return null;
  const j = line.italicClose[Math.min(p + 2, c.length)];
  if (j < end) return { mark, from: p + 1, to: j, resume: j + 1 };
  const last = end - 1;
  if (last >= p + 2 && c[last] === '_' && !isSpace(c[last - 1])) return { mark, from: p + 1, to: last, resume: end };
  return null;
}

const OPEN_ORDER: MarkName[] = ['underline', 'bold', 'strike', 'italic'];

function read(line: Line, start: number, end: number, marks: Set<MarkName>, out: TextNode[]): void {
  let literal = '';
  const flush = () => {
    if (literal) push(out, literal, marks);
    literal = '';
  };
  let p = start;
  while (p < end) {
    let opened: Opened | null = null;
    for (const mark of OPEN_ORDER) {
      if (marks.has(mark)) continue;
      opened = tryOpen(line, p, end, mark);
      if (opened) break;
    }
    if (!opened) {
      literal += line.chars[p];
      p++;
      continue;
    }
    flush();
    const inner = new Set(marks);
    inner.add(opened.mark);
    read(line, opened.from, opened.to, inner, out);
    p = opened.resume;
  }
  flush();
}

function push(out: TextNode[], text: string, marks: Set<MarkName>): void {
  const list = MARK_ORDER.filter((m) => marks.has(m));
  const last = out[out.length - 1];
  const key = list.join(',');
  if (last && (last.marks ?? []).map((m) => m.type).join(',') === key) {
    last.text += text;
    return;
  }
  out.push(list.length ? { type: 'text', text, marks: list.map((type) => ({ type })) } : { type: 'text', text });
}

// One line's inline text as text runs with marks. Unpaired delimiters stay literal.
export function inlineToNodes(text: string): TextNode[] {
  if (text === '') return [];
  if (!SPECIAL.test(text)) return [{ type: 'text', text }];
  const line = scan(text);
  const out: TextNode[] = [];
  read(line, 0, line.chars.length, new Set(), out);
  return out;
}

// Runs written back: white space at either end stays outside the delimiters,
// because the reader refuses a pair whose content starts or ends with one.
export function nodesToInline(nodes: readonly TextNode[] | undefined): string {
  let out = '';
  for (const node of nodes ?? []) {
    const marks = new Set((node.marks ?? []).map((m) => m.type));
    const core = node.text.trim();
    const from = node.text.indexOf(core);
    const lead = node.text.slice(0, from);
    const trail = node.text.slice(from + core.length);
    if (core === '' || marks.size === 0) {
      out += node.text;
      continue;
    }
    let s = core;
    if (marks.has('italic')) s = `_${s}_`;
    if (marks.has('bold')) s = `**${s}**`;
    if (marks.has('strike')) s = `~~${s}~~`;
    if (marks.has('underline')) s = `<u>${s}</u>`;
    out += lead + s + trail;
  }
  return out;
}
