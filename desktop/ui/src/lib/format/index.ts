// Dates in one fixed voice (British day-before-month order); times in the
// OS's Region and 12/24-hour convention, read from the native side at start.

let clockLocale: string | undefined;

// Making a formatter costs far more than formatting with one (a feed of
// thousands of cards formats a time on each): one per locale and options.
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(locale: string | undefined, opts: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale ?? ''}\u0000${JSON.stringify(opts)}`;
  let made = formatters.get(key);
  if (!made) {
    made = new Intl.DateTimeFormat(locale, opts);
    formatters.set(key, made);
  }
  return made;
}

/** Takes `tag` unless the formatter refuses it (taking it would make every time throw). */
export function setClockLocale(tag: string | null | undefined): void {
  if (!tag) return;
  try {
    new Intl.DateTimeFormat(tag, { timeStyle: 'short' }).format(0);
    clockLocale = tag;
  } catch {
    /* keep the one in force */
  }
}

export function clockLocaleNow(): string {
  return clockLocale ?? new Intl.DateTimeFormat().resolvedOptions().locale;
}

export function resetClockLocaleForTests(): void {
  clockLocale = undefined;
}

export function fmtTime(date: Date): string {
  return formatter(clockLocale, { timeStyle: 'short' }).format(date);
}
export const fmtClock = fmtTime;

const DAY_MS = 86_400_000;

function localMidnight(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}

/** Whole local days between the two dates' local midnights, rounded (DST days are 23 or 25 hours). */
export function dayDelta(date: Date, now: Date): number {
  return Math.round((localMidnight(date).getTime() - localMidnight(now).getTime()) / DAY_MS);
}

const british = (opts: Intl.DateTimeFormatOptions) => formatter('en-GB', opts);

function weekdayDayMonth(date: Date): string {
  // "Sat 15 Aug": en-GB writes "Sat 15 Aug" (some engines add a comma).
  return british({ weekday: 'short', day: 'numeric', month: 'short' }).format(date).replace(',', '');
}

export function fmtDue(date: Date, hasTime: boolean, now: Date): string {
  const delta = dayDelta(date, now);
  const day = delta === 0 ? 'Today' : delta === 1 ? 'Tomorrow' : delta === -1 ? 'Yesterday' : weekdayDayMonth(date);
  return hasTime ? `${day}, ${fmtTime(date)}` : day;
}

/**
 * The instant a date-only day rings: the stored day at the default time in
 * local time. Where the clocks skip that time, the stored instant itself;
 * where they repeat it, the first occurrence (what the Date constructor gives).
 */
export function ringOf(iso: string, time: { hour: number; minute: number }): Date {
  const stored = new Date(iso);
  const ring = new Date(stored.getFullYear(), stored.getMonth(), stored.getDate(), time.hour, time.minute);
  if (ring.getHours() !== time.hour || ring.getMinutes() !== time.minute) return stored;
  return ring;
}

export function upcomingRing(iso: string, hasTime: boolean, time: { hour: number; minute: number }, now: Date): Date | null {
  if (hasTime) return null;
  const ring = ringOf(iso, time);
  return ring.getTime() > now.getTime() ? ring : null;
}

export interface DueEntry {
  kind: string;
  dueDate: string | null;
  hasTime: boolean;
}

/** The due words of an entry: never a ring time that has passed, never the noon a date-only due is stored at. */
export function dueWords(entry: DueEntry, time: { hour: number; minute: number }, now: Date): string {
  if (!entry.dueDate) return '';
  const due = new Date(entry.dueDate);
  if (entry.kind === 'reminder' && !entry.hasTime) {
    const ring = upcomingRing(entry.dueDate, false, time, now);
    return ring ? fmtDue(ring, true, now) : fmtDue(due, false, now);
  }
  return fmtDue(due, entry.hasTime, now);
}

export function fmtDayHeader(date: Date, now: Date): { label: string; date: string } {
  const delta = dayDelta(date, now);
  const label = delta === 0 ? 'Today' : delta === -1 ? 'Yesterday' : british({ weekday: 'long' }).format(date);
  let line = weekdayDayMonth(date).replace(/,/g, '').toUpperCase();
  if (date.getFullYear() !== now.getFullYear()) line += ` ${date.getFullYear()}`;
  return { label, date: line };
}

/**
 * Makes a formatter of the kind the feed's first screen uses, ahead of it:
 * the first formatter a page makes loads the formatting data, which costs far
 * more than making any after it, so a caller waiting on a read does it then.
 */
export function warmFormatters(): void {
  weekdayDayMonth(new Date(0));
}

export const fmtShortDay = (date: Date) => british({ day: 'numeric', month: 'short' }).format(date);
export const fmtMeta = (date: Date) => british({ day: 'numeric', month: 'short', year: 'numeric' }).format(date);

export function fmtRelative(date: Date, now: Date): string {
  const delta = dayDelta(date, now);
  if (delta === 0) return fmtTime(date);
  if (delta === -1) return 'Yesterday';
  if (date.getFullYear() === now.getFullYear()) return fmtShortDay(date);
  return fmtMeta(date);
}

let regionOrder: 'dmy' | 'mdy' | 'ymd' | null = null;

/** How this web view's language orders a numeric date (3 February 2001), memoised; "dmy" when it cannot say. */
export function regionNumericOrder(locale?: string): 'dmy' | 'mdy' | 'ymd' {
  if (regionOrder && locale === undefined) return regionOrder;
  let order: 'dmy' | 'mdy' | 'ymd' = 'dmy';
  try {
    const parts = new Intl.DateTimeFormat(locale, { year: 'numeric', month: 'numeric', day: 'numeric' })
      .formatToParts(new Date(2001, 1, 3))
      .filter((p) => p.type === 'day' || p.type === 'month' || p.type === 'year')
      .map((p) => p.type[0])
      .join('');
    if (parts === 'dmy' || parts === 'mdy' || parts === 'ymd') order = parts;
  } catch {
    order = 'dmy';
  }
  if (locale === undefined) regionOrder = order;
  return order;
}

export function resolvedDateOrder(setting: 'auto' | 'dmy' | 'mdy' | 'ymd'): 'dmy' | 'mdy' | 'ymd' {
  return setting === 'auto' ? regionNumericOrder() : setting;
}
