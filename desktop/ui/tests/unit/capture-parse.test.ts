// Runs with TZ=America/New_York (see vite.config.ts); 2026-03-08 skips 02:00-03:00.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport } from '../../src/lib/bridge/fake';
import type { ParsedToken, ParseResult } from '../../src/lib/bridge/records';
import { setClockLocale } from '../../src/lib/format';
import { captureOptions, NO_SUPPRESSION, noteEditOptions } from '../../src/lib/overlays/captureOptions';
import {
  applySuppression, capturedNote, datePhraseIn, defaultReminderInstant, dueOf, keptAhead, nextDefaultReminderInstant,
  pillsFor, readCapture, segmentsFor, soonestTime, staysANote, withTypedFirst,
} from '../../src/lib/overlays/parse';
import { prefs, resetSettingsForTests } from '../../src/lib/stores/settings.svelte';

const tok = (role: ParsedToken['role'], start: number, end: number, displayText: string, categoryId: string | null = null): ParsedToken =>
  ({ role, range: { start, end }, displayText, categoryId });

function answer(over: Partial<ParseResult> = {}): ParseResult {
  return {
    kind: 'note', categoryId: null, dueDate: null, hasTime: false, message: '', tokens: [],
    needsTimePrompt: false, strippedText: null, ...over,
  };
}

// "remind me to call mom tomorrow 5pm"
const REMINDER_TEXT = 'remind me to call mom tomorrow 5pm';
const REMINDER = answer({
  kind: 'reminder', dueDate: '2026-08-12T21:00:00.000Z', hasTime: true,
  tokens: [tok('type', 0, 9, 'remind me'), tok('datetime', 22, 34, 'tomorrow 5pm')],
});
// "todo work send the invoice"
const TODO = answer({
  kind: 'todo', categoryId: 'W',
  tokens: [tok('type', 0, 4, 'todo'), tok('category', 5, 9, 'work', 'W')],
});

beforeEach(() => {
  resetSettingsForTests();
  setClockLocale('en-GB');
});
afterEach(() => setTransport(createFakeTransport()));

describe('the capture options', () => {
  it('carry the settings of the moment and the vetoes; a transcript shields nothing', () => {
    prefs.reminderTime = { hour: 8, minute: 30 };
    prefs.dateOrder = 'mdy';
    prefs.reminderShortcut = 'rr';
    const o = captureOptions({ type: false, category: true, date: false }, true);
    expect(o).toEqual({
      numericOrder: 'mdy',
      dayparts: { morningHour: 9, middayHour: 12, eveningHour: 18, reminderHour: 8, reminderMinute: 30 },
      bakeDefaultTime: false,
      typeShortcuts: { reminder: 'rr', todo: 'todo' },
      overrides: {
        suppressType: false, suppressCategory: true, suppressDate: false,
        establishedKind: false, establishedCategory: false, honorQuoteShields: false,
      },
    });
    expect(o).not.toHaveProperty('now');
    expect(o).not.toHaveProperty('timezone');
    expect(captureOptions().overrides?.honorQuoteShields).toBe(true);
    expect(noteEditOptions(true).overrides).toMatchObject({ establishedKind: true, establishedCategory: true });
  });

  it('readCapture sends the text and options and strikes what was vetoed even if the answer kept it', async () => {
    const fake = createFakeTransport();
    fake.on('parse_capture', () => TODO);
    setTransport(fake);
    const read = await readCapture('todo work send the invoice', { type: false, category: true, date: false });
    expect(fake.calls[0].args).toMatchObject({ raw: 'todo work send the invoice', configOverrides: { overrides: { suppressCategory: true } } });
    expect(read.categoryId).toBeNull();
    expect(read.tokens.map((t) => t.role)).toEqual(['type']);
  });
});

describe('suppression on the page side', () => {
  it.each([
    ['type', { type: true, category: false, date: false }, { kind: 'note', needsTimePrompt: false, roles: ['datetime'] }],
    ['date', { type: false, category: false, date: true }, { kind: 'reminder', needsTimePrompt: true, roles: ['type'] }],
    ['none', NO_SUPPRESSION, { kind: 'reminder', needsTimePrompt: false, roles: ['type', 'datetime'] }],
  ] as const)('striking %s', (_name, suppression, want) => {
    const out = applySuppression({ ...REMINDER, firingDueDate: REMINDER.dueDate! }, suppression);
    expect(out.kind).toBe(want.kind);
    expect(out.needsTimePrompt).toBe(want.needsTimePrompt);
    expect(out.tokens.map((t) => t.role)).toEqual(want.roles);
    if (suppression.date) {
      expect(out).toMatchObject({ dueDate: null, hasTime: false });
      expect(out.firingDueDate).toBeUndefined();
    }
  });
});

describe('tinted segments', () => {
  const runs = (text: string, tokens: ParsedToken[]) => segmentsFor(text, tokens).map((s) => [s.text, s.role]);

  it.each([
    ['the answered text', REMINDER_TEXT, REMINDER.tokens,
      [['remind me', 'type'], [' to call mom ', null], ['tomorrow 5pm', 'datetime']]],
    ['typing after the date phrase keeps its tint', `${REMINDER_TEXT} sharp`, REMINDER.tokens,
      [['remind me', 'type'], [' to call mom ', null], ['tomorrow 5pm', 'datetime'], [' sharp', null]]],
    ['an edit inside the phrase drops its tint', 'remind me to call mom tomorow 5pm', REMINDER.tokens,
      [['remind me', 'type'], [' to call mom tomorow 5pm', null]]],
    ['out-of-order and overlapping tokens: the first by start wins', 'abcdef',
      [tok('category', 2, 5, 'cde'), tok('type', 0, 3, 'abc')], [['abc', 'type'], ['def', null]]],
    ['a range past the end of shorter text', 'rem', REMINDER.tokens, [['rem', null]]],
    ['empty text', '', [], [['', null]]],
    ['astral characters count as two units', '😀 tomorrow', [tok('datetime', 3, 11, 'tomorrow')], [['😀 ', null], ['tomorrow', 'datetime']]],
  ] as const)('%s', (_name, text, tokens, want) => {
    expect(runs(text, [...tokens])).toEqual(want);
  });
});

describe('pills', () => {
  const ctx = {
    categories: [{ id: 'W', name: 'Work', colorHex: '#112233' }],
    reminderTime: { hour: 17, minute: 0 },
    now: new Date(2026, 7, 11, 10, 0),
  };

  it.each([
    ['a timed reminder', REMINDER, null, [['type', 'Reminder', false], ['datetime', 'Tomorrow, 17:00', true]]],
    ['a to-do filed under a category', TODO, null, [['type', 'To-do', false], ['category', '#Work', false]]],
    ['an unknown category id', answer({ categoryId: 'gone' }), null, [['type', 'Note', false], ['category', '#Category', false]]],
    ['a date token without a due shows its words', answer({ tokens: [tok('datetime', 0, 3, 'fri')] }), null,
      [['type', 'Note', false], ['datetime', 'fri', true]]],
    ['a chosen time', answer({ kind: 'reminder', needsTimePrompt: true }), { instant: new Date(2026, 7, 11, 18, 30).toISOString(), hasTime: true } as const,
      [['type', 'Reminder', false], ['datetime', 'Today, 18:30', true]]],
  ] as const)('%s', (_name, reading, chosen, want) => {
    const pills = pillsFor(reading, dueOf(reading, chosen), ctx);
    expect(pills.map((p) => [p.role, p.label, p.dashed])).toEqual(want);
  });

  it('a category pill carries its colour, a bad colour falls back to slate', () => {
    expect(pillsFor(TODO, null, ctx)[1].color).toBe('#112233');
    expect(pillsFor(TODO, null, { ...ctx, categories: [{ id: 'W', name: 'Work', colorHex: 'red;x' }] })[1].color).toBe('#64748B');
  });
});

describe('due, time prompt and the captured note', () => {
  const chosen = { instant: '2026-08-11T21:00:00.000Z', hasTime: true } as const;
  const NEEDS = answer({ kind: 'reminder', needsTimePrompt: true, tokens: [tok('type', 0, 9, 'remind me')] });

  it.each([
    ['the reading has a due', REMINDER, chosen, { dueDate: REMINDER.dueDate, hasTime: true }],
    ['a reminder takes the chosen time', NEEDS, chosen, chosen && { dueDate: chosen.instant, hasTime: true }],
    ['a note ignores a chosen time', answer(), chosen, null],
    ['no reading', null, chosen, null],
  ] as const)('dueOf: %s', (_name, reading, picked, want) => {
    expect(dueOf(reading, picked)).toEqual(want);
  });

  it.each([
    ['a reminder that needs a time, no time chosen', NEEDS, null, true],
    ['... with a chosen time', NEEDS, chosen, false],
    ['a timed reminder', REMINDER, null, false],
    ['no reading', null, null, false],
  ] as const)('staysANote: %s', (_name, reading, picked, want) => {
    expect(staysANote(reading, picked)).toBe(want);
  });

  it.each([
    ['no reading keeps the words as a plain note', '  call bob\n', null, null,
      { kind: 'note', categoryId: null, dueDate: null, hasTime: false, text: 'call bob' }],
    ['a leading shortcut is dropped, lines are kept', 'r call bob\nand alice', answer({ kind: 'reminder', dueDate: chosen.instant, hasTime: true, strippedText: 'call bob\nand alice', message: 'call bob and alice' }), null,
      { kind: 'reminder', categoryId: null, dueDate: chosen.instant, hasTime: true, text: 'call bob\nand alice' }],
    ['trailing empty blocks go', 'todo work send it\n- \n\n', { ...TODO, strippedText: 'send it\n- \n\n' }, null,
      { kind: 'todo', categoryId: 'W', dueDate: null, hasTime: false, text: 'send it' }],
    ['a reading that took every word keeps the raw words', ' r ', answer({ kind: 'reminder', strippedText: '' }), null,
      { kind: 'reminder', categoryId: null, dueDate: null, hasTime: false, text: 'r' }],
    ['a reminder without a time is saved as a note', 'remind me to call mum', NEEDS, null,
      { kind: 'note', categoryId: null, dueDate: null, hasTime: false, text: 'remind me to call mum' }],
    ['... and with one chosen, as that reminder', 'remind me to call mum', NEEDS, chosen,
      { kind: 'reminder', categoryId: null, dueDate: chosen.instant, hasTime: true, text: 'remind me to call mum' }],
  ] as const)('capturedNote: %s', (_name, text, reading, picked, want) => {
    expect(capturedNote(text, reading, picked)).toEqual(want);
  });
});

describe('reminder times', () => {
  const five = { hour: 17, minute: 0 };
  it.each([
    ['before today\'s time: today', new Date(2026, 7, 11, 16, 59), new Date(2026, 7, 11, 17, 0)],
    ['exactly at it: tomorrow', new Date(2026, 7, 11, 17, 0), new Date(2026, 7, 12, 17, 0)],
    ['after it: tomorrow', new Date(2026, 7, 11, 17, 1), new Date(2026, 7, 12, 17, 0)],
    ['at the end of a month', new Date(2026, 7, 31, 20, 0), new Date(2026, 8, 1, 17, 0)],
    ['across the spring clock change', new Date(2026, 2, 7, 18, 0), new Date(2026, 2, 8, 17, 0)],
  ])('next default: %s', (_name, now, want) => {
    expect(nextDefaultReminderInstant(now, five)).toEqual(want);
  });

  it('the default is today at the time, even once passed', () => {
    expect(defaultReminderInstant(new Date(2026, 7, 11, 23), five)).toEqual(new Date(2026, 7, 11, 17));
  });

  it.each([
    [new Date(2026, 7, 11, 9, 41, 0, 0), new Date(2026, 7, 11, 9, 42)],
    [new Date(2026, 7, 11, 9, 41, 59, 999), new Date(2026, 7, 11, 9, 42)],
    [new Date(2026, 7, 11, 23, 59, 30), new Date(2026, 7, 12, 0, 0)],
  ])('soonest after %s is %s', (now, want) => {
    expect(soonestTime(now)).toEqual(want);
  });

  it('a chosen time at or behind the clock moves to the next whole minute; one ahead stays', () => {
    const now = new Date(2026, 7, 11, 9, 41, 20);
    const at = (d: Date) => ({ instant: d.toISOString(), hasTime: true }) as const;
    expect(keptAhead(at(new Date(2026, 7, 11, 9, 41, 20)), now)).toEqual(at(new Date(2026, 7, 11, 9, 42)));
    expect(keptAhead(at(new Date(2026, 7, 11, 9, 0)), now)).toEqual(at(new Date(2026, 7, 11, 9, 42)));
    expect(keptAhead(at(new Date(2026, 7, 11, 9, 45)), now)).toEqual(at(new Date(2026, 7, 11, 9, 45)));
    expect(keptAhead(null, now)).toBeNull();
  });
});

describe('words', () => {
  it.each([
    ['the date phrase', REMINDER_TEXT, REMINDER, 'tomorrow 5pm'],
    ['no date token', 'todo work send the invoice', TODO, null],
    ['no reading', 'x', null, null],
    ['a stale range past the end', 'remind', REMINDER, null],
  ] as const)('datePhraseIn: %s', (_name, text, reading, want) => {
    expect(datePhraseIn(text, reading)).toBe(want);
  });

  it.each([
    ['', 'buy milk', 'buy milk'],
    ['  \n', 'buy milk', 'buy milk'],
    ['groceries: ', 'buy milk', 'groceries: buy milk'],
    ['groceries\n', 'buy milk', 'groceries\nbuy milk'],
    ['groceries', 'buy milk', 'groceries buy milk'],
  ])('withTypedFirst(%j, %j) is %j', (typed, transcript, want) => {
    expect(withTypedFirst(typed, transcript)).toBe(want);
  });
});
