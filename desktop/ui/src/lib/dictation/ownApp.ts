// Words dictated while this application is in front. The native side cannot
// type into its own web view, so the window that had the keyboard when the
// take began listening puts them in itself, and only into the same field.
import { listen } from '../bridge/client';
import type { StateEvent } from './dictationWords';
import { TERMINAL, isOwnApp } from './dictationWords';
import { tellOwnAppTaken } from './ownAppAck';

const PLAIN_INPUT_TYPES = new Set(['text', 'search', 'url', 'email', 'tel', '']);

/** Whether dictated words may go into `el`: a plain, writable text field, a text area or an editable region. */
export function takesWords(el: Element | null): el is HTMLElement {
  if (!el) return false;
  if (el instanceof HTMLInputElement) {
    const type = (el.getAttribute('type') ?? '').toLowerCase();
    return PLAIN_INPUT_TYPES.has(type) && !el.readOnly && !el.disabled;
  }
  if (el instanceof HTMLTextAreaElement) return !el.readOnly && !el.disabled;
  return el instanceof HTMLElement && el.isContentEditable;
}

/** Puts `text` at the caret as typed text, so undo and the editor's own input handling apply. */
export function typeAtCaret(el: HTMLElement, text: string): boolean {
  const doc = el.ownerDocument;
  // The page's own typing path: an editable region or a field receives it
  // as input, with its undo step.
  const exec = (doc as Document & { execCommand?: (c: string, u: boolean, v: string) => boolean }).execCommand;
  if (typeof exec === 'function' && exec.call(doc, 'insertText', false, text)) return true;
  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) {
    const start = el.selectionStart ?? el.value.length;
    const end = el.selectionEnd ?? start;
    el.setRangeText(text, start, end, 'end');
    el.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: text }));
    return true;
  }
  return false;
}

export interface OwnAppWindow {
  hasFocus(): boolean;
  active(): Element | null;
}

const browserWindow: OwnAppWindow = {
  hasFocus: () => document.hasFocus(),
  active: () => document.activeElement,
};

/** The follower's decisions, apart from the events, so a test can drive it. */
export function createOwnAppFollower(win: OwnAppWindow = browserWindow, ack: (take: number) => void = tellOwnAppTaken) {
  const remembered = new Map<number, Element>();
  return (event: StateEvent) => {
    if (event.state === 'listening') {
      const el = win.active();
      if (win.hasFocus() && el) remembered.set(event.take, el);
      return;
    }
    if (!TERMINAL.has(event.state)) return;
    const el = remembered.get(event.take);
    remembered.delete(event.take);
    if (!isOwnApp(event) || !event.text || !el || !win.hasFocus() || win.active() !== el) return;
    if (!takesWords(el) || !typeAtCaret(el, event.text)) return;
    ack(event.take);
  };
}

/** For the life of the window (main or quick capture): put in this application's dictated words. */
export function followOwnApp(): Promise<() => void> {
  const follower = createOwnAppFollower();
  return listen('dictation://state', (p) => {
    if (p && typeof p.take === 'number' && typeof p.state === 'string') follower(p);
  });
}
