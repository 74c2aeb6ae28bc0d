// How a settled answer is drawn, announced, kept and counted: pure readings
// of scripted answer records, so every card branch is reached without a model.
import { describe, expect, it } from 'vitest';
import { answerCells, askFailedCell, askRouteBucket } from '../../src/lib/askTelemetry';
import type { AnswerDto, CoverageDto } from '../../src/lib/bridge/records';
import {
  announcement, answerParts, busySentence, cardBranch, emptyAnswer, keptAsOutcome, readCoverage, readStats, refusalLabel,
  restoredAnswer, sourceCards, statsCard, turnKept, type CardFacts,
} from '../../src/lib/views/ask/answer';
import { readHistoryText } from '../../src/lib/stores/askHistory.svelte';
import { entry } from './notebook-fake';

const SIGNED_OUT = { signedIn: false, settling: false, askOff: false };
const SIGNED_IN = { signedIn: true, settling: false, askOff: false };
const coverage = (over: Partial<CoverageDto> = {}): CoverageDto => ({
  kind: 'searched', searched: 40, relevant: 3, shown: 3, cut: false, line: 'Searched 40 notes', seeAll: null, ...over,
});
const seeAllLink = { total: 12, label: 'See all 12 notes', scope: { terms: 'boiler', language: 'en', railQuery: null, modelVersion: 'm1', categoryId: null } };

describe('answer runs', () => {
  const text = 'I 😀 love tea and cake';
  const cases: { name: string; spans: { start: number; end: number }[]; unverified: string[] }[] = [
    // Graphemes: "I", " ", "😀", " ", "love"...; the emoji is one grapheme of two UTF-16 units.
    { name: 'a span after an emoji underlines the right words', spans: [{ start: 4, end: 8 }], unverified: ['love'] },
    { name: 'a span past the end is dropped, not clamped', spans: [{ start: 18, end: 40 }], unverified: [] },
    { name: 'an empty span is dropped', spans: [{ start: 3, end: 3 }], unverified: [] },
    { name: 'overlapping spans merge into one run', spans: [{ start: 13, end: 16 }, { start: 9, end: 14 }], unverified: ['tea and'] },
    { name: 'spans come in any order', spans: [{ start: 17, end: 21 }, { start: 0, end: 1 }], unverified: ['I', 'cake'] },
  ];
  for (const c of cases)
    it(c.name, () => {
      const runs = answerParts(text, c.spans);
      expect(runs.map((r) => r.text).join('')).toBe(text);
      expect(runs.filter((r) => r.unverified).map((r) => r.text)).toEqual(c.unverified);
    });
});

describe('card branches', () => {
  const list = [entry({ id: 'L1', createdAt: '2026-02-03T10:00:00.000Z' })];
  const cases: { name: string; answer: AnswerDto; facts?: typeof SIGNED_IN; branch: string }[] = [
    { name: 'a sign-in request from before this session', answer: emptyAnswer({ needsAuth: true, text: 'Sign in' }), facts: SIGNED_IN, branch: 'pastSignIn' },
    { name: 'a sign-in request while settling', answer: emptyAnswer({ needsAuth: true }), facts: { ...SIGNED_IN, settling: true }, branch: 'signIn' },
    { name: 'a sign-in request signed out', answer: emptyAnswer({ needsAuth: true }), branch: 'signIn' },
    { name: 'a list beside sign-in', answer: emptyAnswer({ needsAuth: true, isList: true, list, listLead: 'One due' }), branch: 'list' },
    { name: 'a consent stub', answer: emptyAnswer({ needsConsent: true }), branch: 'consent' },
    { name: 'a stats answer', answer: emptyAnswer({ text: 'You have 1,204 notes.', stats: { kind: 'notebookTotal', notes: 1204 } }), branch: 'stats' },
    { name: 'a list', answer: emptyAnswer({ isList: true, list, listLead: 'One due' }), branch: 'list' },
    { name: 'busy', answer: emptyAnswer({ text: 'x', upstreamBusy: { retryAfterSeconds: null }, notice: 'modelUnavailable' }), branch: 'busy' },
    { name: 'an empty notebook, refused', answer: emptyAnswer({ isRefusal: true, refusalKind: 'notFound', coverage: coverage({ kind: 'emptyNotebook', line: '' }) }), branch: 'firstRun' },
    { name: 'a refusal', answer: emptyAnswer({ isRefusal: true, refusalKind: 'notFound', text: 'Nothing about that.' }), branch: 'refusal' },
    { name: 'no words at all', answer: emptyAnswer({ text: '  ' }), branch: 'wordless' },
    { name: 'prose', answer: emptyAnswer({ text: 'The boiler was serviced in May.' }), branch: 'prose' },
  ];
  for (const c of cases) it(c.name, () => expect(cardBranch(c.answer, c.facts ?? SIGNED_OUT)).toBe(c.branch));

  it('titles refusals: notes only, no quick answer with See all, else nothing found', () => {
    const refusal = (over: Partial<AnswerDto>) => emptyAnswer({ isRefusal: true, text: 'No.', ...over });
    expect(refusalLabel(refusal({ refusalKind: 'notAboutNotes' }))).toBe('Notes only');
    expect(refusalLabel(refusal({ refusalKind: 'notFound', noQuickAnswer: true, coverage: coverage({ seeAll: seeAllLink }) }))).toBe('No quick answer');
    expect(refusalLabel(refusal({ refusalKind: 'notFound' }))).toBe('Nothing found');
  });

  it('reads busy with and without a wait, and keeps busy as unfinished', () => {
    const busy = emptyAnswer({ text: 'partial', notice: 'modelUnavailable', upstreamBusy: { retryAfterSeconds: null } });
    expect(busySentence(busy)).toBe('Ask is busy right now — try again shortly.');
    expect(busySentence(emptyAnswer({ upstreamBusy: { retryAfterSeconds: 30 } }))).toBe('Ask is busy right now — try again in 30 s.');
    expect(busySentence(emptyAnswer({ upstreamBusy: { retryAfterSeconds: 0 } }))).toBe('Ask is busy right now — try again shortly.');
    expect(turnKept('q', busy)).toEqual({ question: 'q', answer: '', citedEntryIds: [], outcome: 'unfinished', language: 'en' });
  });

  it('takes the stats figure from the right field, and none without one', () => {
    const first = [entry({ id: 'F', createdAt: '2025-05-01T08:00:00.000Z' })];
    expect(statsCard(emptyAnswer({ text: 's', stats: { kind: 'aggregate', measure: 'count', topic: 't', matches: 7 } }))?.figure).toEqual({ kind: 'count', value: 7 });
    expect(statsCard(emptyAnswer({ text: 's', list: first, stats: { kind: 'aggregate', measure: 'last', topic: 't', matches: 1 } }))?.figure)
      .toEqual({ kind: 'date', iso: '2025-05-01T08:00:00.000Z' });
    expect(statsCard(emptyAnswer({ text: 's', stats: { kind: 'aggregate', measure: 'before', topic: 't', matches: 1 } }))).toBeNull();
    expect(statsCard(emptyAnswer({ text: 's', stats: { kind: 'notebookStarted', firstNote: null, notes: 0 } }))).toBeNull();
    expect(statsCard(emptyAnswer({ text: 's', isRefusal: true, stats: { kind: 'notebookTotal', notes: 3 } }))).toBeNull();
  });
});

describe('what a chat keeps', () => {
  const src = [entry({ id: 'S1' }), entry({ id: 'S2' })];
  const cases: { name: string; answer: AnswerDto; kept: object | null }[] = [
    { name: 'a consent card keeps nothing', answer: emptyAnswer({ needsConsent: true }), kept: null },
    { name: 'a first run keeps nothing', answer: emptyAnswer({ coverage: coverage({ kind: 'emptyNotebook' }) }), kept: null },
    { name: 'offline keeps its outcome', answer: emptyAnswer({ text: "You're offline", offline: true }), kept: { outcome: 'offline', answer: '' } },
    { name: 'a sign-in request is unanswered', answer: emptyAnswer({ needsAuth: true, text: 'Sign in' }), kept: { outcome: 'unanswered' } },
    { name: 'prose keeps its sources in order', answer: emptyAnswer({ text: 'Yes.', sources: src }), kept: { answer: 'Yes.', citedEntryIds: ['S1', 'S2'] } },
    { name: 'a list keeps its lead and rows', answer: emptyAnswer({ isList: true, list: src, listLead: 'Two' }), kept: { answer: 'Two', citedEntryIds: ['S1', 'S2'] } },
    {
      name: 'a refusal keeps its kind, flag and coverage',
      answer: emptyAnswer({ isRefusal: true, refusalKind: 'notFound', noQuickAnswer: true, text: 'No.', coverage: coverage({ seeAll: seeAllLink }) }),
      kept: { refusalKind: 'notFound', noQuickAnswer: true, coverage: coverage({ seeAll: seeAllLink }) },
    },
  ];
  for (const c of cases)
    it(c.name, () => {
      const kept = turnKept('q', c.answer);
      if (c.kept === null) expect(kept).toBeNull();
      else expect(kept).toMatchObject(c.kept);
    });

  it('reopens a kept turn with only what it kept, and a coverage only when it reads whole', () => {
    const good = coverage({ seeAll: seeAllLink });
    const a = restoredAnswer({ question: 'q', answer: 'No.', citedEntryIds: [], refusalKind: 'notFound', coverage: good });
    expect([a.route, a.language, a.isRefusal, a.coverage, a.counts]).toEqual(['history', 'en', true, good, null]);
    const broken: unknown[] = [
      { ...good, kind: 'guess' }, { ...good, searched: -1 }, { ...good, shown: 1.5 }, { ...good, cut: 'no' },
      { ...good, seeAll: { ...seeAllLink, scope: { ...seeAllLink.scope, terms: ['boiler'] } } },
    ];
    for (const c of broken) expect(readCoverage(c)).toBeNull();
  });
});

describe('a reopened chat shows what was shown', () => {
  const rows = [entry({ id: 'R1', createdAt: '2026-03-02T09:00:00.000Z' }), entry({ id: 'R2' })];
  const NO_SIGN_IN: CardFacts = { ...SIGNED_OUT, noSignIn: true };
  const cases: { name: string; answer: AnswerDto; facts?: CardFacts }[] = [
    {
      name: 'a list shows its lead over its rows, never the annotated text the model reads',
      answer: emptyAnswer({
        isList: true, list: rows, listLead: 'You have 2 things today.', coverage: coverage(),
        text: '• remind me to call mom in 2 minutes (= Thu, Dec 31, 2026) — due today at 11:05 AM\n• text — noted Jan 1',
      }),
    },
    { name: 'a count keeps its figure', answer: emptyAnswer({ text: 'You have 1,204 notes.', stats: { kind: 'notebookTotal', notes: 1204 } }) },
    {
      name: 'a counted topic keeps its figure and rows',
      answer: emptyAnswer({
        text: '2 notes about tea.', isList: true, list: rows, listLead: '2 notes about tea.',
        stats: { kind: 'aggregate', measure: 'count', topic: 'tea', matches: 2 },
      }),
    },
    {
      name: 'a last-time answer keeps the date of its first row',
      answer: emptyAnswer({ text: 'Last on Mar 2.', isList: true, list: rows, listLead: 'Last on Mar 2.', stats: { kind: 'aggregate', measure: 'last', topic: 'tea', matches: 2 } }),
    },
    { name: 'the categories keep their rows', answer: emptyAnswer({ text: 'Two categories.', stats: { kind: 'notebookCategories', categories: [{ name: 'Home', notes: 3 }, { name: 'Work', notes: 1 }] } }) },
    {
      name: 'an open question in a copy without sign-in keeps the line it was answered with and the notes it offered',
      answer: emptyAnswer({ needsAuth: true, text: 'Sign in to ask that.', possiblyRelated: rows }), facts: NO_SIGN_IN,
    },
    { name: 'a sign-in request signed out stays one', answer: emptyAnswer({ needsAuth: true, text: 'Sign in to ask that.', closest: rows.slice(1) }) },
    { name: 'a list beside sign-in keeps its rows', answer: emptyAnswer({ needsAuth: true, isList: true, list: rows, listLead: 'Two open.', text: '• a\n• b' }) },
    { name: 'prose keeps its sources', answer: emptyAnswer({ text: 'Serviced in May.', sources: rows, coverage: coverage() }) },
  ];
  for (const c of cases)
    it(c.name, () => {
      const facts = c.facts ?? SIGNED_OUT;
      const kept = turnKept('q', c.answer)!;
      const stored = JSON.stringify([{ id: 'c', title: 'q', createdAt: 'a', updatedAt: 'a', turns: [kept] }]);
      const [read] = readHistoryText(stored)[0].turns;
      expect(keptAsOutcome(read)).toBe(false);
      expect(read.answer).not.toContain('(= ');
      const ids = read.citedEntryIds;
      const again = restoredAnswer(read, rows.filter((r) => ids.includes(r.id)));
      expect(cardBranch(again, facts)).toBe(cardBranch(c.answer, facts));
      expect(announcement(again, facts)).toBe(announcement(c.answer, facts));
      expect(statsCard(again)).toEqual(statsCard(c.answer));
      expect((again.isList ? again.list : again.sources)?.map((e) => e.id)).toEqual((c.answer.isList ? c.answer.list : c.answer.sources)?.map((e) => e.id));
      const offered = (a: AnswerDto) => { const s = sourceCards(a); return s && { title: s.title, ids: s.entries.map((e) => e.id) }; };
      expect(offered(again)).toEqual(offered(c.answer));
    });

  it('a sign-in request later reads as a past one, and a turn of an earlier build reads as it did', () => {
    const kept = turnKept('q', emptyAnswer({ needsAuth: true, text: 'Sign in to ask that.' }))!;
    expect(kept.outcome).toBe('unanswered');
    expect(cardBranch(restoredAnswer(kept), SIGNED_IN)).toBe('pastSignIn');
    const earlier = readHistoryText(JSON.stringify([{ id: 'c', title: 'q', createdAt: 'a', updatedAt: 'a', turns: [
      { question: 'q', answer: '', citedEntryIds: [], outcome: 'unanswered' },
      { question: 'p', answer: 'Yes.', citedEntryIds: ['R1'] },
    ] }]))[0].turns;
    expect(earlier.map(keptAsOutcome)).toEqual([true, false]);
    expect(cardBranch(restoredAnswer(earlier[1], rows.slice(0, 1)), SIGNED_OUT)).toBe('prose');
  });

  it('drops a stored figure that is not whole', () => {
    const broken: unknown[] = [
      { kind: 'notebookTotal', notes: -1 }, { kind: 'notebookTotal', notes: '3' }, { kind: 'aggregate', measure: 'most', topic: 't', matches: 1 },
      { kind: 'notebookCategories', categories: [{ name: 'Home', notes: 1.5 }] }, { kind: 'notebookStarted', firstNote: 'soon', notes: 1 }, { kind: 'guess' },
    ];
    for (const b of broken) expect(readStats(b)).toBeNull();
    expect(readStats({ kind: 'notebookStarted', firstNote: '2025-01-02T00:00:00.000Z', notes: 4 })).toEqual({ kind: 'notebookStarted', firstNote: '2025-01-02T00:00:00.000Z', notes: 4 });
  });
});

describe('source cards and the announcement', () => {
  it('titles the notes by what they are', () => {
    const notes = [entry({ id: 'A' })];
    expect(sourceCards(emptyAnswer({ sources: [...notes, entry({ id: 'B' })] }))?.title).toBe('From 2 notes');
    expect(sourceCards(emptyAnswer({ sources: notes }))?.title).toBe('From 1 note');
    expect(sourceCards(emptyAnswer({ isRefusal: true, closest: notes }))?.title).toBe('Closest notes — maybe one of these?');
    expect(sourceCards(emptyAnswer({ closest: notes }))?.title).toBe('From your notes');
    expect(sourceCards(emptyAnswer({ needsConsent: true, possiblyRelated: notes }))?.title).toBe('From your notes');
    expect(sourceCards(emptyAnswer({ possiblyRelated: notes }))?.title).toBe('Possibly related — worth a look?');
    expect(sourceCards(emptyAnswer())).toBeNull();
  });

  it('announces one message: the body, each quote, then the coverage line', () => {
    const a = emptyAnswer({
      text: 'Serviced in May.', coverage: coverage(),
      evidence: [{ index: 1, quote: 'boiler done', fact: 'serviced', entryId: 'E1' }],
    });
    expect(announcement(a, SIGNED_OUT)).toBe('Serviced in May.\n“boiler done”\nSearched 40 notes');
    expect(announcement(emptyAnswer({ needsConsent: true }), { ...SIGNED_IN, askOff: true }))
      .toBe('Written answers are off, so Ask shows the notes it found instead.');
    expect(announcement(emptyAnswer({ needsAuth: true, text: 'Sign in' }), SIGNED_IN)).toBe('No answer');
    expect(announcement(emptyAnswer({ coverage: coverage({ kind: 'emptyNotebook', line: '' }) }), SIGNED_OUT)).toBe('No notes yet');
  });
});

describe('counting', () => {
  const counts = { pool: 40, corpus: 900, evidenceLines: 2, evidenceVerified: 1, clipped: true, answeredRoute: 'semantic' };
  it('counts a settled answer once, by its route, outcome and coverage', () => {
    const cells = answerCells(emptyAnswer({ text: 'Yes.', coverage: coverage({ kind: 'keywordsOnly' }), counts }));
    expect(cells.map((c) => `${c.metric}=${c.bucket}`)).toEqual([
      'ask_route=semantic', 'ask_outcome=answered', 'ask_clipped=hit', 'ask_coverage_corpus=searched_501_2000',
      'ask_coverage_pool=searched_11_40', 'ask_evidence_lines=searched', 'ask_evidence_lines=searched', 'ask_evidence_verified=searched',
    ]);
    expect(answerCells(emptyAnswer({ text: 'Yes.' }))).toEqual([]);
  });

  it('buckets routes and outcomes', () => {
    const routes: [string, string | null][] = [
      ['openItems', 'open_items'], ['notebook', 'summary'], ['reminders', 'due'], ['topicDone', 'completed'],
      ['dateToday', 'briefing'], ['typedCommand', null], ['toString', null],
    ];
    for (const [route, bucket] of routes) expect(askRouteBucket(route)).toBe(bucket);
    const outcome = (a: Partial<AnswerDto>) =>
      answerCells(emptyAnswer({ ...a, counts: { ...counts, clipped: false, answeredRoute: null } })).find((c) => c.metric === 'ask_outcome')?.bucket ?? null;
    expect(outcome({ upstreamBusy: { retryAfterSeconds: 3 }, text: 'x' })).toBe('error');
    expect(outcome({ needsAuth: true, text: 'x' })).toBeNull();
    expect(outcome({ offline: true, text: 'x' })).toBe('offline');
    expect(outcome({ isRefusal: true, text: 'x' })).toBe('nothing_found');
    expect(outcome({ clarify: 'Which one?' })).toBe('answered');
  });

  it('counts a refused question by its kind', () => {
    expect(askFailedCell({ kind: 'askEnded', message: '' })).toBeNull();
    expect(askFailedCell({ kind: 'network', message: '' })?.bucket).toBe('offline');
    expect(askFailedCell({ kind: 'storage', message: '' })?.bucket).toBe('error');
  });
});
