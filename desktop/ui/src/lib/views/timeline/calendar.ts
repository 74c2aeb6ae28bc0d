// The jump calendar's arithmetic, in local time: a reach of whole calendar
// years around today, month steps that keep the day of the month (cut to the
// month's length), and grids built day by day so a skipped midnight can
// neither drop nor repeat a date.
import { addDays, dayKey, startOfDay, weekStart } from './days';

export const YEARS_BACK = 20;
export const YEARS_AHEAD = 5;

export interface Reach {
  min: Date;
  max: Date;
}

const daysIn = (year: number, month: number) => new Date(year, month + 1, 0, 12).getDate();

/** The day `months` months from `d`, on the same day of the month or the month's last. */
function shiftMonths(d: Date, months: number): Date {
  const target = new Date(d.getFullYear(), d.getMonth() + months, 1, 12);
  const day = Math.min(d.getDate(), daysIn(target.getFullYear(), target.getMonth()));
  return startOfDay(new Date(target.getFullYear(), target.getMonth(), day, 12));
}

export function reachOf(today: Date): Reach {
  const midnight = startOfDay(today);
  return { min: shiftMonths(midnight, -12 * YEARS_BACK), max: shiftMonths(midnight, 12 * YEARS_AHEAD) };
}

export function inReach(d: Date, reach: Reach): boolean {
  const key = dayKey(d);
  return key >= dayKey(reach.min) && key <= dayKey(reach.max);
}

export function clampDay(d: Date, reach: Reach): Date {
  const key = dayKey(d);
  if (key < dayKey(reach.min)) return reach.min;
  if (key > dayKey(reach.max)) return reach.max;
  return startOfDay(d);
}

export function moveMonths(d: Date, months: number, reach: Reach): Date {
  return clampDay(shiftMonths(d, months), reach);
}

/** Moves to another month and year of the same day of the month; the result may land elsewhere when the reach forbids it. */
export function moveTo(d: Date, year: number, month: number, reach: Reach): Date {
  return moveMonths(d, (year - d.getFullYear()) * 12 + (month - d.getMonth()), reach);
}

const sameMonth = (a: Date, b: Date) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth();

/** Whether a month step from `d` leaves its month at all once clamped into the reach. */
export function canStep(d: Date, months: number, reach: Reach): boolean {
  return !sameMonth(moveMonths(d, months, reach), d);
}

/** Where a key on the focused day moves it, or null for a key the grid does not take. */
export function dayForKey(d: Date, key: string, shift: boolean, reach: Reach): Date | null {
  let next: Date;
  switch (key) {
    case 'ArrowLeft': next = addDays(d, -1); break;
    case 'ArrowRight': next = addDays(d, 1); break;
    case 'ArrowUp': next = addDays(d, -7); break;
    case 'ArrowDown': next = addDays(d, 7); break;
    case 'Home': next = weekStart(d); break;
    case 'End': next = addDays(weekStart(d), 6); break;
    case 'PageUp': return moveMonths(d, shift ? -12 : -1, reach);
    case 'PageDown': return moveMonths(d, shift ? 12 : 1, reach);
    default: return null;
  }
  return clampDay(next, reach);
}

/** Monday-first weeks of the month; cells outside it are null. */
export function monthGrid(year: number, month: number): (Date | null)[][] {
  const first = startOfDay(new Date(year, month, 1, 12));
  const rows: (Date | null)[][] = [];
  let row: (Date | null)[] = Array.from({ length: (first.getDay() + 6) % 7 }, () => null);
  for (let d = first; d.getMonth() === month; d = addDays(d, 1)) {
    row.push(d);
    if (row.length === 7) {
      rows.push(row);
      row = [];
    }
  }
  if (row.length > 0) rows.push([...row, ...Array.from({ length: 7 - row.length }, () => null)]);
  return rows;
}

export function yearsOf(reach: Reach): number[] {
  const from = reach.min.getFullYear();
  return Array.from({ length: reach.max.getFullYear() - from + 1 }, (_, i) => from + i);
}
