// The dialect's block reader and writer. Every line is one block, so a text
// read and written back keeps its lines; anything the schema does not model
// stays a paragraph holding the whole line.
import {
  INDENT_UNIT,
  type BlockNode, type BulletMarker, type DocNode, type HeadingNode, type ListItemNode, type ListNode, type TextNode,
} from './doc';
import { inlineToNodes, nodesToInline } from './inline';

export { inlineToNodes } from './inline';

// Ordinals past this many digits would not write back as typed.
const MAX_ORDINAL_DIGITS = 15;

interface Indent {
  level: number;
  length: number;
}

export function indentOf(line: string): Indent {
  let level = 0;
  let i = 0;
  for (;;) {
    if (line[i] === '\t') i += 1;
    else if (line.startsWith(INDENT_UNIT, i)) i += INDENT_UNIT.length;
    else break;
    level++;
  }
  return { level, length: i };
}

interface ListLine {
  kind: string;
  marker?: BulletMarker;
  start?: number;
  text: string;
}

function listLine(rest: string): ListLine | null {
  const c = rest[0];
  if ((c === '-' || c === '*' || c === '+') && rest[1] === ' ') {
    return { kind: `bullet:${c}`, marker: c, text: rest.slice(2) };
  }
  const ordered = /^([0-9]+)\. /.exec(rest);
  if (ordered && ordered[1].length <= MAX_ORDINAL_DIGITS) {
    return { kind: 'ordered', start: Number(ordered[1]), text: rest.slice(ordered[0].length) };
  }
  return null;
}

const paragraph = (content: TextNode[]): BlockNode => (content.length ? { type: 'paragraph', content } : { type: 'paragraph' });

interface OpenList {
  level: number;
  kind: string;
  node: ListNode;
}

export function markdownToDoc(markdown: string): DocNode {
  const blocks: BlockNode[] = [];
  const open: OpenList[] = [];
  for (const line of markdown.split('\n')) {
    const indent = indentOf(line);
    const item = listLine(line.slice(indent.length));
    if (!item) {
      open.length = 0;
      if (indent.length === 0 && line.startsWith('## ')) {
        blocks.push(heading(2, line.slice(3)));
      } else if (indent.length === 0 && line.startsWith('# ')) {
        blocks.push(heading(1, line.slice(2)));
      } else {
        blocks.push(paragraph(inlineToNodes(line)));
      }
      continue;
    }
    while (open.length && open[open.length - 1].level > indent.level) open.pop();
    let top = open[open.length - 1];
    if (top && top.level === indent.level && top.kind !== item.kind) {
      open.pop();
      top = open[open.length - 1];
    }
    const entry: ListItemNode = { type: 'listItem', content: [paragraph(inlineToNodes(item.text))] };
    if (top && top.level === indent.level) {
      top.node.content.push(entry);
      continue;
    }
    const node: ListNode = item.marker
      ? { type: 'bulletList', attrs: { marker: item.marker }, content: [entry] }
      : { type: 'orderedList', attrs: { start: item.start ?? 1 }, content: [entry] };
    if (top) top.node.content[top.node.content.length - 1].content.push(node);
    else blocks.push(node);
    open.push({ level: indent.level, kind: item.kind, node });
  }
  return { type: 'doc', content: blocks.length ? blocks : [{ type: 'paragraph' }] };
}

function heading(level: number, text: string): HeadingNode {
  const content = inlineToNodes(text);
  return content.length ? { type: 'heading', attrs: { level }, content } : { type: 'heading', attrs: { level } };
}

function writeBlock(node: BlockNode, depth: number, out: string[]): void {
  const indent = INDENT_UNIT.repeat(depth);
  if (node.type === 'paragraph') {
    out.push(indent + nodesToInline(node.content));
  } else if (node.type === 'heading') {
    out.push(indent + (node.attrs.level <= 1 ? '# ' : '## ') + nodesToInline(node.content));
  } else {
    node.content.forEach((item, i) => {
      const marker = node.type === 'orderedList' ? `${(node.attrs.start ?? 1) + i}. ` : `${node.attrs.marker ?? '-'} `;
      const [first, ...rest] = item.content;
      if (first?.type === 'paragraph') out.push(indent + marker + nodesToInline(first.content));
      else {
        out.push(indent + marker);
        if (first) writeBlock(first, depth + 1, out);
      }
      for (const child of rest) writeBlock(child, depth + 1, out);
    });
  }
}

export function docToMarkdown(doc: DocNode): string {
  const out: string[] = [];
  for (const block of doc.content ?? []) writeBlock(block, 0, out);
  return out.join('\n');
}
