// The editor document in the toolkit's JSON form. Only these nodes and marks
// exist: a node the writer could not write would lose text on save.

export type MarkName = 'bold' | 'italic' | 'underline' | 'strike';

export interface TextNode {
  type: 'text';
  text: string;
  marks?: { type: MarkName }[];
}

export interface ParagraphNode {
  type: 'paragraph';
  content?: TextNode[];
}

export interface HeadingNode {
  type: 'heading';
  attrs: { level: number };
  content?: TextNode[];
}

export type BulletMarker = '-' | '*' | '+';

export interface BulletListNode {
  type: 'bulletList';
  attrs: { marker: BulletMarker };
  content: ListItemNode[];
}

export interface OrderedListNode {
  type: 'orderedList';
  attrs: { start: number };
  content: ListItemNode[];
}

export type ListNode = BulletListNode | OrderedListNode;
export type BlockNode = ParagraphNode | HeadingNode | ListNode;

export interface ListItemNode {
  type: 'listItem';
  content: BlockNode[];
}

export interface DocNode {
  type: 'doc';
  content: BlockNode[];
}

// One nesting level of a list line.
export const INDENT_UNIT = '    ';
