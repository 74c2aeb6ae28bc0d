// Runs with TZ=America/New_York (see vite.config.ts); 2026-03-08 skips 02:00-03:00.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ParseResult } from '../../src/lib/bridge/records';
import { LiveReading, PARSE_PAUSE_MS } from '../../src/lib/overlays/liveReading';
import { cardMaxHeight, windowHeightFor } from '../../src/lib/overlays/quickCaptureFit';
import { fieldBounds, readFields } from '../../src/lib/overlays/timeFields';

const reading = (message: string) => ({ message }) as ParseResult;

describe('the live parse cadence', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function harness() {
    const sent: string[] = [];
    const answers: { text: string; resolve: (r: ParseResult) => void; reject: (e: unknown) => void }[] = [];
    const applied: [string | null, string][] = [];
    const live = new LiveReading(
      (text) => {
        sent.push(text);
        return new Promise((resolve, reject) => answers.push({ text, resolve, reject }));
      },
      (r, text) => applied.push([r?.message ?? null, text]),
    );
    return { live, sent, answers, applied };
  }

  it('sends one parse per pause, not one per keystroke', () => {
    const { live, sent } = harness();
    for (const text of ['r', 're', 'rem']) {
      live.changed(text);
      vi.advanceTimersByTime(PARSE_PAUSE_MS - 1);
    }
    expect(sent).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(sent).toEqual(['rem']);
  });

  it('only the newest parse writes, however the answers arrive; a failure leaves the reading', async () => {
    const { live, answers, applied } = harness();
    const first = live.now('call');
    const second = live.now('call mom');
    answers[1].resolve(reading('new'));
    answers[0].resolve(reading('old'));
    await Promise.all([first, second]);
    expect(applied).toEqual([['new', 'call mom']]);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const third = live.now('call mom now');
    answers[2].reject({ kind: 'internal' });
    await third;
    expect(applied).toHaveLength(1);
    expect(live.readText).toBe('call mom');
    expect(warn).toHaveBeenCalledWith('parse_capture failed', expect.anything());
    warn.mockRestore();
  });

  it('the text already read is not sent again until the notebook is replaced; blank clears without a command', async () => {
    const { live, sent, answers, applied } = harness();
    const p = live.now('todo x');
    answers[0].resolve(reading('a'));
    await p;
    live.changed('todo x');
    vi.advanceTimersByTime(PARSE_PAUSE_MS);
    expect(sent).toEqual(['todo x']);
    live.forget();
    live.changed('todo x');
    vi.advanceTimersByTime(PARSE_PAUSE_MS);
    expect(sent).toEqual(['todo x', 'todo x']);
    await live.now('   ');
    expect(sent).toHaveLength(2);
    expect(applied.at(-1)).toEqual([null, '   ']);
  });

  it('a text whose parse is under way is not sent again; the save waits for that parse', async () => {
    const { live, sent, answers, applied } = harness();
    const pasted = 'tomorrow at 5pm '.repeat(65_536);
    live.changed(pasted);
    vi.advanceTimersByTime(PARSE_PAUSE_MS);
    expect(sent).toHaveLength(1);
    for (let i = 0; i < 3; i++) {
      live.changed(pasted);
      vi.advanceTimersByTime(PARSE_PAUSE_MS);
    }
    expect(sent).toHaveLength(1);
    let settled = false;
    const waiting = live.settled(pasted).then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    answers[0].resolve(reading('long'));
    await waiting;
    expect(applied).toEqual([['long', pasted]]);
    live.changed(pasted);
    vi.advanceTimersByTime(PARSE_PAUSE_MS);
    expect(sent).toHaveLength(1);
    // Another text while one is read: the newer is sent after its pause.
    live.changed(pasted + 'x');
    vi.advanceTimersByTime(PARSE_PAUSE_MS);
    expect(sent).toHaveLength(2);
  });
});

describe('the due date and time fields', () => {
  const now = new Date(2026, 7, 11, 9, 41, 30);
  it.each([
    ['a later time today', '2026-08-11', '09:42', new Date(2026, 7, 11, 9, 42)],
    ['a later day', '2027-01-31', '00:00', new Date(2027, 0, 31, 0, 0)],
    ['the last day allowed', '9998-12-31', '23:59', new Date(9998, 11, 31, 23, 59)],
    ['the current minute', '2026-08-11', '09:41', 'invalid'],
    ['the past', '2001-01-01', '10:00', 'invalid'],
    ['30 February', '2027-02-30', '10:00', 'invalid'],
    ['a year past 9998', '9999-01-01', '10:00', 'invalid'],
    ['an hour the night skips', '2027-03-14', '02:30', 'invalid'],
    ['a clock past 23:59', '2027-01-01', '24:00', 'invalid'],
    ['a half-typed date', '', '10:00', 'incomplete'],
    ['a half-typed time', '2027-01-01', '', 'incomplete'],
  ] as const)('%s', (_name, date, time, want) => {
    const read = readFields(date, time, now);
    if (typeof want === 'string') expect(read).toBe(want);
    else expect(read).toEqual({ instant: want });
  });

  it('bounds are the day and clock of the next whole minute', () => {
    expect(fieldBounds('2026-08-11', now)).toEqual({ minDay: '2026-08-11', minClock: '09:42' });
    expect(fieldBounds('2026-08-12', now)).toEqual({ minDay: '2026-08-11', minClock: null });
    expect(fieldBounds('2026-08-12', new Date(2026, 7, 11, 23, 59, 5))).toEqual({ minDay: '2026-08-12', minClock: '00:00' });
  });
});

describe('the quick-capture window height', () => {
  it.each([
    [100, 1, 148],
    [100.2, 1, 149],
    [100, 1.25, 185],
    [500, 1, 420],
    [300, 2, 420],
  ])('a card %d high at zoom %d makes the window %d', (card, zoom, want) => {
    expect(windowHeightFor(card, zoom)).toBe(want);
  });

  it('the card never grows past the cap at the scale', () => {
    expect(cardMaxHeight(1)).toBe(372);
    expect(windowHeightFor(cardMaxHeight(1.75), 1.75)).toBe(420);
  });
});
