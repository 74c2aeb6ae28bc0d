// The Browse search model with its search and counters injected: the
// orderings under test (an answer landing after a newer keystroke, a redraw
// asked while a search is out) are set by hand with deferred answers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BrowseOutcome, SearchHit } from '../../src/lib/bridge/records';
import type { Cell } from '../../src/lib/telemetry';
import { BrowseSearchModel, SEARCH_PAUSE_MS } from '../../src/lib/views/browse/searchModel.svelte';
import { countLine, sectionsOf, type Landed } from '../../src/lib/views/browse/sections';
import { snippetParts } from '../../src/lib/components/shared/snippetParts';

const hit = (id: string, arm: SearchHit['arm'] = 'bm25'): SearchHit =>
  ({ entry: { id } as SearchHit['entry'], arm, snippet: { text: id, ranges: [] } });
const found = (matches: SearchHit[], related: SearchHit[] = [], total = matches.length,
               didYouMean: string | null = null): BrowseOutcome =>
  ({ outcome: 'found', matches, related, total, didYouMean, usedEmbedder: false });

interface Asked { query: string; answer: (a: BrowseOutcome) => void; fail: (e: unknown) => void }
let asked: Asked[];
let cells: Cell[];
let model: BrowseSearchModel;
const settle = async () => { for (let i = 0; i < 10; i++) await Promise.resolve(); };

beforeEach(() => {
  asked = [];
  cells = [];
  model = new BrowseSearchModel({
    search: (query) => new Promise((answer, fail) => asked.push({ query, answer, fail })),
    count: (cell) => cells.push(cell),
    now: () => 0,
  });
});
afterEach(() => vi.useRealTimers());

describe('typing', () => {
  it('sends one search for the last text, the pause after the last key', () => {
    vi.useFakeTimers();
    model.typed('ab');
    vi.advanceTimersByTime(100);
    model.typed('abc');
    vi.advanceTimersByTime(SEARCH_PAUSE_MS - 1);
    expect(asked).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(asked.map((a) => a.query)).toEqual(['abc']);
    model.typed('abc ');  // the trimmed query did not change
    vi.advanceTimersByTime(SEARCH_PAUSE_MS);
    expect(asked).toHaveLength(1);
  });

  it('clearing the field drops the results at once and ends the session with no tap', async () => {
    void model.run('tea');
    asked[0].answer(found([hit('A')]));
    await settle();
    cells = [];
    model.typed('  ');
    expect(model.landed).toBeNull();
    expect(asked).toHaveLength(1);
    expect(cells).toEqual([
      { metric: 'browse_tap', bucket: 'none' },
      { metric: 'browse_refinements', bucket: 'r0' },
      { metric: 'browse_zero_results', bucket: 'nonzero' },
    ]);
  });
});

describe('landing', () => {
  it('keeps what is shown for a cancelled or overtaken answer, and a failure keeps the results flag', async () => {
    void model.run('tea');
    asked[0].answer(found([hit('A')]));
    await settle();
    void model.run('teas');
    asked[1].answer({ outcome: 'cancelled' });
    void model.run('tease');
    void model.run('teaser');
    asked[3].fail(new Error('down'));
    await settle();
    asked[2].answer(found([hit('B')]));
    await settle();
    expect(model.landed).toEqual({ state: 'failed', query: 'teaser' });
    expect(model.hasResults).toBe(true);
    expect(model.isSearching).toBe(true);
    expect(model.sections).toEqual([{ kind: 'failed', line: 'Search ran into a problem. Try again.' }]);
  });

  it('counts refinements in one session and the tap by arm and place', async () => {
    for (const [query, answer] of [['te', found([])], ['tea', found([hit('A')], [hit('R', 'semantic')])]] as const) {
      void model.run(query);
      asked[asked.length - 1].answer(answer);
      await settle();
    }
    expect(model.open(hit('Z'))).toBe(false);
    expect(model.open(hit('R'))).toBe(true);
    expect(cells.map((c) => `${c.metric}=${c.bucket}`)).toEqual([
      'browse_latency=lt50', 'browse_latency=lt50', 'browse_tap_arm=semantic', 'browse_tap=2_5',
      'browse_refinements=r1_2', 'browse_zero_results=nonzero',
    ]);
  });

  it('owes a redraw while a search is out and pays it once it lands, for the landed query', async () => {
    void model.run('tea');
    asked[0].answer(found([hit('A')]));
    await settle();
    void model.run('teas');
    await model.refresh();
    expect(asked).toHaveLength(2);
    asked[1].answer(found([hit('B')]));
    await settle();
    expect(asked.map((a) => a.query)).toEqual(['tea', 'teas', 'teas']);
    asked[2].answer(found([hit('C')]));
    await settle();
    expect(model.landed?.state === 'found' && model.landed.matches.map((h) => h.entry.id)).toEqual(['C']);
  });
});

describe('sections', () => {
  const landed = (matches: SearchHit[], related: SearchHit[], total: number, fix: string | null): Landed =>
    ({ state: 'found', query: 'tea', matches, related, total, didYouMean: fix });

  it('counts, labels and the fix line', () => {
    const many = Array.from({ length: 100 }, (_, i) => hit(`M${i}`));
    expect(sectionsOf(landed(many, [], 150, null))[0]).toEqual({ kind: 'count', line: 'Showing 100 of 150' });
    expect(countLine(1, 1)).toBe('1 note');
    expect(countLine(3, 3)).toBe('3 notes');
    expect(sectionsOf(landed([hit('A')], [], 1, 'tee')).map((s) => s.kind)).toEqual(['count', 'hits']);
    expect(sectionsOf(landed([], [], 0, 'tee'))).toEqual([
      { kind: 'label', line: 'No matches for “tea”' }, { kind: 'fix', line: 'Did you mean “tee”?', fix: 'tee' },
    ]);
    expect(sectionsOf(landed([], [hit('R', 'semantic')], 0, null)).map((s) => s.kind)).toEqual(['label', 'hits']);
    expect(sectionsOf(landed([hit('A')], [hit('R', 'semantic')], 1, null)).map((s) => s.kind))
      .toEqual(['count', 'hits', 'label', 'hits']);
    expect(sectionsOf({ state: 'notSearchable', query: 't' })).toEqual([]);
  });

  it('cuts snippets at their ranges without empty parts', () => {
    const cases: [string, { start: number; end: number }[], string[]][] = [
      ['tea time', [{ start: 0, end: 3 }], ['[tea]', ' time']],
      ['hot tea', [{ start: 4, end: 7 }], ['hot ', '[tea]']],
      ['a tea b tea', [{ start: 2, end: 5 }, { start: 8, end: 11 }], ['a ', '[tea]', ' b ', '[tea]']],
      ['', [], []],
      ['😀 tea', [{ start: 3, end: 6 }], ['😀 ', '[tea]']],
    ];
    for (const [text, ranges, parts] of cases)
      expect(snippetParts(text, ranges).map((p) => (p.match ? `[${p.text}]` : p.text))).toEqual(parts);
  });
});
