// This device's interface preferences: the document stored under
// "quorvane.settings.v1", read field by field so that an older, hand-edited or
// partly broken document repairs itself instead of resetting everything.

import { emptyConsent, holdersFromBlob, type ConsentRecord } from '../aiConsent';

export type { ConsentAnswers, ConsentRecord } from '../aiConsent';
export { emptyConsent } from '../aiConsent';

export const SETTINGS_KEY = 'quorvane.settings.v1';
export const SETTINGS_VERSION = 8;
export const MAX_VOCAB_WORDS = 30;
export const MAX_ALERTS = 2;
export const ALERT_CHOICES = [
  { minutes: 0, label: 'At time' },
  { minutes: 10, label: '10 min before' },
  { minutes: 30, label: '30 min before' },
  { minutes: 60, label: '1 hour before' },
  { minutes: 1440, label: '1 day before' },
] as const;
export const ZOOM_STEPS = [0.85, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2] as const;
export const NOTE_FONTS = ['plusJakarta', 'geist', 'garamond'] as const;
export const BROWSE_LENSES = ['categories', 'reminders', 'todos'] as const;
export const DEFAULT_TYPE_SHORTCUTS = { reminder: 'r', todo: 'todo' } as const;

export type Theme = 'light' | 'dark' | 'system';
export type NoteFont = (typeof NOTE_FONTS)[number];
export type BrowseLens = (typeof BROWSE_LENSES)[number];
export type KeyMode = 'hold' | 'press';

export interface SettingsDocument {
  theme: Theme;
  detailMode: 'sheet' | 'page';
  captureAutoSave: boolean;
  reminderTime: { hour: number; minute: number };
  dateOrder: 'auto' | 'dmy' | 'mdy' | 'ymd';
  notificationsEnabled: boolean;
  startAtLoginAsked: boolean;
  voiceVocabulary: string;
  alertMinutes: number[];
  reminderShortcut: string;
  todoShortcut: string;
  shortcuts: Record<string, string>;
  onboardingDone: boolean;
  aiConsent: ConsentRecord;
  timelineSort: 'created' | 'updated';
  noteFont: NoteFont;
  defaultBrowseLens: BrowseLens;
  uiScale: number;
  voiceKeyMode: KeyMode;
  dictationKeyMode: KeyMode;
  speechModelLoad: 'launch' | 'dictate';
}

export function defaultSettings(): SettingsDocument {
  return {
    theme: 'system',
    detailMode: 'sheet',
    captureAutoSave: true,
    reminderTime: { hour: 17, minute: 0 },
    dateOrder: 'auto',
    notificationsEnabled: true,
    startAtLoginAsked: false,
    voiceVocabulary: '',
    alertMinutes: [0],
    reminderShortcut: DEFAULT_TYPE_SHORTCUTS.reminder,
    todoShortcut: DEFAULT_TYPE_SHORTCUTS.todo,
    shortcuts: {},
    onboardingDone: false,
    aiConsent: emptyConsent(),
    timelineSort: 'created',
    noteFont: 'plusJakarta',
    defaultBrowseLens: 'categories',
    uiScale: 1,
    voiceKeyMode: 'hold',
    dictationKeyMode: 'hold',
    speechModelLoad: 'launch',
  };
}

/** Split on space, newline, tab and comma; a carriage return is not a separator. */
export function vocabularyWords(raw: string): string[] {
  return raw.split(/[ \n\t,]/).filter((w) => w.length > 0);
}

/** More than 30 words: the first 30 joined by single spaces; otherwise the text unchanged. */
export function capVocabulary(raw: string): string {
  const words = vocabularyWords(raw);
  return words.length > MAX_VOCAB_WORDS ? words.slice(0, MAX_VOCAB_WORDS).join(' ') : raw;
}

/** Known choices only, in order, no repeats, at most two; none becomes [0]. */
export function normaliseAlerts(values: readonly unknown[]): number[] {
  const out: number[] = [];
  for (const v of values) {
    if (out.length >= MAX_ALERTS) break;
    if (typeof v !== 'number' || !ALERT_CHOICES.some((c) => c.minutes === v) || out.includes(v)) continue;
    out.push(v);
  }
  return out.length ? out : [0];
}

/** "H:MM" or "HH:MM" with optional seconds and fraction, in range; else null. */
export function parseReminderTime(text: string): { hour: number; minute: number } | null {
  const m = /^(\d{1,2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?$/.exec(text.trim());
  if (!m) return null;
  const hour = Number(m[1]);
  const minute = Number(m[2]);
  if (hour > 23 || minute > 59 || (m[3] !== undefined && Number(m[3]) > 59)) return null;
  return { hour, minute };
}

/** A type shortcut as stored: trimmed and lower-cased; blank is null. */
export function cleanTypeShortcut(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const v = value.trim().toLowerCase();
  return v.length ? v : null;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const oneOf = <T extends string | number>(v: unknown, options: readonly T[]): v is T => options.includes(v as T);

/**
 * Restores the stored text. Missing, unreadable or non-object text restores
 * nothing (the defaults stand); otherwise each field is applied by its own
 * rule, in the document's order. `restoreShortcuts` is the shortcut table's
 * own filter (unknown actions, defaults and reserved keys dropped).
 */
export function restoreSettings(
  stored: string | null,
  restoreShortcuts: (raw: Record<string, unknown>) => Record<string, string> = keepStrings,
): SettingsDocument {
  const s = defaultSettings();
  if (stored === null) return s;
  let doc: unknown;
  try {
    doc = JSON.parse(stored);
  } catch {
    return s;
  }
  if (!isObject(doc)) return s;
  if (oneOf(doc.theme, ['light', 'dark', 'system'] as const)) s.theme = doc.theme;
  if (oneOf(doc.detailMode, ['sheet', 'page'] as const)) s.detailMode = doc.detailMode;
  if (typeof doc.captureAutoSave === 'boolean') s.captureAutoSave = doc.captureAutoSave;
  const rt = doc.reminderTime;
  if (isObject(rt) && Number.isInteger(rt.hour) && Number.isInteger(rt.minute) &&
      (rt.hour as number) >= 0 && (rt.hour as number) <= 23 && (rt.minute as number) >= 0 && (rt.minute as number) <= 59)
    s.reminderTime = { hour: rt.hour as number, minute: rt.minute as number };
  if (oneOf(doc.dateOrder, ['auto', 'dmy', 'mdy', 'ymd'] as const)) s.dateOrder = doc.dateOrder;
  if (typeof doc.notificationsEnabled === 'boolean') s.notificationsEnabled = doc.notificationsEnabled;
  if (typeof doc.startAtLoginAsked === 'boolean') s.startAtLoginAsked = doc.startAtLoginAsked;
  if (typeof doc.voiceVocabulary === 'string') s.voiceVocabulary = capVocabulary(doc.voiceVocabulary);
  if (Array.isArray(doc.alertMinutes)) s.alertMinutes = normaliseAlerts(doc.alertMinutes);
  s.reminderShortcut = cleanTypeShortcut(doc.reminderShortcut) ?? s.reminderShortcut;
  s.todoShortcut = cleanTypeShortcut(doc.todoShortcut) ?? s.todoShortcut;
  s.onboardingDone = doc.onboardingDone === true;
  s.aiConsent = holdersFromBlob(doc.aiConsent, doc);
  if (oneOf(doc.timelineSort, ['created', 'updated'] as const)) s.timelineSort = doc.timelineSort;
  const font = doc.noteFont === 'jakarta' ? 'plusJakarta' : doc.noteFont;
  if (oneOf(font, NOTE_FONTS)) s.noteFont = font;
  if (oneOf(doc.defaultBrowseLens, BROWSE_LENSES)) s.defaultBrowseLens = doc.defaultBrowseLens;
  if (oneOf(doc.uiScale, ZOOM_STEPS)) s.uiScale = doc.uiScale;
  s.voiceKeyMode = doc.voiceKeyMode === 'press' ? 'press' : 'hold';
  s.dictationKeyMode = doc.dictationKeyMode === 'press' ? 'press' : 'hold';
  s.speechModelLoad = doc.speechModelLoad === 'dictate' ? 'dictate' : 'launch';
  // The stored shortcuts override last.
  if (isObject(doc.shortcuts)) s.shortcuts = restoreShortcuts(doc.shortcuts);
  return s;
}

function keepStrings(raw: Record<string, unknown>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(raw)) if (typeof v === 'string') out[k] = v;
  return out;
}

/** The document as written: every field, version 8. */
export function serialiseSettings(s: SettingsDocument): string {
  return JSON.stringify({ version: SETTINGS_VERSION, ...s });
}

/** The next zoom step up or down from `current` (the nearest step when off the list). */
export function stepZoom(current: number, direction: 1 | -1): number {
  let index = ZOOM_STEPS.findIndex((z) => z === current);
  if (index < 0) index = ZOOM_STEPS.findIndex((z) => z >= current);
  if (index < 0) index = ZOOM_STEPS.length - 1;
  return ZOOM_STEPS[Math.min(ZOOM_STEPS.length - 1, Math.max(0, index + direction))];
}
