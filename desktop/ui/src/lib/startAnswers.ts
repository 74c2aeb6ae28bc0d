// The start-up answers the shell hands the main window's page with the page
// itself (a script run at the document's start, as the window's label is):
// the OS's clock convention and languages, whether the notebook opened, and
// the feed's first page in each order, each as the command would answer it.
// With them the page draws its first view in its script's first turn, so the
// first frame the window shows is that view, not an empty one filled later.
import type { BridgeEntry, NotebookOpenFailure, SortBy } from './bridge/records';
import { unwrapAnswer } from './bridge/transport';

export interface StartAnswers {
  clockLocale: string | null;
  languages: string[];
  openFailure: NotebookOpenFailure | null;
  firstPages: Partial<Record<SortBy, BridgeEntry[]>>;
}

declare global {
  interface Window {
    __QUORVANE_START__?: unknown;
  }
}

const SORTS: readonly SortBy[] = ['created', 'updated'];

/**
 * The answers delivered with this document, taken once. Null when none were
 * delivered, when any of the start-up reads is missing or refused (the page
 * then asks for them as usual), or when this document is not the window's
 * first load (a reload asks afresh).
 */
export function takeStartAnswers(w: Window = window): StartAnswers | null {
  const given = w.__QUORVANE_START__;
  delete w.__QUORVANE_START__;
  if (typeof given !== 'object' || given === null) return null;
  const navigation = w.performance?.getEntriesByType?.('navigation')[0] as PerformanceNavigationTiming | undefined;
  if (navigation && navigation.type !== 'navigate') return null;
  const g = given as Record<string, unknown>;
  try {
    const clock = unwrapAnswer(g.host_clock_locale);
    const languages = unwrapAnswer(g.host_languages);
    const failure = unwrapAnswer(g.notebook_open_failure);
    if (!Array.isArray(languages)) return null;
    const pages = (typeof g.entries_page === 'object' && g.entries_page !== null ? g.entries_page : {}) as Record<string, unknown>;
    const firstPages: StartAnswers['firstPages'] = {};
    for (const sort of SORTS) {
      // A refused page is read by the feed as usual.
      const rows = sort in pages ? readAnswer(pages[sort]) : undefined;
      if (Array.isArray(rows)) firstPages[sort] = rows as BridgeEntry[];
    }
    return {
      clockLocale: typeof clock === 'string' ? clock : null,
      languages: languages.filter((t): t is string => typeof t === 'string'),
      openFailure: failure === 'storageFull' || failure === 'cannotOpen' ? failure : null,
      firstPages,
    };
  } catch {
    return null;
  }
}

function readAnswer(answer: unknown): unknown {
  try {
    return unwrapAnswer(answer);
  } catch {
    return undefined;
  }
}
