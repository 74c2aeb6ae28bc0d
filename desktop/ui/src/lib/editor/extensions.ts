// The editor's schema and keys: the dialect's nodes and marks and nothing
// else, because a node the writer cannot write would lose text on save.
import { Extension, type AnyExtension } from '@tiptap/core';
import Bold from '@tiptap/extension-bold';
import Document from '@tiptap/extension-document';
import Heading from '@tiptap/extension-heading';
import Italic from '@tiptap/extension-italic';
import { BulletList, ListItem, ListKeymap, OrderedList } from '@tiptap/extension-list';
import Paragraph from '@tiptap/extension-paragraph';
import Strike from '@tiptap/extension-strike';
import Text from '@tiptap/extension-text';
import Underline from '@tiptap/extension-underline';
import { UndoRedo } from '@tiptap/extensions';

// A bullet list keeps the marker it was read with, so typing into a note
// never rewrites its bullets; a list made here uses "-".
const MarkedBulletList = BulletList.extend({
  addAttributes() {
    return {
      marker: {
        default: '-',
        parseHTML: (element: HTMLElement) => element.getAttribute('data-marker') ?? '-',
        renderHTML: (attributes: { marker?: string }) => ({ 'data-marker': attributes.marker ?? '-' }),
      },
    };
  },
});

// Strike is Ctrl+Shift+X here; the toolkit's own binding is dropped.
const KeyedStrike = Strike.extend({
  addKeyboardShortcuts() {
    return { 'Mod-Shift-x': () => this.editor.commands.toggleStrike() };
  },
});

// One line is one block: a line break inside a block has no written form.
const NoLineBreak = Extension.create({
  name: 'noLineBreak',
  addKeyboardShortcuts() {
    return { 'Shift-Enter': () => true };
  },
});

export function editorExtensions(): AnyExtension[] {
  return [
    Document,
    Paragraph,
    Text,
    Heading.configure({ levels: [1, 2] }),
    MarkedBulletList,
    OrderedList,
    ListItem,
    ListKeymap,
    Bold,
    Italic,
    Underline,
    KeyedStrike,
    UndoRedo,
    NoLineBreak,
  ];
}

// Pasted rich text keeps only schema nodes; an image arrives as its text.
export function imagesAsText(html: string): string {
  // A parsed document is inert: its images are never fetched.
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  for (const img of Array.from(parsed.body.querySelectorAll('img'))) {
    img.replaceWith(parsed.createTextNode(img.getAttribute('alt') ?? ''));
  }
  return parsed.body.innerHTML;
}
