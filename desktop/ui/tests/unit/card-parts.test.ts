// Runs with TZ=America/New_York (see vite.config.ts).
import { afterEach, describe, expect, it } from 'vitest';
import { dueLineState } from '../../src/lib/components/shared/dueLine';
import { placeMenu } from '../../src/lib/components/shared/menuPlace';
import { resetClockLocaleForTests, setClockLocale } from '../../src/lib/format';

afterEach(() => resetClockLocaleForTests());

describe('the due line', () => {
  const at5 = { hour: 17, minute: 0 };
  const now = new Date(2026, 7, 11, 18, 0); // after the default reminder time
  const base = { kind: 'note' as const, dueDate: null as string | null, hasTime: false, done: false, alarmEnabled: false };
  const noon = (d: number) => new Date(2026, 7, d, 12).toISOString();
  const timed = (d: number, h: number) => new Date(2026, 7, d, h).toISOString();

  it.each([
    ['a date-only reminder for today after its ring reads "Today", not fired', { kind: 'reminder', dueDate: noon(11) }, 'Today', '', 'plain'],
    ['a date-only reminder for tomorrow rings ahead', { kind: 'reminder', dueDate: noon(12) }, 'Tomorrow, 5:00 PM', '', 'willFire'],
    ['a timed reminder that passed has fired', { kind: 'reminder', dueDate: timed(11, 9), hasTime: true }, 'Today, 9:00 AM', 'Fired · ', 'fired'],
    ['an open to-do past its day is overdue', { kind: 'todo', dueDate: noon(10) }, 'Yesterday', 'Overdue · ', 'overdue'],
    ['a done to-do is never overdue', { kind: 'todo', dueDate: noon(10), done: true }, 'Yesterday', '', 'plain'],
    ['a note with its alarm on rings ahead', { kind: 'note', dueDate: timed(12, 9), hasTime: true, alarmEnabled: true }, 'Tomorrow, 9:00 AM', '', 'willFire'],
  ] as const)('%s', (_name, over, words, prefix, tone) => {
    setClockLocale('en-US');
    const state = dueLineState({ ...base, ...over }, at5, now);
    expect(state && { ...state, words: state.words.replace(/\u202f/g, ' ') }).toEqual({ words, prefix, tone });
  });

  it.each([
    ['a timed reminder ahead', { kind: 'reminder', dueDate: timed(12, 9), hasTime: true }, 'Tomorrow'],
    ['a date-only reminder ahead', { kind: 'reminder', dueDate: noon(12) }, 'Tomorrow'],
    ['a timed reminder that passed', { kind: 'reminder', dueDate: timed(11, 9), hasTime: true }, 'Today'],
    ['a note with its alarm on', { kind: 'note', dueDate: timed(12, 9), hasTime: true, alarmEnabled: true }, 'Tomorrow'],
    ['an open to-do past its day', { kind: 'todo', dueDate: noon(10) }, 'Yesterday'],
  ] as const)('what never rings reads as its plain date: %s', (_name, over, words) => {
    setClockLocale('en-US');
    expect(dueLineState({ ...base, ...over }, at5, now, true)).toEqual({ words, prefix: '', tone: 'plain' });
  });

  it.each([null, 'not a date', ''])('an entry whose due is %j shows no due line', (dueDate) => {
    expect(dueLineState({ ...base, kind: 'todo', dueDate }, at5, now)).toBeNull();
  });
});

describe('menu placement', () => {
  const size = { width: 160, height: 120 };
  const win = { width: 800, height: 600 };
  it.each([
    ['in the open', { x: 100, y: 100 }, { left: 100, top: 100 }],
    ['near the bottom-right corner', { x: 790, y: 590 }, { left: 632, top: 472 }],
    ['past the top-left edge', { x: -20, y: 2 }, { left: 8, top: 8 }],
  ])('%s', (_name, at, place) => {
    expect(placeMenu(at, size, win)).toEqual(place);
  });
});
