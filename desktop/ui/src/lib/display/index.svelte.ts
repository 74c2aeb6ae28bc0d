// How every window looks beyond its tokens: the note face and the whole-window
// zoom. The zoom is the web view's own (so the layout scales together) and its
// level is the settings document's, so each window applies it itself.
import { shellOp } from '../bridge/client';
import type { Platform } from '../bridge/transport';
import { NOTE_FONTS, type NoteFont } from '../pageStorage/settings-document';
import { prefs, resetZoom, zoomIn, zoomOut } from '../stores/settings.svelte';
import { syncedNoteFont } from '../stores/syncedSettings.svelte';

const BODY = 'var(--font-body)';
const NOTE_STACKS: Record<NoteFont, string> = {
  plusJakarta: BODY,
  geist: `'Geist', ${BODY}`,
  garamond: `'EB Garamond', 'Iowan Old Style', Georgia, serif`,
};

/** A face this device does not bundle (another platform's, kept through sync) reads as the body face. */
export function noteFontStack(token: string): string {
  return (NOTE_FONTS as readonly string[]).includes(token) ? NOTE_STACKS[token as NoteFont] : BODY;
}

/** The fixed zoom keys, in every window: answers whether the press was one. */
export function handleZoomKey(e: KeyboardEvent, p: Platform): boolean {
  const command = p.modifier === 'meta' ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  if (!command || e.altKey) return false;
  const key = e.key;
  let act: (() => void) | null = null;
  if (key === '=' || key === '+' || e.code === 'Equal' || e.code === 'NumpadAdd') act = zoomIn;
  else if (key === '-' || key === '_' || e.code === 'Minus' || e.code === 'NumpadSubtract') act = zoomOut;
  else if (key === '0' || e.code === 'Digit0' || e.code === 'Numpad0') act = resetZoom;
  if (!act) return false;
  e.preventDefault();
  act();
  return true;
}

/** Sets the note face and this web view's zoom; a refused zoom is logged only. */
export function applyDisplay(noteFont: string, scale: number): void {
  if (typeof document !== 'undefined') document.documentElement.style.setProperty('--font-note', noteFontStack(noteFont));
  shellOp('webview:set_zoom', { factor: scale }).catch(() => console.warn('[display] the zoom was not applied'));
}

/** Applies the display now and on every change of either value; the answer stops it. */
export function followDisplay(): () => void {
  return $effect.root(() => {
    $effect(() => applyDisplay(syncedNoteFont(), prefs.uiScale));
  });
}
