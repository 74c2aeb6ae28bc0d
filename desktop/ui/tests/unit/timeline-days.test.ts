// Runs with TZ=America/New_York (see vite.config.ts), where 2026-03-08 skips
// 02:00-03:00 and 2026-11-01 repeats 01:00-02:00.
import { describe, expect, it } from 'vitest';
import type { BridgeEntry } from '../../src/lib/bridge/records';
import { addDays, dayKey, dayWindow, weekStart } from '../../src/lib/views/timeline/days';
import { groupByDay } from '../../src/lib/views/timeline/feed';

describe('day arithmetic', () => {
  it.each([
    ['the spring-forward day is 23 hours and ends at the next local midnight', new Date(2026, 2, 8, 15), '2026-03-08T05:00:00.000Z', '2026-03-09T04:00:00.000Z'],
    ['the fall-back day is 25 hours', new Date(2026, 10, 1, 9), '2026-11-01T04:00:00.000Z', '2026-11-02T05:00:00.000Z'],
    ['a plain day', new Date(2026, 7, 11, 23, 59), '2026-08-11T04:00:00.000Z', '2026-08-12T04:00:00.000Z'],
  ])('%s', (_name, day, start, end) => {
    expect(dayWindow(day)).toEqual({ start, end });
  });

  it('windows of neighbouring days meet without overlapping', () => {
    const a = dayWindow(new Date(2026, 2, 8));
    const b = dayWindow(addDays(new Date(2026, 2, 8), 1));
    expect(a.end).toBe(b.start);
    expect(dayWindow(new Date(2026, 2, 2), 7).end).toBe(dayWindow(new Date(2026, 2, 8)).end);
  });

  it('keys are local dates; weeks start on Monday across a month and a clock change', () => {
    expect(dayKey(new Date(2026, 7, 11, 23, 30))).toBe('2026-08-11'); // 03:30 the next day in UTC
    expect(dayKey(weekStart(new Date(2026, 2, 8, 12)))).toBe('2026-03-02'); // a Sunday
    expect(dayKey(weekStart(new Date(2026, 2, 9, 0)))).toBe('2026-03-09'); // a Monday
    expect(dayKey(weekStart(new Date(2026, 6, 1)))).toBe('2026-06-29');
    expect(dayKey(addDays(new Date(2026, 2, 7), 2))).toBe('2026-03-09');
  });
});

describe('day groups', () => {
  const row = (id: string, created: Date, over: Partial<BridgeEntry> = {}) =>
    ({ id, createdAt: created.toISOString(), updatedAt: created.toISOString(), isPinned: false, ...over }) as BridgeEntry;

  it('a pinned entry comes first within its own day only; groups follow the sort stamp', () => {
    const rows = [
      row('a', new Date(2026, 7, 11, 18)),
      row('b', new Date(2026, 7, 11, 9), { isPinned: true }),
      row('c', new Date(2026, 7, 10, 22)),
      row('d', new Date(2026, 7, 10, 8), { isPinned: true, updatedAt: new Date(2026, 7, 12, 1).toISOString() }),
    ];
    expect(groupByDay(rows, 'created').map((g) => [g.key, g.entries.map((e) => e.id).join('')])).toEqual([
      ['2026-08-11', 'ba'],
      ['2026-08-10', 'dc'],
    ]);
    expect(groupByDay(rows, 'updated').map((g) => [g.key, g.entries.map((e) => e.id).join('')])).toEqual([
      ['2026-08-11', 'ba'],
      ['2026-08-10', 'c'],
      ['2026-08-12', 'd'],
    ]);
  });
});
