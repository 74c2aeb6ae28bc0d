// The one line above the question box: why search is not at full strength
// yet, or an offer made once. Preparing comes first, then the multilingual
// search offer, then the category description offer.
import type { BridgeCategory, MlModelStatus, ReembedProgress, SearchPack, SearchPackRow } from '../../bridge/records';
import { ask } from '../../copy/lines';
import { readStored, writeStored } from '../../pageStorage/page-storage';

export const MULTILINGUAL_DISMISSED_KEY = 'multilingualNudgeDismissed';
export const CATEGORY_ABOUT_DISMISSED_KEY = 'categoryAboutNudgeDismissed';
export const CATEGORY_ABOUT_LINE = 'Describe your categories so Ask knows what belongs in them';

export type Preparation =
  | { kind: 'indexing'; fraction: number }
  | { kind: 'verifying' }
  | { kind: 'downloading'; fraction: number }
  | { kind: 'notStarted' };

export interface PreparationFacts {
  /** The active pack's row; undefined until it has been read. */
  row: SearchPackRow | undefined;
  reembed: ReembedProgress;
  files: readonly MlModelStatus[];
  /** The download phase the pack store heard last, and the file it was about. */
  phase: string;
  busyKey: string | null;
  received: number;
}

const atMostOne = (x: number) => Math.min(1, Math.max(0, x));

export function askPreparation(f: PreparationFacts): Preparation | null {
  if (!f.row) return null;
  if (f.row.installed) {
    if (!f.reembed.running) return null;
    return { kind: 'indexing', fraction: f.reembed.total > 0 ? atMostOne(f.reembed.done / f.reembed.total) : 0 };
  }
  if (f.busyKey !== null && f.phase === 'verifying') return { kind: 'verifying' };
  if (f.busyKey !== null && f.phase === 'downloading') {
    const total = f.files.reduce((n, m) => n + m.expectedBytes, 0);
    const have = f.files.reduce(
      (n, m) => n + (m.key === f.busyKey ? f.received : m.installed || m.verified ? m.expectedBytes : 0), 0);
    return { kind: 'downloading', fraction: total > 0 ? atMostOne(have / total) : 0 };
  }
  return { kind: 'notStarted' };
}

export function preparationLine(p: Preparation, lang: string): string {
  switch (p.kind) {
    case 'notStarted': return ask('basicEngine', lang);
    case 'verifying': return ask('checkingFiles', lang);
    default: return ask('progress', lang, { args: { percent: Math.round(p.fraction * 100) } });
  }
}

export function dismissed(key: string): boolean {
  return readStored(key) === 'true';
}

export function dismiss(key: string): void {
  writeStored(key, 'true');
}

/** `raisedIn` is the language of the question that raised the offer; a later English question does not take it back. */
export function offersMultilingual(raisedIn: string | null, activePack: SearchPack | null): boolean {
  return raisedIn !== null && raisedIn !== 'en' && activePack !== 'multilingual' && !dismissed(MULTILINGUAL_DISMISSED_KEY);
}

export function offersCategoryAbout(categories: readonly BridgeCategory[], lastLanguage: string | null): boolean {
  if (categories.length === 0 || lastLanguage !== 'en') return false;
  if (categories.some((c) => (c.about ?? '').trim() !== '')) return false;
  return !dismissed(CATEGORY_ABOUT_DISMISSED_KEY);
}
