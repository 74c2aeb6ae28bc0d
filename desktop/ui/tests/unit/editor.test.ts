// The writing surface over the toolkit in happy-dom: what reaches the
// document and what is written back are the same there as in the browser.
import { flushSync, mount, tick, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport } from '../../src/lib/bridge/fake';
import EntryEditor from '../../src/lib/editor/EntryEditor.svelte';
import { Editor } from '@tiptap/core';
import { editorExtensions, imagesAsText } from '../../src/lib/editor/extensions';
import { docToMarkdown, markdownToDoc } from '../../src/lib/editor/markdown';
import type { DocNode } from '../../src/lib/editor/doc';

let mounted: Record<string, unknown> | null = null;
beforeEach(() => setTransport(createFakeTransport()));
afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

function surface(markdown: string) {
  const changes: string[] = [];
  let flushes = 0;
  const target = document.createElement('div');
  document.body.appendChild(target);
  const api = mount(EntryEditor, {
    target,
    props: { markdown, onchange: (md: string) => changes.push(md), onflush: () => flushes++ },
  }) as unknown as { setMarkdown: (md: string) => void };
  mounted = api as unknown as Record<string, unknown>;
  flushSync();
  return { api, changes, target, flushes: () => flushes };
}

describe('the schema', () => {
  const NOTE = '# Title\n## Heading\n\n- a\n    - **b** _c_\n* d\n3. e\n4. <u>u</u> ~~s~~\n> kept\n    body';
  it('loads every dialect form and writes it back unchanged', () => {
    const editor = new Editor({ extensions: editorExtensions(), content: markdownToDoc(NOTE) });
    expect(docToMarkdown(editor.getJSON() as DocNode)).toBe(NOTE);
    editor.destroy();
  });

  it('has only the dialect nodes and marks', () => {
    const editor = new Editor({ extensions: editorExtensions() });
    expect(Object.keys(editor.schema.nodes).sort()).toEqual(['bulletList', 'doc', 'heading', 'listItem', 'orderedList', 'paragraph', 'text']);
    expect(Object.keys(editor.schema.marks).sort()).toEqual(['bold', 'italic', 'strike', 'underline']);
    editor.destroy();
  });

  it('pasted rich text keeps schema nodes only: links and images arrive as their text', () => {
    const editor = new Editor({ extensions: editorExtensions(), editorProps: { transformPastedHTML: imagesAsText } });
    const html = imagesAsText('<p><a href="https://x.test">link</a> <img src="data:," alt="pic"> <b>b</b><br>next</p><pre><code>code</code></pre>');
    editor.commands.setContent(html);
    expect(docToMarkdown(editor.getJSON() as DocNode)).toBe('link pic **b** next\ncode');
    editor.destroy();
  });
});

describe('the keys', () => {
  // Mod is Ctrl off macOS, which the toolkit reads from the user agent.
  // A shifted letter is matched through its key code, as browsers send it.
  const press = (editor: Editor, key: string, mods: { shiftKey?: boolean; ctrlKey?: boolean } = {}) =>
    editor.view.dom.dispatchEvent(
      new KeyboardEvent('keydown', { key, keyCode: key.length === 1 ? key.toUpperCase().charCodeAt(0) : 13, bubbles: true, cancelable: true, ...mods }),
    );

  it.each([
    ['Ctrl+B', 'b', {}, '**word**'],
    ['Ctrl+I', 'i', {}, '_word_'],
    ['Ctrl+U', 'u', {}, '<u>word</u>'],
    ['Ctrl+Shift+X', 'X', { shiftKey: true }, '~~word~~'],
    ['not the toolkit\'s Ctrl+Shift+S', 'S', { shiftKey: true }, 'word'],
  ])('%s over a selected word', (_name, key, mods, written) => {
    const element = document.createElement('div');
    document.body.appendChild(element);
    const editor = new Editor({ element, extensions: editorExtensions(), content: markdownToDoc('word') });
    editor.commands.selectAll();
    press(editor, key, { ctrlKey: true, ...mods });
    expect(docToMarkdown(editor.getJSON() as DocNode)).toBe(written);
    editor.destroy();
  });

  it('Shift+Enter adds no line break; Enter starts a block', () => {
    const element = document.createElement('div');
    document.body.appendChild(element);
    const editor = new Editor({ element, extensions: editorExtensions(), content: markdownToDoc('ab') });
    editor.commands.setTextSelection(2);
    press(editor, 'Enter', { shiftKey: true });
    expect(docToMarkdown(editor.getJSON() as DocNode)).toBe('ab');
    press(editor, 'Enter');
    expect(docToMarkdown(editor.getJSON() as DocNode)).toBe('a\nb');
    editor.destroy();
  });
});

describe('the surface', () => {
  it('setMarkdown reloads without reporting a change or adding an undo step', () => {
    const { api, changes, target } = surface('first');
    api.setMarkdown('second\nline');
    flushSync();
    expect(changes).toEqual([]);
    expect(target.querySelector('[data-testid="editor-rich"]')?.textContent).toBe('secondline');
  });

  it('the raw view shows the Markdown and reports what is typed', async () => {
    const { changes, target } = surface('**b** text');
    (target.querySelector('[data-testid="editor-md"]') as HTMLButtonElement).click();
    flushSync();
    const raw = target.querySelector('[data-testid="editor-raw"]') as HTMLTextAreaElement;
    expect(raw.value).toBe('**b** text');
    raw.value = '**b** text!';
    raw.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(changes).toEqual(['**b** text!']);
    (target.querySelector('[data-testid="editor-md"]') as HTMLButtonElement).click();
    flushSync();
    expect(target.querySelector('[data-testid="editor-rich"] strong')?.textContent).toBe('b');
  });

  it('setMarkdown in the raw view keeps the caret at its distance from the end', async () => {
    const { api, changes, target } = surface('remind me tomorrow buy milk');
    (target.querySelector('[data-testid="editor-md"]') as HTMLButtonElement).click();
    flushSync();
    const raw = target.querySelector('[data-testid="editor-raw"]') as HTMLTextAreaElement;
    raw.setSelectionRange(raw.value.length - 4, raw.value.length - 4);
    api.setMarkdown('buy milk');
    await tick();
    expect(raw.value).toBe('buy milk');
    expect(raw.selectionStart).toBe(4);
    expect(changes).toEqual([]);
  });
});
