// The capture card's unsaved words, per surface ("main" window card, the
// quick-capture "panel"), written on every change so a crash loses nothing.
import { readStored, writeStored } from '../pageStorage/page-storage';
import { isRecord, readJson, removeStored, writeJson } from '../pageStorage/stored-json';

export const CAPTURE_WORDS_KEY = 'quorvane.captureWords.v1';
export const CAPTURE_FORGOTTEN_KEY = 'quorvane.captureWords.forgotten.v1';

export type CaptureSurface = 'main' | 'panel';
type Words = Partial<Record<CaptureSurface, string>>;

function readWords(): Words {
  return (
    readJson(CAPTURE_WORDS_KEY, (v) => {
      if (!isRecord(v)) return null;
      const out: Words = {};
      for (const s of ['main', 'panel'] as const) if (typeof v[s] === 'string') out[s] = v[s] as string;
      return out;
    }) ?? {}
  );
}

function storeWords(words: Words): void {
  if (words.main === undefined && words.panel === undefined) removeStored(CAPTURE_WORDS_KEY);
  else writeJson(CAPTURE_WORDS_KEY, words);
}

/** Keeps the surface's words; blank words remove its entry. */
export function keepCaptureWords(surface: CaptureSurface, text: string): void {
  const words = readWords();
  if (text.trim() === '') delete words[surface];
  else words[surface] = text;
  storeWords(words);
}

export function captureWords(surface: CaptureSurface): string | null {
  const text = readWords()[surface];
  return text !== undefined && text.trim() !== '' ? text : null;
}

/**
 * The words the main card opens with at launch: its own, else the panel's,
 * which move here because a hidden panel would not show them until its key
 * is next pressed.
 */
export function captureWordsAtLaunch(): string | null {
  const own = captureWords('main');
  if (own !== null) return own;
  const panel = captureWords('panel');
  if (panel === null) return null;
  storeWords({ main: panel });
  return panel;
}

export function captureWordsForgotten(): number {
  const n = Number.parseInt(readStored(CAPTURE_FORGOTTEN_KEY) ?? '', 10);
  return Number.isFinite(n) && n >= 0 ? n : 0;
}

/** Sign-out, a removed sign-in, a wipe: both surfaces' words go. */
export function forgetCaptureWords(): void {
  removeStored(CAPTURE_WORDS_KEY);
  writeStored(CAPTURE_FORGOTTEN_KEY, String(captureWordsForgotten() + 1));
}
