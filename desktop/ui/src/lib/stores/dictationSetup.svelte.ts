// The "Set up dictation" checklist: what this computer remembers of it, the
// facts its items are read from, and every step it offers. Facts are read
// fresh; only closed, finished, skipped and "tried once" are kept.
import { invoke, listen } from '../bridge/client';
import type { AccessibilityStatus, DictationCursor, DictationTake, MicAccess, SttModelRow } from '../bridge/records';
import { dictationTrigger, refreshDictationTrigger } from './dictationTrigger.svelte';
import { isRecord, readJson, writeJson } from '../pageStorage/stored-json';
import { AUTO, spokenLanguage, spokenLanguageOnWire } from './spokenLanguage.svelte';
import { accScore, speedScore } from './sttModelScores';
import { AUTOMATIC, disabledReason, sttModels } from './sttModels.svelte';

export const SETUP_KEY = 'quorvane.dictationSetup.v1';
const OPTIONAL = ['language', 'cleanup'] as const;
export type OptionalItem = (typeof OPTIONAL)[number];
export type ItemId = 'mic' | 'speech' | 'typing' | 'key' | 'try' | OptionalItem;
export interface Item { id: ItemId; counted: boolean; done: boolean }

export interface Saved { closed: boolean; finished: boolean; skipped: OptionalItem[]; triedOnce: boolean }

const NOTHING_SAVED: Saved = { closed: false, finished: false, skipped: [], triedOnce: false };

function savedOf(value: unknown): Saved | null {
  if (!isRecord(value)) return null;
  const skipped = Array.isArray(value.skipped)
    ? OPTIONAL.filter((id) => (value.skipped as unknown[]).includes(id)) : [];
  return { closed: value.closed === true, finished: value.finished === true, skipped, triedOnce: value.triedOnce === true };
}

/** What this computer remembers; anything unreadable reads as all false with nothing skipped. */
export function loadSaved(): Saved {
  return readJson(SETUP_KEY, savedOf) ?? { ...NOTHING_SAVED, skipped: [] };
}

// Whether AI clean-up is on and can run, as the clean-up settings read it
// (handed over at start, so this store needs no import of theirs).
let cleanupReady: () => boolean = () => false;
export function setCleanupReadiness(read: () => boolean): void {
  cleanupReady = read;
}

const DELIVERED = new Set(['inserted', 'pasted', 'copied', 'own_app']);
const HISTORY_PAGE = 200;

interface State {
  saved: Saved;
  mic: MicAccess | null;
  /** Allow was pressed and the system still has no input to give. */
  micMissing: boolean;
  typing: AccessibilityStatus | null;
  typingFailed: boolean;
  historyLooked: boolean;
  showingReady: boolean;
  wantsCleanup: boolean;
  wantsTyping: boolean;
}

const fresh = (): State => ({
  saved: loadSaved(), mic: null, micMissing: false, typing: null, typingFailed: false, historyLooked: false,
  showingReady: false, wantsCleanup: false, wantsTyping: false,
});
const s = $state<State>(fresh());

function save(change: Partial<Saved>): void {
  s.saved = { ...s.saved, ...change };
  writeJson(SETUP_KEY, s.saved);
}

/** The model a dictation runs on now, as itself (not stood in for). */
function usedKey(): string | null {
  const c = sttModels.choice;
  return c?.kind === 'use' ? c.key : null;
}

/** The speech item: the native choice uses an installed model the person picked, or one Automatic chose over its fallback. */
export function speechDone(): boolean {
  const key = usedKey();
  if (key === null) return false;
  if (!sttModels.models.some((m) => m.key === key && m.installed)) return false;
  return sttModels.preferred !== AUTOMATIC || key !== 'whisper-base';
}

const SCORED = ['en', 'es', 'pt', 'fr', 'de', 'ru', 'zh', 'ja', 'ko'];

/** The language accuracy is shown in: the spoken one, else this computer's when scored, else English. */
export function accLanguage(): string {
  if (spokenLanguage.code !== AUTO) return spokenLanguage.code;
  const own = sttModels.deviceLanguage;
  return own !== null && SCORED.includes(own) ? own : 'en';
}

export interface SpeechRow {
  row: SttModelRow;
  used: boolean;
  picked: boolean;
  speed: number | null;
  acc: number | null;
  listensInEnglish: boolean;
  reason: string | null;
}

export function speechRows(device = 'this computer'): SpeechRow[] {
  const used = usedKey();
  const lang = accLanguage();
  const spoken = spokenLanguageOnWire();
  return [...sttModels.models].sort((a, b) => b.rank - a.rank).map((row) => ({
    row,
    used: used === row.key && row.installed,
    picked: sttModels.preferred === row.key,
    speed: speedScore(row.key),
    acc: row.languages.includes(lang) ? accScore(row.key, lang) : null,
    listensInEnglish: spokenLanguage.code === AUTO && row.listensFor === 'en' && sttModels.deviceLanguage !== null
      && sttModels.deviceLanguage !== 'en',
    reason: disabledReason(row, spoken, device),
  }));
}

/** The items in order, skipped ones dropped; null until every counted fact is known. */
export function items(): Item[] | null {
  const trigger = dictationTrigger.status;
  if (s.mic === null || s.typing === null || trigger === null || !sttModels.loaded) return null;
  if (!s.historyLooked && !s.saved.triedOnce) return null;
  const list: Item[] = [
    { id: 'mic', counted: true, done: s.mic === 'allowed' },
    { id: 'speech', counted: true, done: speechDone() },
  ];
  if (s.typing !== 'unsupported') list.push({ id: 'typing', counted: true, done: s.typing === 'granted' });
  if (trigger.singleKey !== null) list.push({ id: 'key', counted: true, done: trigger.active === 'singleKey' });
  list.push({ id: 'try', counted: true, done: s.saved.triedOnce });
  list.push({ id: 'language', counted: false, done: spokenLanguage.code !== AUTO });
  list.push({ id: 'cleanup', counted: false, done: cleanupReady() });
  return list.filter((i) => !(s.saved.skipped as string[]).includes(i.id));
}

const complete = (list: Item[] | null) => list !== null && list.every((i) => !i.counted || i.done);
const putAway = () => s.saved.closed || s.saved.finished;

export function owed(): boolean {
  const list = items();
  return list !== null && !putAway() && list.some((i) => i.counted && !i.done);
}

// ---- reads

async function readMic(): Promise<void> {
  try {
    s.mic = await invoke('voice_mic_access');
  } catch {
    console.warn('[dictation] microphone access');
  }
}

async function readTyping(): Promise<void> {
  try {
    s.typing = await invoke('dictation_accessibility_status');
    s.typingFailed = false;
  } catch {
    console.warn('[dictation] accessibility status');
    if (s.typing === null) s.typingFailed = true;
  }
}

export function readTypingForPage(): Promise<void> {
  return readTyping();
}

const DELIVERED_TAKE = (t: DictationTake) =>
  DELIVERED.has(t.delivery?.kind) && typeof t.deliveredText === 'string' && t.deliveredText.trim() !== '';

async function lookThroughHistory(): Promise<void> {
  if (s.saved.triedOnce || s.historyLooked) return;
  try {
    let before: DictationCursor | null = null;
    for (;;) {
      const page: DictationTake[] = await invoke('dictation_history_list', { before, limit: HISTORY_PAGE });
      if (!Array.isArray(page)) break;
      if (page.some(DELIVERED_TAKE)) {
        tried();
        break;
      }
      if (page.length < HISTORY_PAGE) break;
      const last = page[page.length - 1];
      before = { createdAt: last.createdAt, id: last.id };
    }
  } catch {
    console.warn('[dictation] history for the setup checklist');
  }
  s.historyLooked = true;
}

/** Every fact read together. */
export async function refresh(): Promise<void> {
  await Promise.all([readMic(), readTyping(), refreshDictationTrigger(), sttModels.refresh(spokenLanguageOnWire()),
    lookThroughHistory()]);
}

// ---- steps

export function close(): void {
  s.showingReady = false;
  save({ closed: true });
}
export function skip(id: OptionalItem): void {
  if (!s.saved.skipped.includes(id)) save({ skipped: [...s.saved.skipped, id] });
}
export function finish(): void {
  save({ finished: true });
}
/** Brings the card back as it was: skipped items stay skipped. */
export function showAgain(): void {
  save({ closed: false, finished: false });
}
export function tried(): void {
  if (!s.saved.triedOnce) save({ triedOnce: true });
}
export function setShowingReady(on: boolean): void {
  s.showingReady = on;
}

/** The first time the system asks; after a No its settings are the way. */
export async function askMic(): Promise<void> {
  try {
    if (s.mic === 'off') {
      await invoke('voice_open_mic_settings');
      return;
    }
    s.mic = await invoke('voice_mic_request');
    // Nothing here prompts: an answer still "not asked" means there is no input device at all.
    s.micMissing = s.mic === 'not_asked';
    if (s.mic === 'off') await invoke('voice_open_mic_settings');
  } catch {
    console.warn('[dictation] microphone request');
  }
}

export async function grantTyping(): Promise<void> {
  try {
    s.typing = await invoke('dictation_accessibility_request');
    s.typingFailed = false;
    if (s.typing !== 'granted') await invoke('dictation_open_accessibility_settings');
  } catch {
    console.warn('[dictation] accessibility request');
  }
}

/** Downloads a model that becomes the transcription model once it lands. */
export const downloadSpeech = (key: string): Promise<void> => sttModels.download(key, true);
export const useSpeech = (key: string): Promise<boolean> => sttModels.select(key);

export function askForCleanup(): void { s.wantsCleanup = true; }
export function takeCleanupAsk(): boolean {
  const asked = s.wantsCleanup;
  s.wantsCleanup = false;
  return asked;
}
export function askForTyping(): void { s.wantsTyping = true; }
export function takeTypingAsk(): boolean {
  const asked = s.wantsTyping;
  s.wantsTyping = false;
  return asked;
}

/** Main window, at launch: the facts, the microphone's answers and every delivered take. */
export async function followDictationSetup(): Promise<() => void> {
  const offs = await Promise.all([
    listen('voice:mic', (access) => void (s.mic = access)),
    listen('dictation://state', (e) => {
      if (e.state === 'done' && DELIVERED.has(e.delivery?.kind ?? '') && (e.text ?? '').trim() !== '') tried();
    }),
  ]);
  if (!putAway()) void refresh();
  // Put away with a download's pick pending: the pick still lands.
  else if (sttModels.pendingPick !== null) void sttModels.refresh(spokenLanguageOnWire());
  const onFocus = () => {
    if (!putAway()) void refresh();
  };
  window.addEventListener('focus', onFocus);
  return () => {
    offs.forEach((off) => off());
    window.removeEventListener('focus', onFocus);
  };
}

export const refreshDictationSetup = refresh;

export const dictationSetup = {
  get saved() { return s.saved; },
  get mic() { return s.mic; },
  get micMissing() { return s.micMissing && s.mic === 'not_asked'; },
  get typing() { return s.typing; },
  get typingFailed() { return s.typingFailed; },
  get speechRows() { return speechRows(); },
  get accLanguage() { return accLanguage(); },
  get items() { return items(); },
  get owed() { return owed(); },
  get readyToFinish() { return complete(items()) && !putAway(); },
  get putAway() { return putAway(); },
  get showingReady() { return s.showingReady; },
  get typingAsked() { return s.wantsTyping; },
  close, skip, finish, showAgain, tried, refresh, askMic, grantTyping, downloadSpeech, useSpeech, setShowingReady,
  askForCleanup, takeCleanupAsk, askForTyping, takeTypingAsk,
};

/** For tests: a new window's store, reading page storage again. */
export function resetDictationSetupForTests(): void {
  Object.assign(s, fresh());
}
