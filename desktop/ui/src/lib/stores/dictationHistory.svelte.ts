// The Dictation view's rows: this computer's dictation history as far as it
// is on screen. The rows live in the native history database; this store
// holds the loaded pages, the search, and each row action's optimistic
// change with its way back.
import { invoke } from '../bridge/client';
import type { CleanupChoice, DictationCursor, DictationTake } from '../bridge/records';
import { NO_SUPPRESSION } from '../overlays/captureOptions';
import { capturedNote, readCapture } from '../overlays/parse';
import { invalidate } from './data.svelte';
import { showError, showInfo } from './toast.svelte';
import { inTurn } from './writes';

export const PAGE = 50;
/** The most one call returns: the native side clamps a bigger limit to it. */
export const MOST = 500;
export const SEARCH_PAUSE_MS = 220;

interface State {
  rows: DictationTake[];
  query: string;
  hasMore: boolean;
  loaded: boolean;
  failed: boolean;
  retentionDays: number | null;
  rerunning: string[];
}

const fresh = (): State => ({ rows: [], query: '', hasMore: false, loaded: false, failed: false, retentionDays: null, rerunning: [] });
const s = $state<State>(fresh());
// Every load moves the counter; an answer for an older load is dropped, so
// a slow search never replaces a newer one's rows.
let loads = 0;
let pause: ReturnType<typeof setTimeout> | null = null;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const textOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const count = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** A row as answered, its members made the types the view reads; null when it has no id. */
export function takeOf(value: unknown): DictationTake | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== 'string' || v.id === '') return null;
  const d = (typeof v.delivery === 'object' && v.delivery !== null ? v.delivery : {}) as Record<string, unknown>;
  return {
    id: v.id, createdAt: text(v.createdAt), rawText: text(v.rawText), cleanedText: text(v.cleanedText),
    deliveredText: text(v.deliveredText), appBundleId: textOrNull(v.appBundleId), appName: textOrNull(v.appName),
    windowTitle: textOrNull(v.windowTitle), language: textOrNull(v.language), sttModel: text(v.sttModel),
    sttBackend: text(v.sttBackend), recordMs: count(v.recordMs), transcribeMs: count(v.transcribeMs),
    cleanupMs: count(v.cleanupMs), deliverMs: count(v.deliverMs),
    delivery: { kind: text(d.kind), reason: textOrNull(d.reason) },
    cleanupProvider: textOrNull(v.cleanupProvider), cleanupError: textOrNull(v.cleanupError), rulesText: text(v.rulesText),
    guardReason: textOrNull(v.guardReason), starred: v.starred === true, savedNoteId: textOrNull(v.savedNoteId),
  };
}

const takesOf = (answer: unknown): DictationTake[] =>
  Array.isArray(answer) ? answer.map(takeOf).filter((t): t is DictationTake => t !== null) : [];

/** What Copy puts on the clipboard and Save as note saves. */
export const wordsOf = (take: Pick<DictationTake, 'deliveredText'>): string => take.deliveredText;

const cursorOf = (t: DictationTake): DictationCursor => ({ createdAt: t.createdAt, id: t.id });

function read(before: DictationCursor | null, limit: number): Promise<unknown> {
  const query = s.query.trim();
  return query === ''
    ? invoke('dictation_history_list', { before, limit })
    : invoke('dictation_history_search', { query, before, limit });
}

/** The first page, `limit` rows long. */
export async function load(limit = PAGE): Promise<void> {
  const mine = ++loads;
  try {
    const answer = await read(null, limit);
    if (mine !== loads) return;
    const rows = takesOf(answer);
    s.rows = rows;
    s.hasMore = rows.length >= limit;
    s.failed = false;
  } catch {
    if (mine !== loads) return;
    console.warn('[dictation] history did not load');
    s.failed = true;
  }
  s.loaded = true;
}

/** Reloads as many rows as are on screen, so the scroll stays. */
export function refresh(): Promise<void> {
  return load(Math.min(MOST, Math.max(PAGE, s.rows.length)));
}

export function search(query: string): Promise<void> {
  cancelPause();
  s.query = query;
  return load();
}

function cancelPause(): void {
  if (pause !== null) clearTimeout(pause);
  pause = null;
}

/** Typing in the field: one search once the typing pauses. */
export function searchAfterPause(query: string): void {
  cancelPause();
  pause = setTimeout(() => {
    pause = null;
    void search(query);
  }, SEARCH_PAUSE_MS);
}

export async function loadMore(): Promise<void> {
  const last = s.rows.at(-1);
  if (!last) return;
  const mine = loads;
  try {
    const page = takesOf(await read(cursorOf(last), PAGE));
    if (mine !== loads) return;
    const listed = new Set(s.rows.map((r) => r.id));
    s.rows = [...s.rows, ...page.filter((r) => !listed.has(r.id))];
    s.hasMore = page.length >= PAGE;
  } catch {
    if (mine !== loads) return;
    console.warn('[dictation] more history did not load');
    showError("Couldn't load more dictations. Try again.");
  }
}

function replaceRow(id: string, change: (t: DictationTake) => DictationTake): void {
  s.rows = s.rows.map((r) => (r.id === id ? change(r) : r));
}

/** In turn: a star and the unstar clicked after it never land the other way round. */
export function star(take: DictationTake, starred: boolean): Promise<void> {
  replaceRow(take.id, (r) => ({ ...r, starred }));
  return inTurn(async () => {
    try {
      await invoke('dictation_history_star', { id: take.id, starred });
    } catch {
      console.warn('[dictation] star did not land');
      replaceRow(take.id, (r) => ({ ...r, starred: !starred }));
      showError(starred ? "Couldn't star that dictation. Try again." : "Couldn't unstar that dictation. Try again.");
    }
  });
}

export async function remove(take: DictationTake): Promise<void> {
  const before = s.rows;
  s.rows = before.filter((r) => r.id !== take.id);
  try {
    await invoke('dictation_history_delete', { id: take.id });
  } catch {
    console.warn('[dictation] delete did not land');
    s.rows = before;
    showError("Couldn't delete that dictation. Try again.");
  }
}

export async function clearAll(): Promise<void> {
  try {
    await invoke('dictation_history_clear');
  } catch {
    console.warn('[dictation] clearing history did not land');
    showError("Couldn't delete your dictation history. Try again.");
    return;
  }
  await load();
}

/** Saves the row's words as the same words typed into the capture card would be saved. */
export async function saveAsNote(take: DictationTake): Promise<void> {
  const words = wordsOf(take);
  const reading = await readCapture(words, NO_SUPPRESSION, true).catch(() => null);
  const note = capturedNote(words, reading, null);
  try {
    const noteId = await invoke('dictation_history_save_as_note', { id: take.id, note });
    replaceRow(take.id, (r) => ({ ...r, savedNoteId: noteId }));
  } catch {
    console.warn('[dictation] save as note did not land');
    showError("Couldn't save that dictation as a note. Try again.");
    return;
  }
  void invalidate();
  showInfo('Saved as note');
}

export const isRerunning = (id: string): boolean => s.rerunning.includes(id);

/** Cleans the row again from what was heard; one re-run per row at a time. */
export async function cleanAgain(take: DictationTake, cleanup: CleanupChoice | null): Promise<void> {
  if (isRerunning(take.id)) return;
  s.rerunning = [...s.rerunning, take.id];
  try {
    const answer = takeOf(await invoke('dictation_history_rerun_cleanup', { id: take.id, cleanup: cleanup as CleanupChoice }));
    if (answer === null) s.rows = s.rows.filter((r) => r.id !== take.id);
    else replaceRow(take.id, () => answer);
  } catch {
    console.warn('[dictation] clean up again did not land');
    showError("Couldn't clean up that dictation again. Try again.");
  } finally {
    s.rerunning = s.rerunning.filter((id) => id !== take.id);
  }
}

export async function readRetention(): Promise<void> {
  try {
    const days = await invoke('dictation_history_retention_get');
    s.retentionDays = typeof days === 'number' && Number.isFinite(days) && days > 0 ? days : null;
  } catch {
    console.warn('[dictation] history retention did not read');
  }
}

/** Shown at once and sent; a refusal puts the old value back. Either way the list reloads. */
export async function setRetention(days: number | null): Promise<void> {
  const old = s.retentionDays;
  s.retentionDays = days;
  try {
    await invoke('dictation_history_retention_set', { days });
  } catch {
    console.warn('[dictation] history retention did not change');
    s.retentionDays = old;
    showError("Couldn't change how long dictations are kept. Try again.");
  }
  await refresh();
}

/** Delete all data took the history too: nothing of it stays on screen. */
export function forget(): void {
  cancelPause();
  loads++;
  Object.assign(s, fresh());
}

export const dictationHistory = {
  get rows() { return s.rows; },
  get query() { return s.query; },
  get hasMore() { return s.hasMore; },
  get loaded() { return s.loaded; },
  get failed() { return s.failed; },
  get retentionDays() { return s.retentionDays; },
  load, refresh, search, searchAfterPause, loadMore, star, remove, clearAll, saveAsNote, cleanAgain, isRerunning,
  readRetention, setRetention, forget,
};

/** For tests: a new window's store. */
export function resetDictationHistoryForTests(): void {
  forget();
  loads = 0;
}
