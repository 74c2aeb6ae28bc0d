// Runs with TZ=America/New_York, where 2026-03-08 skips 02:00-03:00.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { loadWording } from '../../src/lib/copy';
import { resetDeviceLanguages, setDeviceLanguages } from '../../src/lib/copy/languages';
import bundle from '../../src/lib/copy/wording.json';
import JumpCalendar from '../../src/lib/views/timeline/JumpCalendar.svelte';
import { dayKey } from '../../src/lib/views/timeline/days';
import { canStep, clampDay, dayForKey, inReach, monthGrid, moveTo, reachOf, yearsOf } from '../../src/lib/views/timeline/calendar';

const day = (y: number, m: number, d: number) => new Date(y, m - 1, d);
const today = new Date(2026, 7, 11, 15, 30); // Tuesday 11 August 2026, mid-afternoon
const reach = reachOf(today);
const leapToday = reachOf(day(2028, 2, 29));

describe('jump calendar reach', () => {
  it('runs from 20 years back to 5 years ahead of local midnight, a leap day cut to the month', () => {
    expect([dayKey(reach.min), dayKey(reach.max)]).toEqual(['2006-08-11', '2031-08-11']);
    expect(reach.min.getHours()).toBe(0);
    expect([dayKey(leapToday.min), dayKey(leapToday.max)]).toEqual(['2008-02-29', '2033-02-28']);
    expect(yearsOf(reach)).toHaveLength(26);
    expect([inReach(day(2006, 8, 10), reach), inReach(day(2006, 8, 11), reach), inReach(day(2031, 8, 12), reach)]).toEqual([false, true, false]);
    expect(dayKey(clampDay(day(1990, 1, 1), reach))).toBe('2006-08-11');
  });

  it('the month buttons disable only where a step could not leave the month', () => {
    expect([canStep(day(2006, 8, 31), -1, reach), canStep(day(2006, 8, 31), 1, reach)]).toEqual([false, true]);
    expect(canStep(day(2006, 9, 1), -1, reach)).toBe(true); // lands on 11 August, clamped
    expect([canStep(day(2031, 8, 1), 1, reach), canStep(day(2031, 7, 31), 1, reach)]).toEqual([false, true]);
  });
});

describe('jump calendar keys and pickers', () => {
  it.each([
    ['Left crosses into the month before', day(2026, 8, 1), 'ArrowLeft', false, '2026-07-31'],
    ['Down moves a week', day(2026, 8, 28), 'ArrowDown', false, '2026-09-04'],
    ['Up moves a week back', day(2026, 3, 10), 'ArrowUp', false, '2026-03-03'],
    ['Right over the skipped midnight', day(2026, 3, 7), 'ArrowRight', false, '2026-03-08'],
    ['Home is the Monday', day(2026, 8, 16), 'Home', false, '2026-08-10'],
    ['End is the Sunday', day(2026, 8, 10), 'End', false, '2026-08-16'],
    ['Page Down keeps the day, cut to the month', day(2026, 1, 31), 'PageDown', false, '2026-02-28'],
    ['Shift+Page Up is a year', day(2028, 2, 29), 'PageUp', true, '2027-02-28'],
    ['Up stops at the first day of the reach', day(2006, 8, 13), 'ArrowUp', false, '2006-08-11'],
    ['Shift+Page Down stops at the last', day(2031, 2, 1), 'PageDown', true, '2031-08-11'],
    ['Page Up from the reach start stays', day(2006, 8, 11), 'PageUp', false, '2006-08-11'],
  ])('%s', (_name, from, key, shift, to) => {
    expect(dayKey(dayForKey(from, key, shift, reach)!)).toBe(to);
  });

  it('leaves other keys to the page', () => {
    expect(dayForKey(day(2026, 8, 11), 'Enter', false, reach)).toBeNull();
  });

  it.each([
    ['a month picker keeps the day, cut to the month', day(2026, 5, 31), 2026, 1, '2026-02-28'],
    ['a year picker at the far end clamps the day', day(2026, 8, 20), 2031, 7, '2031-08-11'],
    ['a month out of reach lands on the nearest day', day(2006, 8, 20), 2006, 0, '2006-08-11'],
  ])('%s', (_name, from, year, month, to) => {
    expect(dayKey(moveTo(from, year, month, reach))).toBe(to);
  });
});

describe('month grid', () => {
  it.each([
    ['March 2026 (a skipped midnight) starts on a Sunday', 2026, 2, 31, 6, 6],
    ['February 2027 fills four rows exactly', 2027, 1, 28, 0, 4],
    ['February 2028 has its leap day', 2028, 1, 29, 1, 5],
  ])('%s', (_name, year, month, length, blanksBefore, rowCount) => {
    const grid = monthGrid(year, month);
    const days = grid.flat().filter((d): d is Date => d !== null);
    expect(days.map((d) => d.getDate())).toEqual(Array.from({ length }, (_, i) => i + 1));
    expect(grid.flat().findIndex((d) => d !== null)).toBe(blanksBefore);
    expect(grid).toHaveLength(rowCount);
    expect(grid.every((row) => row.length === 7)).toBe(true);
    expect(grid.every((row) => row.every((d, i) => d === null || (d.getDay() + 6) % 7 === i))).toBe(true);
  });
});

describe('jump calendar labels', () => {
  afterEach(() => {
    resetDeviceLanguages();
    document.body.innerHTML = '';
  });

  // Previous month, Next month, Month, Year.
  it.each([
    ['en-US', ['Previous month', 'Next month', 'Month', 'Year']],
    ['fr-FR', ['Mois précédent', 'Mois suivant', 'Mois', 'Année']],
    ['de-DE', ['Vorheriger Monat', 'Nächster Monat', 'Monat', 'Jahr']],
    ['ja-JP', ['前の月', '次の月', '月', '年']],
  ])('speak the interface language (%s)', async (tag, labels) => {
    setDeviceLanguages([tag]);
    await loadWording();
    const anchor = document.createElement('button');
    const target = document.createElement('div');
    document.body.append(anchor, target);
    const calendar = mount(JumpCalendar, { target, props: { anchor, today, start: today, selected: null, onpick: () => {}, onclose: () => {} } });
    flushSync();
    const label = (id: string) => document.querySelector(`[data-testid="${id}"]`)?.getAttribute('aria-label');
    expect(['calendar-previous', 'calendar-next', 'calendar-month', 'calendar-year'].map(label)).toEqual(labels);
    unmount(calendar);
  });

  it('every language of the bundle has all four', () => {
    for (const line of ['Previous month', 'Next month', 'Month', 'Year'])
      expect(Object.keys((bundle.sync.text as Record<string, Record<string, string>>)[line] ?? {}).sort(), line)
        .toEqual(['de', 'es', 'fr', 'ja', 'ko', 'pt', 'ru', 'zh']);
  });
});
