// What an entry's due line says and how it is drawn.
import type { BridgeEntry } from '../../bridge/records';
import { dueWords, fmtDue, upcomingRing } from '../../format';

export type DueTone = 'overdue' | 'fired' | 'willFire' | 'plain';

export interface DueLineState {
  words: string;
  prefix: '' | 'Overdue · ' | 'Fired · ';
  tone: DueTone;
}

type Due = Pick<BridgeEntry, 'kind' | 'dueDate' | 'hasTime' | 'done' | 'alarmEnabled'>;

/**
 * Null when the entry has no due or its due does not parse. An entry that
 * never rings (a conflict copy keeps its version's date only to be seen)
 * reads as its plain date: no time, no ring, nothing fired or overdue.
 */
export function dueLineState(entry: Due, time: { hour: number; minute: number }, now: Date, neverRings = false): DueLineState | null {
  if (!entry.dueDate || Number.isNaN(new Date(entry.dueDate).getTime())) return null;
  if (neverRings) return { words: fmtDue(new Date(entry.dueDate), false, now), prefix: '', tone: 'plain' };
  const dateOnlyReminder = entry.kind === 'reminder' && !entry.hasTime;
  const past = dateOnlyReminder
    ? upcomingRing(entry.dueDate, false, time, now) === null
    : new Date(entry.dueDate).getTime() < now.getTime();
  const words = dueWords(entry, time, now);
  // A reminder fires once, so it is never overdue.
  if (entry.kind === 'todo' && past && !entry.done) return { words, prefix: 'Overdue · ', tone: 'overdue' };
  if (entry.kind === 'reminder' && entry.hasTime && past) return { words, prefix: 'Fired · ', tone: 'fired' };
  if (!past && (entry.kind === 'reminder' || entry.alarmEnabled)) return { words, prefix: '', tone: 'willFire' };
  return { words, prefix: '', tone: 'plain' };
}
