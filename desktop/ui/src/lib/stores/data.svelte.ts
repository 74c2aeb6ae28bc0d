// The notebook as the page sees it. Only the category list is cached:
// entries are never, because a cached snapshot must never start a
// read-modify-write. Views hold their own pages and refetch when `version`
// moves; every write of this window is followed by `invalidate`.
import { invoke, listen, newEntryId, nowIso } from '../bridge/client';
import { toFailure } from '../bridge/failure';
import type { AnswerDto, AskMessage, BridgeCategory, BridgeEntry, EntryFilter, PageCursor, SortBy } from '../bridge/records';
import { answerCells, askFailedCell } from '../askTelemetry';
import {
  askFollowupDepth, askLatencyFirstWord, askLatencyTotal, askQuestionLen, askRephrase60s, record, recordFirstUse,
} from '../telemetry';
import { askCloudAllowed, consentAccount } from './settings.svelte';
import { recoverDrafts } from './drafts';
import { showError } from './toast.svelte';
import { inTurn } from './writes';

export { saveMerging } from './merging';

export const PAGE_SIZE = 50;
export const FETCH_ALL_PAGE_SIZE = 200;
export const VOCAB_MIN_LENGTH = 3;
export const VOCAB_SCAN_LIMIT = 5000;

export const data = $state<{ categories: BridgeCategory[]; version: number; ready: boolean }>({
  categories: [],
  version: 0,
  ready: false,
});

/** The categories a fresh notebook starts with, in this order. */
export const DEFAULT_CATEGORIES: readonly Omit<BridgeCategory, 'id'>[] = [
  { name: 'Work', colorHex: '#E89B17', shortcut: 'work' },
  { name: 'Ideas', colorHex: '#8A5BD6', shortcut: 'idea' },
  { name: 'Personal', colorHex: '#B84FC9', shortcut: 'personal' },
];

// ---- reads

export function fetchPage(filter: EntryFilter, cursor: PageCursor | null, sort: SortBy = 'created',
                          limit = PAGE_SIZE): Promise<BridgeEntry[]> {
  return invoke('entries_page', { filter, afterCursor: cursor, limit, sortBy: sort });
}

/** The page that starts `offset` rows into the filter's order: a feed drawing far down reads only what it shows. */
export function fetchPageAt(filter: EntryFilter, offset: number, sort: SortBy, limit = PAGE_SIZE): Promise<BridgeEntry[]> {
  if (offset <= 0) return fetchPage(filter, null, sort, limit);
  return invoke('entries_page', { filter, afterCursor: null, offset, limit, sortBy: sort });
}

// The timeline's first page, asked for as the main window starts so that it
// leads the start-up's requests instead of queueing behind every follower's;
// the feed takes it once, for the same read at the same notebook version.
// Once answered, the page is kept as it came too, so that the feed can draw
// it as it mounts rather than a task later.
let firstPage: { sort: SortBy; version: number; answer: Promise<BridgeEntry[]>; rows?: BridgeEntry[] } | null = null;

/** Asks for the feed's first page; settles once it is answered, a failure included. */
export function prefetchFirstPage(sort: SortBy): Promise<void> {
  const answer = fetchPage({ type: 'all' }, null, sort, PAGE_SIZE);
  const kept: NonNullable<typeof firstPage> = { sort, version: data.version, answer };
  firstPage = kept;
  // The feed's own read reports a failure.
  return answer.then((rows) => void (kept.rows = rows), () => {});
}

/** The feed's first page as the shell delivered it with the page: kept as an answered prefetch. */
export function adoptFirstPage(sort: SortBy, rows: BridgeEntry[]): void {
  firstPage = { sort, version: data.version, answer: Promise.resolve(rows), rows };
}

/** The prefetched first page when it answers this read, else null; taken once. */
export function takeFirstPage(filter: EntryFilter, sort: SortBy, limit: number): Promise<BridgeEntry[]> | null {
  const kept = firstPage;
  firstPage = null;
  if (!kept || filter.type !== 'all' || kept.sort !== sort || limit !== PAGE_SIZE || kept.version !== data.version) return null;
  return kept.answer;
}

/** The prefetched first page's rows when it has been answered and answers this read; taken once. */
export function takeAnsweredFirstPage(filter: EntryFilter, sort: SortBy, limit: number): BridgeEntry[] | null {
  if (firstPage?.rows === undefined) return null;
  const rows = firstPage.rows;
  return takeFirstPage(filter, sort, limit) ? rows : null;
}

/** Every matching row, paged by keyset until a page comes back short. */
export async function fetchAll(filter: EntryFilter, sort: SortBy = 'created',
                               pageSize = FETCH_ALL_PAGE_SIZE): Promise<BridgeEntry[]> {
  const all: BridgeEntry[] = [];
  let cursor: PageCursor | null = null;
  for (;;) {
    const page = await fetchPage(filter, cursor, sort, pageSize);
    all.push(...page);
    if (page.length < pageSize) return all;
    cursor = cursorOf(page[page.length - 1]);
  }
}

export function cursorOf(e: Pick<BridgeEntry, 'createdAt' | 'updatedAt' | 'id'>): PageCursor {
  return { createdAt: e.createdAt, updatedAt: e.updatedAt, id: e.id };
}

/** The stamp a day filter matches on and the feed groups by. */
export function sortStamp(e: Pick<BridgeEntry, 'createdAt' | 'updatedAt'>, sort: SortBy): string {
  return sort === 'updated' ? e.updatedAt : e.createdAt;
}

export function categoryById(id: string | null | undefined): BridgeCategory | undefined {
  if (id === null || id === undefined) return undefined;
  return data.categories.find((c) => c.id === id);
}

function takeCategories(list: BridgeCategory[]): void {
  data.categories = list;
  // Best-effort: without it, routing questions by category stays off.
  invoke('ask_set_categories', { categories: list }).catch(() => {});
}

/** The list as answered, or a failure when the answer is not a list of categories. */
function readCategoryList(value: unknown): BridgeCategory[] {
  if (!Array.isArray(value)) throw { kind: 'transport', message: 'the category list is not a list' };
  return value.filter(
    (c): c is BridgeCategory => typeof c === 'object' && c !== null && typeof c.id === 'string' && typeof c.name === 'string',
  );
}

/** One entry as it stands now; null when it is gone. */
export function showEntry(id: string): Promise<BridgeEntry | null> {
  return invoke('entry_show', { id });
}

/** How many entries a filter holds. */
export function countEntries(filter: EntryFilter, sortBy: SortBy = 'created'): Promise<number> {
  return invoke('entries_count', { filter, sortBy });
}

/** Whether a shortcut word is taken by another category or a type keyword. */
export function shortcutIsTaken(shortcut: string, categoryId: string | null, typeKeyword: string | null): Promise<boolean> {
  return invoke('shortcut_is_taken', { shortcut, categoryId, typeKeyword });
}

/** Writes a category whole (new or edited); the caller invalidates. */
export function saveCategory(category: BridgeCategory): Promise<null> {
  return invoke('category_upsert', { category });
}

export function removeCategory(id: string): Promise<null> {
  return invoke('category_delete', { id });
}

export function reorderCategories(ids: string[]): Promise<null> {
  return invoke('categories_reorder', { ids });
}

export async function loadCategories(): Promise<void> {
  takeCategories(readCategoryList(await invoke('categories_list')));
}

let categoriesOwed = false;
let categoriesReading = false;

/** One read at a time; a change announced during a read makes exactly one more. */
export async function followCategories(): Promise<void> {
  categoriesOwed = true;
  if (categoriesReading) return;
  categoriesReading = true;
  try {
    while (categoriesOwed) {
      categoriesOwed = false;
      const onShow = data.categories;
      const shownText = JSON.stringify($state.snapshot(onShow));
      try {
        // In turn, so a reorder already clicked is seen.
        const list = readCategoryList(await inTurn(() => invoke('categories_list')));
        if (data.categories !== onShow) categoriesOwed = true;
        else if (JSON.stringify(list) !== shownText) takeCategories(list);
      } catch {
        console.warn('[data] the categories were not read');
      }
    }
  } finally {
    categoriesReading = false;
  }
}

let replacements = 0;
export const notesReplacements = (): number => replacements;

// The notes each recent change named, by the version it raised; a change
// that named none (a write of this window, a whole-notebook change) keeps null.
const KEPT_CHANGES = 64;
let changes: { version: number; ids: readonly string[] | null }[] = [];

/** Raises the version for a change of these notes; null: any note may have changed. */
function noteChange(ids: readonly string[] | null): void {
  data.version++;
  changes.push({ version: data.version, ids });
  if (changes.length > KEPT_CHANGES) changes = changes.slice(-KEPT_CHANGES);
}

/** The ids a "data:changed" names; null when it names none (read everything again). */
function changedIds(payload: unknown): string[] | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const ids = (payload as { ids?: unknown }).ids;
  if (!Array.isArray(ids) || !ids.every((id) => typeof id === 'string')) return null;
  return ids;
}

/**
 * The notes changed after version `seen` up to now: empty when nothing
 * changed, null when a change since may have touched any note (or is no
 * longer kept).
 */
export function notesChangedSince(seen: number): ReadonlySet<string> | null {
  const since = changes.filter((c) => c.version > seen);
  if (since.length !== data.version - seen) return null;
  const ids = new Set<string>();
  for (const change of since) {
    if (change.ids === null) return null;
    for (const id of change.ids) ids.add(id);
  }
  return ids;
}

let listening = false;

/** Launch, and again after "delete all data". */
export async function initData(): Promise<void> {
  if (!listening) {
    listening = true;
    // Never re-broadcast from here: two windows would ping-pong.
    await listen('data:changed', (payload) => {
      noteChange(changedIds(payload));
      void followCategories();
    });
    await listen('notebook:replaced', () => {
      replacements++;
      data.version++;
      loadCategories().catch(() => console.warn('[data] the categories were not read'));
    });
  }
  if ((await recoverDrafts()) > 0) data.version++;
  let read = true;
  try {
    await loadCategories();
  } catch {
    // A list that cannot be read says nothing about the notebook being empty.
    console.warn('[data] the categories were not read');
    read = false;
  }
  if (read && data.categories.length === 0) {
    for (const c of DEFAULT_CATEGORIES) {
      try {
        await invoke('category_upsert', { category: { id: newEntryId(), ...c } });
      } catch (e) {
        if (toFailure(e).kind !== 'categoryNameInUse') throw e;
      }
    }
    await loadCategories();
    await invalidate();
  }
  data.ready = true;
}

// ---- writes

/**
 * After a write of this window; `ids` when it changed those notes alone. The
 * other windows hear them; this one reads its views again whole, as the
 * write's own view expects (a tick reads its drawn rows again).
 */
export async function invalidate(ids?: readonly string[]): Promise<void> {
  noteChange(null);
  await invoke('data_changed', ids ? { ids: [...ids] } : {}).catch(() => {});
}

/** True when the to-do ends up in the target state (`to`, else the opposite of the stored one). */
export function toggleDone(id: string, to?: boolean): Promise<boolean> {
  return inTurn(async () => {
    try {
      const fresh = await invoke('entry_get', { id });
      if (!fresh) return false;
      const target = to ?? !fresh.done;
      if (fresh.done === target) return true;
      const now = nowIso();
      const patch = { done: target, completedAt: target && fresh.kind === 'todo' ? now : null, updatedAt: now };
      if ((await invoke('entry_update_if_exists', { id, patch })) === null) return false;
    } catch {
      showError("Couldn't update the to-do. Try again.");
      return false;
    }
    await invalidate([id]);
    return true;
  }, id);
}

/** A pin never touches `updatedAt`: it must not reorder the note in the "updated" order. */
export function setPinned(id: string, pinned: boolean): Promise<boolean> {
  return inTurn(async () => {
    try {
      const fresh = await invoke('entry_get', { id });
      if (!fresh) return false;
      if (fresh.isPinned === pinned) return true;
      if ((await invoke('entry_update_if_exists', { id, patch: { isPinned: pinned } })) === null) return false;
    } catch {
      showError("Couldn't save your changes. Try again.");
      return false;
    }
    await invalidate([id]);
    return true;
  }, id);
}

/** The lock is read from the stored row, so one that arrived by sync after the card was drawn still holds. */
export function deleteEntry(id: string): Promise<boolean> {
  return inTurn(async () => {
    try {
      const fresh = await invoke('entry_get', { id });
      if (!fresh) return false;
      if (fresh.isLocked) {
        showError('Locked. Unlock it first.');
        return false;
      }
      if (!(await invoke('entry_delete', { id }))) return false;
    } catch {
      showError("Couldn't delete this note. Try again.");
      return false;
    }
    await invalidate([id]);
    return true;
  }, id);
}

// ---- the ask vocabulary

/** Words of 3 or more UTF-16 units, split on everything that is neither a letter nor a digit. */
export function countVocabulary(texts: readonly string[]): { term: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const text of texts)
    for (const token of text.toLowerCase().split(/[^\p{L}\p{N}]+/u))
      if (token.length >= VOCAB_MIN_LENGTH) counts.set(token, (counts.get(token) ?? 0) + 1);
  return [...counts].map(([term, count]) => ({ term, count }));
}

let vocabularyVersion: number | null = null;

/** Called right before every question; never stops it. */
export async function ensureAskVocabulary(): Promise<void> {
  const at = data.version;
  if (vocabularyVersion === at) return;
  try {
    const rows = await fetchPage({ type: 'all' }, null, 'created', VOCAB_SCAN_LIMIT);
    await invoke('ask_set_vocabulary', { terms: countVocabulary(rows.map((r) => r.text)) });
    vocabularyVersion = at;
  } catch {
    console.warn('ask: vocabulary push failed');
  }
}

// ---- asking

export const REPHRASE_MS = 60_000;

let asks = 0;
let lastLanded: { at: number; asker: string | null } | null = null;

/** An answer that carries counts was drawn in the thread (for the quick re-ask count). */
export function answerDrawn(asker: string | null, at: number = Date.now()): void {
  lastLanded = { at, asker };
}

/** The thread went: its last answer no longer counts a re-ask. */
export function forgetAnswerDrawn(): void {
  lastLanded = null;
}

export interface AskOptions {
  history: AskMessage[];
  previousCited: string[];
  asker: string | null;
  /** The whole visible answer so far, from this request's deltas only. */
  onPartial?: (text: string) => void;
  now?: () => number;
}

/** Asks one question. Rejects with the native failure object, after counting it. */
export async function askAnswer(question: string, o: AskOptions): Promise<AnswerDto> {
  const now = o.now ?? Date.now;
  const started = now();
  if (lastLanded && lastLanded.asker === o.asker && started - lastLanded.at <= REPHRASE_MS) record(askRephrase60s());
  recordFirstUse('ask');
  record(askQuestionLen(question));
  record(askFollowupDepth(o.history.filter((m) => m.role === 'user').length + 1));
  await ensureAskVocabulary();
  const requestId = `ask-${now()}-${++asks}`;
  let off: (() => void) | null = null;
  if (o.onPartial) {
    const onPartial = o.onPartial;
    let first = true;
    off = await listen('ask:delta', (p) => {
      if (!p || p.requestId !== requestId || typeof p.text !== 'string') return;
      if (first) {
        first = false;
        record(askLatencyFirstWord(now() - started));
      }
      onPartial(p.text);
    });
  }
  try {
    const answer = await invoke('ask_answer', {
      question, history: o.history, cloudAllowed: askCloudAllowed(), previousCited: o.previousCited, requestId,
      consentAccount: consentAccount(),
    });
    record(askLatencyTotal((now() - started) / 1000));
    for (const cell of answerCells(answer)) record(cell);
    return answer;
  } catch (e) {
    const cell = askFailedCell(e);
    if (cell) record(cell);
    throw e;
  } finally {
    off?.();
  }
}

/** For tests: a fresh window. */
export function resetDataForTests(): void {
  data.categories = [];
  data.version = 0;
  data.ready = false;
  listening = false;
  categoriesOwed = false;
  categoriesReading = false;
  replacements = 0;
  changes = [];
  vocabularyVersion = null;
  asks = 0;
  lastLanded = null;
}
