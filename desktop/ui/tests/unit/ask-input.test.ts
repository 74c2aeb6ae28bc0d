// The pure rules around the question box: the starter chips' ranking with
// an injected clock, the question-length line, the Speak press, where
// dictated words go, and the line above the box.
import { beforeEach, describe, expect, it } from 'vitest';
import type { MlModelStatus, SearchPackRow } from '../../src/lib/bridge/records';
import { askPreparation, offersCategoryAbout, offersMultilingual, preparationLine, dismiss, MULTILINGUAL_DISMISSED_KEY } from '../../src/lib/views/ask/askOffers';
import { questionLimit } from '../../src/lib/views/ask/questionLimit';
import { createPressRule, insertDictated } from '../../src/lib/views/ask/speakPress';
import { rankStarters, readEvents, recordStarterUse, starterRow, EVENTS_KEY, type ChipEvent } from '../../src/lib/views/ask/starterChips';

const DAY = 86_400_000;
// Noon UTC on a day whose index modulo 3 is 0.
const NOON = Math.floor(Date.UTC(2026, 11, 16) / DAY / 3) * 3 * DAY + DAY / 2;

beforeEach(() => localStorage.clear());

describe('starter chips', () => {
  it('with no usage the first row is the canonical four', () => {
    expect(rankStarters([], NOON)).toEqual(['briefing', 'stillOpen', 'summarizeWeek', 'overdue']);
    expect(starterRow(NOON).map((c) => c.label)).toEqual(["What's on my plate today?", "What's still open?", 'Summarize my week', "What's overdue?"]);
  });

  it('ten overdue events today put overdue first; the fourth slot turns at UTC midnight only', () => {
    const events: ChipEvent[] = Array.from({ length: 10 }, (_, i) => ({ key: 'overdue', at: NOON - i * 60_000 }));
    const today = rankStarters(events, NOON);
    expect(today.slice(0, 3)).toEqual(['overdue', 'briefing', 'stillOpen']);
    expect(rankStarters(events, NOON - DAY / 2 + 1)[3]).toBe(today[3]);
    expect(rankStarters(events, NOON + DAY / 2 - 1)[3]).toBe(today[3]);
    const fourths = [0, 1, 2].map((d) => rankStarters(events, NOON + d * DAY)[3]);
    expect(new Set(fourths).size).toBe(3);
  });

  it('older events weigh half per 14 days, and a future stamp counts as now', () => {
    const old: ChipEvent[] = [{ key: 'dueThisWeek', at: NOON - 28 * DAY }, { key: 'dueThisWeek', at: NOON - 28 * DAY }];
    const fresh: ChipEvent[] = [{ key: 'finishedThisWeek', at: NOON + DAY }];
    expect(rankStarters([...old, ...fresh], NOON).slice(0, 2)).toEqual(['finishedThisWeek', 'dueThisWeek']);
  });

  it('keeps the newest 100 uses and drops foreign records', () => {
    for (let i = 0; i < 105; i++) recordStarterUse('overdue', i);
    expect(readEvents().map((e) => e.at)).toEqual(Array.from({ length: 100 }, (_, i) => i + 5));
    localStorage.setItem(EVENTS_KEY, JSON.stringify([{ key: 'nope', at: 1 }, { key: 'overdue', at: 'x' }, { key: 'briefing', at: 2 }]));
    expect(readEvents()).toEqual([{ key: 'briefing', at: 2 }]);
  });
});

describe('question length line', () => {
  const draft = (n: number) => 'é'.repeat(n);
  const cases: { name: string; text: string; command: boolean | null; line: string | null }[] = [
    { name: '449 code points show nothing', text: draft(449), command: false, line: null },
    { name: '450 show 50 left', text: draft(450), command: false, line: '50 characters left' },
    { name: '499 show 1 left', text: draft(499), command: false, line: '1 character left' },
    { name: '501 show the read-only-500 line', text: draft(501), command: false, line: 'Only the first 500 characters of a question are read.' },
    { name: 'code points, not UTF-16 units', text: '😀'.repeat(449), command: false, line: null },
    { name: 'white space around is not counted', text: `  ${draft(449)}  `, command: false, line: null },
    { name: 'a typed command of 600 shows nothing', text: draft(600), command: true, line: null },
    { name: 'a draft not yet read shows nothing', text: draft(600), command: null, line: null },
  ];
  for (const c of cases) it(c.name, () => expect(questionLimit(c.text, c.command, 'en')?.text ?? null).toBe(c.line));
});

describe('the Speak press', () => {
  it('a press of 200 ms leaves recording on and the next release stops; 400 ms records only while held', () => {
    const tap = createPressRule();
    expect([tap.press(0, true), tap.release(200)]).toEqual(['start', 'none']);
    expect([tap.press(5000, false), tap.release(5050)]).toEqual(['none', 'stop']);
    const hold = createPressRule();
    expect([hold.press(0, true), hold.release(400)]).toEqual(['start', 'stop']);
    expect(hold.release(900)).toBe('none');
  });

  const inserts: { name: string; value: string; at: [number, number]; words: string; out: string }[] = [
    { name: 'into the middle of a sentence', value: 'call about the', at: [4, 4], words: 'Sam', out: 'call Sam about the' },
    { name: 'after a word', value: 'call', at: [4, 4], words: 'Sam', out: 'call Sam' },
    { name: 'before a word', value: 'about', at: [0, 0], words: 'Sam', out: 'Sam about' },
    { name: 'between spaces already there', value: 'call  about', at: [5, 5], words: 'Sam', out: 'call Sam about' },
    { name: 'over a selection', value: 'call Bob now', at: [5, 8], words: 'Sam', out: 'call Sam now' },
    { name: 'into an empty box', value: '', at: [0, 0], words: 'Sam', out: 'Sam' },
  ];
  for (const c of inserts)
    it(`dictated words go ${c.name}`, () => expect(insertDictated(c.value, c.at[0], c.at[1], c.words).value).toBe(c.out));
});

describe('the line above the box', () => {
  const row = (over: Partial<SearchPackRow> = {}): SearchPackRow => ({
    pack: 'multilingual', bundled: false, installed: false, active: true, reranks: true, embedderVersion: 'e5',
    downloads: [], packBytes: 300, downloadBytes: 300, problem: null, ...over,
  });
  const file = (key: string, expectedBytes: number, installed = false): MlModelStatus => ({
    key, path: key, required: true, installed, bytes: 0, expectedBytes, expectedSha: '', sha256: null, verified: installed,
    downloading: false, receivedBytes: 0,
  });
  const idle = { reembed: { running: false, done: 0, total: 0 }, files: [], phase: 'idle', busyKey: null, received: 0 };

  it('says nothing before the pack row is read, so the basic-engine line never flashes', () => {
    expect(askPreparation({ ...idle, row: undefined })).toBeNull();
    expect(askPreparation({ ...idle, row: row() })).toEqual({ kind: 'notStarted' });
    expect(preparationLine({ kind: 'notStarted' }, 'en')).toBe('Ask is using the basic search engine — download the search pack for the full one');
  });

  it('measures a download over the whole pack and an indexing over its total', () => {
    const files = [file('a', 100, true), file('b', 100), file('c', 100)];
    const p = askPreparation({ ...idle, row: row(), files, phase: 'downloading', busyKey: 'b', received: 50 });
    expect(p).toEqual({ kind: 'downloading', fraction: 0.5 });
    expect(preparationLine(p!, 'en')).toBe('Preparing search… 50%');
    expect(askPreparation({ ...idle, row: row(), phase: 'verifying', busyKey: 'b' })).toEqual({ kind: 'verifying' });
    expect(askPreparation({ ...idle, row: row({ installed: true }), reembed: { running: true, done: 5, total: 0 } })).toEqual({ kind: 'indexing', fraction: 0 });
    expect(askPreparation({ ...idle, row: row({ installed: true }) })).toBeNull();
  });

  it('offers multilingual search after a question in another language until closed', () => {
    expect(offersMultilingual('de', 'english')).toBe(true);
    expect(offersMultilingual('de', 'multilingual')).toBe(false);
    expect(offersMultilingual('en', 'english')).toBe(false);
    dismiss(MULTILINGUAL_DISMISSED_KEY);
    expect(offersMultilingual('de', 'english')).toBe(false);
  });

  it('offers category descriptions only while none has one and the last question was English', () => {
    const c = (about?: string) => ({ id: 'C', name: 'Work', shortcut: 'work', colorHex: '#000', about });
    expect(offersCategoryAbout([c()], 'en')).toBe(true);
    expect(offersCategoryAbout([c(' ')], 'en')).toBe(true);
    expect(offersCategoryAbout([c('meetings')], 'en')).toBe(false);
    expect(offersCategoryAbout([c()], 'fr')).toBe(false);
    expect(offersCategoryAbout([], 'en')).toBe(false);
  });
});
