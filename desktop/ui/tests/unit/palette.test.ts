import { describe, expect, it } from 'vitest';
import { matchingRows, moveHighlight } from '../../src/lib/overlays/palette';

describe('the palette rows', () => {
  it.each([
    ['', ['Timeline', 'Browse', 'Ask', 'Dictation', 'Settings', 'New note', 'Start voice capture', 'Toggle sidebar', 'New chat']],
    ['set', ['Settings']],
    ['  NEW ', ['New note', 'New chat']],
    ['zzz', []],
  ])('%j keeps %j in table order', (query, labels) => {
    expect(matchingRows(query).map((r) => r.label)).toEqual(labels);
  });

  it.each([
    [0, 1, 3, 1],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [0, 1, 0, 0],
  ] as const)('from %i by %i over %i rows lands on %i', (at, by, count, to) => {
    expect(moveHighlight(at, by, count)).toBe(to);
  });
});
