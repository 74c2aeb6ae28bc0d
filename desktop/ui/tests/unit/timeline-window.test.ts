// The windowed feed's arithmetic: row offsets from measured and estimated
// heights, the reads a window needs, and the day sections it draws.
import { describe, expect, it } from 'vitest';
import type { BridgeEntry } from '../../src/lib/bridge/records';
import { windowSections } from '../../src/lib/views/timeline/feedWindow';
import { missingReads, RowHeights } from '../../src/lib/views/timeline/rowHeights';

describe('row heights', () => {
  it('offsets add measured rows and the mean of them for the rest; a row is found by its offset', () => {
    const h = new RowHeights(100_000, 80);
    expect(h.total).toBe(8_000_000);
    expect(h.set(0, 100)).toBe(true);
    expect(h.set(0, 100.2)).toBe(false); // under half a pixel moves nothing
    h.set(0, 100);
    expect(h.set(5, 100)).toBe(false); // drawn as tall as it was taken to be
    h.clear(100_000);
    h.set(0, 100);
    h.set(1, 60);
    expect(h.estimate).toBe(80);
    h.set(2, 120);
    expect(h.estimate).toBeCloseTo(280 / 3);
    expect(h.top(3)).toBe(280);
    expect(h.top(4)).toBeCloseTo(280 + 280 / 3);
    expect(h.indexAt(0)).toBe(0);
    expect(h.indexAt(99.9)).toBe(0);
    expect(h.indexAt(100)).toBe(1);
    expect(h.indexAt(279)).toBe(2);
    expect(h.indexAt(h.top(2000) + 1)).toBe(2000);
    expect(h.indexAt(-5)).toBe(0);
    expect(h.indexAt(1e12)).toBe(99_999);
    h.resize(2);
    expect(h.total).toBe(160);
    expect(h.estimate).toBe(80);
    h.resize(3);
    expect(h.top(3)).toBe(240);
    h.clear(0);
    expect(h.indexAt(10)).toBe(0);
    expect(h.total).toBe(0);
  });

  it('offsets and lookups agree with a plain sum over rows measured at random', () => {
    const n = 3001;
    const h = new RowHeights(n, 80);
    const plain = new Array<number>(n).fill(0);
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    for (let k = 0; k < 900; k++) {
      const i = Math.floor(next() * n);
      plain[i] = 40 + Math.round(next() * 200);
      h.set(i, plain[i]);
    }
    const measured = plain.filter((x) => x > 0);
    const mean = measured.reduce((a, b) => a + b, 0) / measured.length;
    let at = 0;
    for (let i = 0; i < n; i += 37) {
      let sum = 0;
      for (let j = 0; j < i; j++) sum += plain[j] > 0 ? plain[j] : mean;
      at = sum;
      expect(h.top(i)).toBeCloseTo(sum, 6);
      expect(h.indexAt(sum + 0.25)).toBe(i);
    }
    expect(at).toBeGreaterThan(0);
  });

  it.each([
    ['nothing read', 0, 120, [], [[0, 150]]],
    ['the first block held', 10, 120, [0], [[50, 100]]],
    ['a gap between held blocks', 0, 200, [0, 2], [[50, 50], [150, 100]]],
    ['all held', 60, 90, [1], []],
    ['an empty window', 5, 4, [], []],
  ])('reads for a window: %s', (_name, first, last, held, reads) => {
    const have = new Set(held as number[]);
    expect(missingReads(first as number, last as number, 50, (b) => have.has(b))).toEqual(reads);
  });
});

describe('window sections', () => {
  const row = (id: string, created: Date, over: Partial<BridgeEntry> = {}) =>
    ({ id, createdAt: created.toISOString(), updatedAt: created.toISOString(), isPinned: false, ...over }) as BridgeEntry;
  // Three days, newest first; a pinned row late in the middle day.
  const rows = [
    row('a', new Date(2026, 7, 11, 18)),
    row('b', new Date(2026, 7, 11, 9)),
    row('c', new Date(2026, 7, 10, 22)),
    row('d', new Date(2026, 7, 10, 12)),
    row('e', new Date(2026, 7, 10, 8), { isPinned: true }),
    row('f', new Date(2026, 7, 9, 8)),
  ];
  const shape = (held: (i: number) => boolean, first: number, last: number) =>
    windowSections((i) => (held(i) ? rows[i] : undefined), rows.length, first, last, 'created').map((s) => [
      s.key,
      s.slots.map((x) => `${x.header ? '^' : ''}${x.entry?.id ?? '_'}`).join(''),
    ]);

  it('headers on the rows that start a day; a pin leads the loaded rows of its own day', () => {
    expect(shape(() => true, 0, 5)).toEqual([
      ['2026-08-11', '^ab'],
      ['2026-08-10', '^ecd'],
      ['2026-08-09', '^f'],
    ]);
  });

  it('a window inside a day has no header; rows not read are placeholders; a row above unread is no day start', () => {
    // The window starts below the day's first row: the pin still leads the day, above the window.
    expect(shape(() => true, 3, 4)).toEqual([['2026-08-10', 'cd']]);
    expect(shape((i) => i !== 1, 2, 5)).toEqual([['2026-08-10', 'ecd'], ['2026-08-09', '^f']]);
    expect(shape((i) => i >= 3, 0, 4)).toEqual([['pending', '___'], ['2026-08-10', 'ed']]);
  });

  it('a row read twice (the notebook moved between two reads) keeps keys apart', () => {
    const twice = [rows[0], rows[0], rows[1]];
    const keys = windowSections((i) => twice[i], 3, 0, 2, 'created').flatMap((s) => s.slots.map((x) => x.key));
    expect(new Set(keys).size).toBe(3);
  });
});
