// Reading the due date and time fields: a whole local date and clock make an
// instant; one that is not a real day or clock, or is not ahead of now, is
// never chosen.
import { soonestTime } from './parse';

export const LATEST_DAY = '9998-12-31';

export type FieldsReading = { instant: Date } | 'incomplete' | 'invalid';

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

export const dayOf = (d: Date) => `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
export const clockOf = (d: Date) => `${pad(d.getHours())}:${pad(d.getMinutes())}`;

export function readFields(date: string, time: string, now: Date): FieldsReading {
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  const clock = /^(\d{2}):(\d{2})$/.exec(time);
  if (!day || !clock) return date === '' || time === '' ? 'incomplete' : 'invalid';
  const [y, m, d, h, min] = [day[1], day[2], day[3], clock[1], clock[2]].map(Number);
  if (y < 1 || y > 9998 || h > 23 || min > 59) return 'invalid';
  const instant = new Date(y, m - 1, d, h, min, 0, 0);
  instant.setFullYear(y); // two-digit years would land in the 1900s
  const real = instant.getFullYear() === y && instant.getMonth() === m - 1 && instant.getDate() === d;
  // A clock the night skips (a spring-forward hour) names no instant.
  if (!real || instant.getHours() !== h || instant.getMinutes() !== min) return 'invalid';
  if (instant.getTime() <= now.getTime()) return 'invalid';
  return { instant };
}

/** The fields' bounds: the day and clock of the soonest allowed time. */
export function fieldBounds(date: string, now: Date): { minDay: string; minClock: string | null } {
  const soonest = soonestTime(now);
  const minDay = dayOf(soonest);
  return { minDay, minClock: date === minDay ? clockOf(soonest) : null };
}
