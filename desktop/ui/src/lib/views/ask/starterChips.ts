// The starter chips of the empty Ask screen: the four questions of today,
// ranked by how recently and how often each route was asked, with the last
// slot given to one of the others in turn, day by day. The labels are the
// question pipeline's own chip set, which it reads back as that route.
import type { StarterChipKey } from '../../bridge/records';
import { language, LANGUAGES } from '../../copy';
import { readStored, writeStored } from '../../pageStorage/page-storage';
import { isRecord } from '../../pageStorage/stored-json';
import labels from './starterChipLabels.json';

export const CHIP_KEYS: readonly StarterChipKey[] = [
  'briefing', 'stillOpen', 'summarizeWeek', 'overdue', 'dueThisWeek', 'finishedThisWeek',
];
export const EVENTS_KEY = 'starterChipEvents.v1';
export const LAST_LANGUAGE_KEY = 'lastAskLanguage';
export const MAX_EVENTS = 100;
export const HALF_LIFE_DAYS = 14;
const DAY_MS = 86_400_000;

export interface ChipEvent { key: StarterChipKey; at: number }

const isKey = (v: unknown): v is StarterChipKey => CHIP_KEYS.includes(v as StarterChipKey);

export function readEvents(): ChipEvent[] {
  const text = readStored(EVENTS_KEY);
  if (text === null) return [];
  try {
    const v: unknown = JSON.parse(text);
    if (!Array.isArray(v)) return [];
    return v.filter((e): e is ChipEvent => isRecord(e) && isKey(e.key) && typeof e.at === 'number' && Number.isFinite(e.at));
  } catch {
    return [];
  }
}

/** After an answered question whose answer names a chip: a tap and a typed equivalent count the same. */
export function recordStarterUse(key: StarterChipKey, at: number = Date.now()): void {
  if (!isKey(key)) return;
  const events = [...readEvents(), { key, at }].slice(-MAX_EVENTS);
  writeStored(EVENTS_KEY, JSON.stringify(events));
}

const canonical = (k: StarterChipKey) => CHIP_KEYS.indexOf(k);

/** The four keys of the empty screen at `now`. */
export function rankStarters(events: readonly ChipEvent[], now: number): StarterChipKey[] {
  if (events.length === 0) return CHIP_KEYS.slice(0, 4);
  const score = new Map<StarterChipKey, number>(CHIP_KEYS.map((k) => [k, 0]));
  for (const e of events) {
    const ageDays = Math.max(0, now - e.at) / DAY_MS;
    score.set(e.key, score.get(e.key)! + 0.5 ** (ageDays / HALF_LIFE_DAYS));
  }
  const byScore = [...CHIP_KEYS].sort((a, b) => score.get(b)! - score.get(a)! || canonical(a) - canonical(b));
  const top = byScore.slice(0, 3);
  const rest = byScore.slice(3).sort((a, b) => score.get(a)! - score.get(b)! || canonical(a) - canonical(b));
  const utcDay = Math.floor(now / DAY_MS);
  return [...top, rest[utcDay % 3]];
}

export function lastAskedLanguage(): string | null {
  const code = readStored(LAST_LANGUAGE_KEY);
  return code !== null && (LANGUAGES as readonly string[]).includes(code) ? code : null;
}

export function rememberAskLanguage(code: string): void {
  if ((LANGUAGES as readonly string[]).includes(code)) writeStored(LAST_LANGUAGE_KEY, code);
}

/** The last asked language, else the first device language the application speaks, else English. */
export function lastAskLanguage(): string {
  return lastAskedLanguage() ?? language();
}

export function chipLabel(key: StarterChipKey, lang: string): string {
  const table = labels as Record<string, Record<StarterChipKey, string>>;
  return (table[lang] ?? table.en)[key];
}

export function starterRow(now: number = Date.now()): { key: StarterChipKey; label: string }[] {
  const lang = lastAskLanguage();
  return rankStarters(readEvents(), now).map((key) => ({ key, label: chipLabel(key, lang) }));
}
