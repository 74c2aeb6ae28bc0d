// The typed day of the date panel, in the date order of the settings.
export type DateOrder = 'dmy' | 'mdy' | 'ymd';

export const FIRST_YEAR = 1000;
export const LAST_YEAR = 9998;

const two = (n: number) => String(n).padStart(2, '0');

export function showDay(day: Date, order: DateOrder): string {
  const d = two(day.getDate());
  const m = two(day.getMonth() + 1);
  const y = String(day.getFullYear()).padStart(4, '0');
  return order === 'dmy' ? `${d}/${m}/${y}` : order === 'mdy' ? `${m}/${d}/${y}` : `${y}/${m}/${d}`;
}

/** The local day typed, or null when it is not a day that exists within the field's years. */
export function readDay(text: string, order: DateOrder): { year: number; month: number; day: number } | null {
  // Full-width and other compatibility digits read as digits.
  const clean = text.normalize('NFKC').replace(/^\D+|\D+$/g, '');
  const parts = clean.split(/\D+/);
  if (parts.length !== 3 || parts.some((p) => p === '')) return null;
  let y: string, m: string, d: string;
  if (parts[0].length === 4) [y, m, d] = parts;
  else if (order === 'dmy') [d, m, y] = parts;
  else if (order === 'mdy') [m, d, y] = parts;
  else [y, m, d] = parts;
  if (y.length !== 4 || m.length > 2 || d.length > 2) return null;
  const year = Number(y);
  const month = Number(m);
  const day = Number(d);
  if (year < FIRST_YEAR || year > LAST_YEAR || month < 1 || month > 12 || day < 1) return null;
  const probe = new Date(year, month - 1, day);
  if (probe.getFullYear() !== year || probe.getMonth() !== month - 1 || probe.getDate() !== day) return null;
  return { year, month, day };
}

/** The day at `timeOf`'s local clock (local noon without one). */
export function atDay(day: { year: number; month: number; day: number }, timeOf: Date | null): Date {
  const d = new Date(day.year, day.month - 1, day.day, 12, 0, 0, 0);
  if (timeOf) d.setHours(timeOf.getHours(), timeOf.getMinutes(), timeOf.getSeconds(), timeOf.getMilliseconds());
  return d;
}

/** One day on, or back, staying within the field's years. */
export function stepDay(from: Date, by: 1 | -1): Date {
  const next = new Date(from.getFullYear(), from.getMonth(), from.getDate() + by, from.getHours(), from.getMinutes());
  const y = next.getFullYear();
  return y < FIRST_YEAR || y > LAST_YEAR ? from : next;
}
