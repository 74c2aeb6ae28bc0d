// Instants as the note editor handles them. A day without a clock is stored
// at local noon with `hasTime` false, so it stays on its day in every zone
// the person is likely to travel through.
import type { Iso } from '../../bridge/records';

/** Equal as text, or the same millisecond written two ways. */
export function sameInstant(a: Iso | null, b: Iso | null): boolean {
  if (a === b) return true;
  if (a === null || b === null) return false;
  const x = Date.parse(a);
  const y = Date.parse(b);
  return !Number.isNaN(x) && x === y;
}

const DAY_PREFIX = /^(\d{4})-(\d{2})-(\d{2})T/;

/** Whether the store can read it: a four-digit year, a day that exists, and a clock part. */
export function readableInstant(iso: Iso | null): boolean {
  if (iso === null) return true;
  const m = DAY_PREFIX.exec(iso);
  if (!m || Number.isNaN(Date.parse(iso))) return false;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  // Date.UTC rolls 30 February over into March; a day that rolled did not exist.
  const probe = new Date(Date.UTC(year, month - 1, day));
  return probe.getUTCFullYear() === year && probe.getUTCMonth() === month - 1 && probe.getUTCDate() === day;
}

/** Noon, local time, of the instant's local day. */
export function localNoon(at: Iso | Date): Iso {
  const d = new Date(at);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), 12, 0, 0, 0).toISOString();
}

/** The due a note or to-do carries once it becomes a reminder: a reminder always has a day. */
export function dueBecomingAReminder(due: Iso | null, hasTime: boolean, nextDefault: Iso | Date): { dueDate: Iso; hasTime: boolean } {
  if (due === null) return { dueDate: localNoon(nextDefault), hasTime: false };
  if (!hasTime) return { dueDate: localNoon(due), hasTime: false };
  return { dueDate: due, hasTime: true };
}
