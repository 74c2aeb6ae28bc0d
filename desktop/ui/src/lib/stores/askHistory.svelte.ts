// The Ask conversations kept on this device, newest activity first. The
// store is read from page storage when this module loads, never from a
// reading of `list` (a view's derivation may not write state), and written
// whole after every change; a write that fails keeps the history for this
// session only. `generation` moves when the history is cleared, so nothing
// asked before can write into what comes after.
import type { KeptTurn } from '../views/ask/answer';
import { readStored, writeStored } from '../pageStorage/page-storage';
import { isRecord, removeStored } from '../pageStorage/stored-json';

export const HISTORY_KEY = 'quorvane.askHistory.v1';
export const MAX_CONVERSATIONS = 50;
export const TITLE_LIMIT = 80;

export interface Conversation {
  id: string;
  title: string;
  createdAt: string;
  updatedAt: string;
  turns: KeptTurn[];
}

const isText = (v: unknown): v is string => typeof v === 'string';

function readTurn(v: unknown): KeptTurn | null {
  if (!isRecord(v) || !isText(v.question) || !isText(v.answer)) return null;
  if (!Array.isArray(v.citedEntryIds) || !v.citedEntryIds.every(isText)) return null;
  const t: KeptTurn = { question: v.question, answer: v.answer, citedEntryIds: [...v.citedEntryIds] };
  if (isText(v.language)) t.language = v.language;
  if (v.refusalKind === 'notFound' || v.refusalKind === 'notAboutNotes') t.refusalKind = v.refusalKind;
  if (v.noQuickAnswer === true) t.noQuickAnswer = true;
  if (isText(v.outcome)) t.outcome = v.outcome;
  if (isRecord(v.coverage)) t.coverage = v.coverage as unknown as KeptTurn['coverage'];
  if (v.list === true) t.list = true;
  if (isRecord(v.stats)) t.stats = v.stats as unknown as KeptTurn['stats'];
  if (v.needsAuth === true) t.needsAuth = true;
  return t;
}

function readConversation(v: unknown): Conversation | null {
  if (!isRecord(v) || !isText(v.id) || !isText(v.title) || !isText(v.createdAt) || !isText(v.updatedAt)) return null;
  if (!Array.isArray(v.turns)) return null;
  const turns: KeptTurn[] = [];
  for (const t of v.turns) {
    const turn = readTurn(t);
    if (!turn) return null;
    turns.push(turn);
  }
  return { id: v.id, title: v.title, createdAt: v.createdAt, updatedAt: v.updatedAt, turns };
}

const newestFirst = (a: Conversation, b: Conversation) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0);

/** The stored list with every malformed conversation dropped; an unreadable value is no history. */
export function readHistoryText(text: string | null): Conversation[] {
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.map(readConversation).filter((c): c is Conversation => c !== null).sort(newestFirst);
}

const s = $state<{ list: Conversation[]; generation: number; read: boolean }>({
  list: readHistoryText(readStored(HISTORY_KEY)), generation: 0, read: true,
});

function ensureRead(): void {
  if (s.read) return;
  s.read = true;
  s.list = readHistoryText(readStored(HISTORY_KEY));
}

function save(): void {
  writeStored(HISTORY_KEY, JSON.stringify($state.snapshot(s.list)));
}

export function titleOf(question: string): string {
  const one = question.replace(/\s+/g, ' ').trim();
  return one.length > TITLE_LIMIT ? `${one.slice(0, TITLE_LIMIT - 1)}…` : one;
}

function newId(): string {
  return crypto.randomUUID();
}

function put(id: string | null, turn: KeptTurn, now: Date, startWhenGone: boolean): string | null {
  ensureRead();
  const at = now.toISOString();
  const found = id === null ? -1 : s.list.findIndex((c) => c.id === id);
  let conversation: Conversation;
  if (found >= 0) {
    conversation = s.list[found];
    s.list.splice(found, 1);
    conversation.turns.push(turn);
    conversation.updatedAt = at;
  } else {
    if (id !== null && !startWhenGone) return null;
    conversation = { id: newId(), title: titleOf(turn.question), createdAt: at, updatedAt: at, turns: [turn] };
  }
  s.list.unshift(conversation);
  if (s.list.length > MAX_CONVERSATIONS) s.list.length = MAX_CONVERSATIONS;
  save();
  return conversation.id;
}

/** Adds the turn to `id`, or starts a conversation when there is none or it is gone; answers its id. */
export function recordTurn(id: string | null, turn: KeptTurn, now: Date = new Date()): string {
  return put(id, turn, now, true)!;
}

/** The same for an answer that landed off screen; a conversation deleted meanwhile stays deleted. */
export function fileTurn(id: string | null, turn: KeptTurn, now: Date = new Date()): string | null {
  return put(id, turn, now, false);
}

/** Answers the removed conversation, for an Undo. */
export function deleteConversation(id: string): Conversation | null {
  ensureRead();
  const i = s.list.findIndex((c) => c.id === id);
  if (i < 0) return null;
  const [gone] = s.list.splice(i, 1);
  save();
  return $state.snapshot(gone) as Conversation;
}

/** Puts a removed conversation back exactly, in its place by last activity. */
export function restoreConversation(c: Conversation): void {
  ensureRead();
  if (s.list.some((x) => x.id === c.id)) return;
  s.list.push(structuredClone(c));
  s.list.sort(newestFirst);
  if (s.list.length > MAX_CONVERSATIONS) s.list.length = MAX_CONVERSATIONS;
  save();
}

export function clearHistory(): void {
  s.list = [];
  s.read = true;
  s.generation++;
  removeStored(HISTORY_KEY);
}

export function conversation(id: string | null): Conversation | undefined {
  ensureRead();
  return id === null ? undefined : s.list.find((c) => c.id === id);
}

export const askHistory = {
  get list(): readonly Conversation[] {
    return s.list;
  },
  get generation(): number {
    return s.generation;
  },
};

export type HistoryGroupLabel = 'Today' | 'Yesterday' | 'Previous 7 days' | 'Previous 30 days' | 'Older';

function localDay(d: Date): number {
  return Math.round(new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime() / 86_400_000);
}

function groupOf(days: number): HistoryGroupLabel {
  if (days <= 0) return 'Today';
  if (days === 1) return 'Yesterday';
  if (days <= 7) return 'Previous 7 days';
  if (days <= 30) return 'Previous 30 days';
  return 'Older';
}

/** The conversations by the local day of their last activity; empty groups are left out. */
export function historyGroups(now: Date, list: readonly Conversation[] = askHistory.list): { label: HistoryGroupLabel; conversations: Conversation[] }[] {
  const order: HistoryGroupLabel[] = ['Today', 'Yesterday', 'Previous 7 days', 'Previous 30 days', 'Older'];
  const groups = new Map<HistoryGroupLabel, Conversation[]>();
  const today = localDay(now);
  for (const c of list) {
    const label = groupOf(today - localDay(new Date(c.updatedAt)));
    if (!groups.has(label)) groups.set(label, []);
    groups.get(label)!.push(c);
  }
  return order.filter((l) => groups.has(l)).map((label) => ({ label, conversations: groups.get(label)! }));
}

/** For tests: a window that has read nothing yet; the next change or lookup reads page storage. */
export function resetAskHistoryForTests(): void {
  s.list = [];
  s.read = false;
  s.generation = 0;
}
