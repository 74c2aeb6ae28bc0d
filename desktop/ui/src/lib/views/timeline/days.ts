// Day arithmetic of the timeline, all in local time: calendar days (a day
// across a clock change is 23 or 25 hours), Monday weeks, half-open windows.

const pad = (n: number) => String(n).padStart(2, '0');

/** "YYYY-MM-DD" of the local calendar date, never the UTC one. */
export function dayKey(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** Local midnight of the day, or the first instant of it when a clock change skips midnight. */
export function startOfDay(d: Date): Date {
  // Where a clock change skips midnight the date's first instant is 01:00, which this yields.
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}

export function addDays(d: Date, n: number): Date {
  return startOfDay(new Date(d.getFullYear(), d.getMonth(), d.getDate() + n, 12));
}

/** Local midnight of the Monday of the day's week. */
export function weekStart(d: Date): Date {
  const back = (d.getDay() + 6) % 7;
  return addDays(d, -back);
}

/** The half-open window [midnight, next midnight) of `days` days from `from`, as ISO instants. */
export function dayWindow(from: Date, days = 1): { start: string; end: string } {
  const start = startOfDay(from);
  const end = addDays(start, days);
  return { start: start.toISOString(), end: end.toISOString() };
}

export function weekDays(start: Date): Date[] {
  return Array.from({ length: 7 }, (_, i) => addDays(start, i));
}
