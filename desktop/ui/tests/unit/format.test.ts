// Runs with TZ=America/New_York (see vite.config.ts), where 2026-03-08 skips 02:00-03:00.
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  dayDelta, dueWords, fmtDayHeader, fmtDue, fmtMeta, fmtRelative, fmtShortDay, resetClockLocaleForTests, ringOf, setClockLocale,
} from '../../src/lib/format';
import { CLOCK_WAIT_MS, followOsClock } from '../../src/lib/startup-reads';
import { clockLocaleNow } from '../../src/lib/format';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport } from '../../src/lib/bridge/fake';

const spaces = (s: string) => s.replace(/\u202f/g, ' ');
const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min);
// A date-only due is stored at local noon.
const dayOnly = (y: number, m: number, d: number) => local(y, m, d, 12).toISOString();

afterEach(() => {
  resetClockLocaleForTests();
  vi.useRealTimers();
});

describe('due words', () => {
  it('a date-only reminder reads its ring time only while the ring is ahead', () => {
    setClockLocale('en-US');
    const reminder = { kind: 'reminder', dueDate: dayOnly(2026, 8, 15), hasTime: false };
    const time = { hour: 17, minute: 0 };
    expect(spaces(dueWords(reminder, time, local(2026, 8, 15, 16)))).toBe('Today, 5:00 PM');
    expect(dueWords(reminder, time, local(2026, 8, 15, 18))).toBe('Today');
    expect(dueWords({ ...reminder, kind: 'todo' }, time, local(2026, 8, 15, 9))).toBe('Today'); // noon is not a time
    expect(dueWords({ kind: 'note', dueDate: null, hasTime: false }, time, local(2026, 8, 15))).toBe('');
  });

  it('names near days and writes others in British order', () => {
    setClockLocale('en-GB');
    const now = local(2026, 8, 14, 10);
    expect(fmtDue(local(2026, 8, 15, 9), false, now)).toBe('Tomorrow');
    expect(fmtDue(local(2026, 8, 13, 9), true, now)).toBe('Yesterday, 09:00');
    expect(fmtDue(local(2026, 8, 15 + 7, 9), false, now)).toBe('Sat 22 Aug');
    expect(fmtDayHeader(local(2025, 8, 16), now)).toEqual({ label: 'Saturday', date: 'SAT 16 AUG 2025' });
    expect(fmtShortDay(local(2026, 10, 1))).toBe('1 Oct');
    expect(fmtMeta(local(2026, 10, 1))).toBe('1 Oct 2026');
    expect(fmtRelative(local(2026, 8, 13, 20), now)).toBe('Yesterday');
    expect(fmtRelative(local(2025, 8, 13, 20), now)).toBe('13 Aug 2025');
  });

  it('counts days across a clock change by local midnights', () => {
    expect(dayDelta(local(2026, 3, 9, 0, 30), local(2026, 3, 7, 23, 30))).toBe(2);
    expect(dayDelta(local(2026, 11, 1, 23), local(2026, 11, 2, 1))).toBe(-1);
  });

  it('a ring time the clocks skip rings at the stored instant', () => {
    const stored = dayOnly(2026, 3, 8);
    expect(ringOf(stored, { hour: 2, minute: 30 }).toISOString()).toBe(stored);
    expect(ringOf(stored, { hour: 17, minute: 0 }).getTime()).toBe(local(2026, 3, 8, 17).getTime());
  });
});

describe('the clock convention', () => {
  it('refuses a tag the formatter cannot take', () => {
    setClockLocale('en-GB');
    setClockLocale('not a locale!!');
    expect(clockLocaleNow()).toBe('en-GB');
  });

  it('an OS answer after 300 ms is dropped', async () => {
    vi.useFakeTimers();
    const fake = createFakeTransport();
    fake.on('host_clock_locale', () => new Promise((r) => setTimeout(() => r('fi-FI'), CLOCK_WAIT_MS + 100)));
    setTransport(fake);
    const done = followOsClock();
    await vi.advanceTimersByTimeAsync(CLOCK_WAIT_MS + 200);
    await done;
    expect(clockLocaleNow()).not.toBe('fi-FI');
    fake.on('host_clock_locale', async () => 'fi-FI');
    await followOsClock();
    expect(clockLocaleNow()).toBe('fi-FI');
  });
});
