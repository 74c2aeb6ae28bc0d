// The dialog behaviours over a small page in happy-dom; what they hand to
// the browser (focus moves, inert parts) is the same there.
import { afterEach, describe, expect, it } from 'vitest';
import { focusTrap } from '../../src/lib/dialog/focusTrap';
import { inertBehind } from '../../src/lib/dialog/inertBehind';
import { portal } from '../../src/lib/dialog/portal';

const frame = () => new Promise((r) => requestAnimationFrame(() => r(null)));
const tab = (shiftKey = false) =>
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true }));

function page(): { opener: HTMLButtonElement; dialog: HTMLElement } {
  document.body.innerHTML = `
    <main><button id="opener">open</button><aside>side</aside></main>
    <div id="host"><div id="dialog" aria-modal="true">
      <button id="a">a</button><button id="b" disabled>b</button><input id="c" /><input type="hidden" />
    </div></div>`;
  for (const el of document.querySelectorAll<HTMLElement>('*')) el.checkVisibility = () => true;
  const opener = document.getElementById('opener') as HTMLButtonElement;
  opener.focus();
  return { opener, dialog: document.getElementById('dialog')! };
}

afterEach(() => (document.body.innerHTML = ''));

describe('the focus trap', () => {
  it('focuses the dialog itself, goes round its enabled controls both ways, and gives focus back', async () => {
    const { opener, dialog } = page();
    const trap = focusTrap(dialog);
    await frame();
    expect(document.activeElement).toBe(dialog);
    tab();
    expect(document.activeElement?.id).toBe('a');
    tab();
    expect(document.activeElement?.id).toBe('c');
    tab();
    expect(document.activeElement?.id).toBe('a');
    tab(true);
    expect(document.activeElement?.id).toBe('c');
    opener.focus();
    tab();
    expect(document.activeElement?.id).toBe('a');
    trap.destroy();
    expect(document.activeElement).toBe(opener);
  });
});

describe('the inert background', () => {
  it('makes every sibling up the tree inert, a later one too, and restores only what it made', async () => {
    const { dialog } = page();
    const aside = document.querySelector('aside')!;
    aside.inert = true;
    const behind = inertBehind(dialog);
    await Promise.resolve();
    const main = document.querySelector('main')!;
    expect(main.inert).toBe(true);
    const late = document.createElement('section');
    document.body.appendChild(late);
    await new Promise((r) => setTimeout(r, 0));
    expect(late.inert).toBe(true);
    behind.destroy();
    expect([main.inert, late.inert, aside.inert, dialog.inert]).toEqual([false, false, true, false]);
  });
});

describe('drawing under the body', () => {
  it('moves the element to the end of the body and removes it on teardown', () => {
    const { dialog } = page();
    const p = portal(dialog);
    expect(document.body.lastElementChild).toBe(dialog);
    p.destroy();
    expect(dialog.isConnected).toBe(false);
  });
});
