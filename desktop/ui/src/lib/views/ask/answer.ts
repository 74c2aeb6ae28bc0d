// How one settled answer is drawn, announced and kept. Everything here is a
// pure reading of the answer record and of the few facts of the moment the
// caller passes in (who is signed in, whether written answers are off), so
// the card, the live region and the history always agree.
import type { AnswerDto, BridgeEntry, CoverageDto, CoverageKind, EntryKind, StatsDto } from '../../bridge/records';
import { LANGUAGES, type Lang } from '../../copy';
import { ask, askHost, cardTitle } from '../../copy/lines';
import { DISCLOSURE_TITLE } from '../../aiDisclosure';
import { isRecord } from '../../pageStorage/stored-json';
import EMPTY_ANSWER from './emptyAnswer.json';

export const WRITTEN_ANSWERS_OFF = 'Written answers are off, so Ask shows the notes it found instead.';
/** A question only the service answers, in a copy that offers no way to sign in: what Ask does here instead. */
export const NO_SIGN_IN_HERE =
  "This copy can't sign in, so Ask answers only what it reads straight from your notes — what's due, open, overdue or done — and not questions in your own words, which Quorvane's service answers for a signed-in account.";

export type NoAnswerOutcome = 'offline' | 'unfinished' | 'unanswered';
const OUTCOMES: readonly NoAnswerOutcome[] = ['offline', 'unfinished', 'unanswered'];

/** What a conversation keeps of one turn: ids only, so a reopened chat shows the notes as they are now. */
export interface KeptTurn {
  question: string;
  answer: string;
  citedEntryIds: string[];
  language?: string;
  refusalKind?: 'notFound' | 'notAboutNotes';
  noQuickAnswer?: boolean;
  outcome?: string;
  coverage?: CoverageDto;
  /** The ids are the rows of a list the card drew, under `answer` as its lead. */
  list?: true;
  /** The number behind the answer, drawn as its figure. */
  stats?: StatsDto;
  /**
   * The answer asked to sign in. A request with nothing beside it is also
   * kept as "unanswered" (what builds that know no more show), and reopens
   * as the request it was.
   */
  needsAuth?: true;
}

/** The facts of the moment a card depends on besides its answer. */
export interface CardFacts {
  signedIn: boolean;
  /** The turn's answer asked to sign in and the account read after it has not settled yet. */
  settling: boolean;
  /** Written answers are switched off in Privacy. */
  askOff: boolean;
  /** This copy offers no way to sign in: no sign-in request can be followed here. */
  noSignIn?: boolean;
}

export function askLanguage(code: string | null | undefined): Lang {
  return (LANGUAGES as readonly string[]).includes(code ?? '') ? (code as Lang) : 'en';
}

const blank = (s: string | null | undefined) => (s ?? '').trim() === '';

export const isFirstRun = (a: AnswerDto) => a.coverage?.kind === 'emptyNotebook';
export const hasListRows = (a: AnswerDto) => a.isList && (a.list?.length ?? 0) > 0;

export function refusalLabel(a: AnswerDto): string {
  const lang = askLanguage(a.language);
  if (a.refusalKind === 'notAboutNotes') return cardTitle('notesOnly', lang);
  if (a.noQuickAnswer) return cardTitle('noQuickAnswer', lang);
  return cardTitle('nothingFound', lang);
}

/** A sign-in request that still carries a real answer (a list, or a finished topic). */
export function signInBeside(a: AnswerDto): boolean {
  if (!a.needsAuth) return false;
  return a.isList || (a.route === 'topicDone' && !a.isRefusal && !blank(a.text));
}

/** A sign-in request from before the current session: it reads as a no-answer line. */
export function pastSignInCard(a: AnswerDto, f: Pick<CardFacts, 'signedIn' | 'settling'>): boolean {
  return f.signedIn && a.needsAuth && !signInBeside(a) && !f.settling;
}

export function signInPrompt(a: AnswerDto): string {
  return blank(a.text) ? ask('signInPrompt', askLanguage(a.language)) : a.text;
}

export function busySentence(a: AnswerDto): string {
  const seconds = a.upstreamBusy?.retryAfterSeconds ?? null;
  const lang = askLanguage(a.language);
  return seconds !== null && seconds > 0 ? ask('busySeconds', lang, { args: { seconds } }) : ask('busy', lang);
}

export function coverageLine(a: AnswerDto): string | null {
  if (isFirstRun(a) || !a.coverage || blank(a.coverage.line)) return null;
  return a.coverage.line;
}

export function seeAll(a: AnswerDto): CoverageDto['seeAll'] {
  if (isFirstRun(a)) return null;
  const link = a.coverage?.seeAll ?? null;
  return link && !blank(link.label) ? link : null;
}

export function saveOffer(a: AnswerDto): AnswerDto['saveAsReminder'] {
  return a.saveAsReminder && !blank(a.saveAsReminder.text) ? a.saveAsReminder : null;
}

export interface SaveLines { pill: string; pillLabel: string; saved: string; undoLabel: string }

const SAVE_IDS: Record<EntryKind, [string, string, string, string]> = {
  reminder: ['savePillReminder', 'savePillLabelReminder', 'savedReminder', 'undoSaveReminder'],
  todo: ['savePillTodo', 'savePillLabelTodo', 'savedTodo', 'undoSaveTodo'],
  note: ['savePillNote', 'savePillLabelNote', 'savedNote', 'undoSaveNote'],
};

export function saveLines(kind: EntryKind, text: string, lang: string = 'en'): SaveLines {
  const [pill, label, saved, undo] = SAVE_IDS[kind];
  const l = askLanguage(lang);
  return { pill: ask(pill, l), pillLabel: ask(label, l, { args: { text } }), saved: ask(saved, l), undoLabel: ask(undo, l) };
}

/** A turn that is a real exchange enters the conversation sent back with the next question. */
export function isRealExchange(a: AnswerDto): boolean {
  if (a.needsAuth && !signInBeside(a)) return false;
  if (a.needsConsent || a.upstreamBusy || a.offline || a.notice !== null) return false;
  return !blank(a.text) || !blank(a.listLead);
}

export function noAnswerOutcome(a: AnswerDto): NoAnswerOutcome | null {
  if (a.needsConsent || isFirstRun(a) || isRealExchange(a)) return null;
  if (a.offline) return 'offline';
  if (a.upstreamBusy || a.notice === 'modelUnavailable') return 'unfinished';
  return 'unanswered';
}

export function keptOutcome(value: unknown): NoAnswerOutcome {
  return OUTCOMES.includes(value as NoAnswerOutcome) ? (value as NoAnswerOutcome) : 'unanswered';
}

export function noAnswerLine(outcome: unknown, lang: string = 'en'): string {
  const l = askLanguage(lang);
  switch (keptOutcome(outcome)) {
    case 'offline': return askHost('noAnswerOffline', l);
    case 'unfinished': return askHost('noAnswerUnfinished', l);
    default: return askHost('noAnswer', l);
  }
}

export function noAnswerTurn(question: string, outcome: NoAnswerOutcome, language?: string): KeptTurn {
  const kept: KeptTurn = { question, answer: '', citedEntryIds: [], outcome };
  if (language) kept.language = language;
  return kept;
}

/** What the history keeps of a settled answer, or null when it keeps nothing (a consent card, a first run). */
export function turnKept(question: string, a: AnswerDto): KeptTurn | null {
  const outcome = noAnswerOutcome(a);
  if (outcome !== null) {
    const kept = noAnswerTurn(question, outcome, a.language);
    if (a.needsAuth && outcome === 'unanswered') {
      kept.needsAuth = true;
      kept.answer = a.text;
      kept.citedEntryIds = (sourceCards(a)?.entries ?? []).map((e) => e.id);
    }
    return kept;
  }
  if (!isRealExchange(a)) return null;
  // A list's text is its rows as the model reads them (dates annotated for
  // its eyes); the card shows the lead over the rows, and that is kept.
  const rows = a.sources.length === 0 && hasListRows(a);
  const ids = (rows ? a.list! : a.sources).map((e) => e.id);
  const shown = rows || blank(a.text) ? a.listLead ?? '' : a.text;
  const kept: KeptTurn = { question, answer: shown, citedEntryIds: ids, language: a.language };
  if (rows) kept.list = true;
  if (a.needsAuth) kept.needsAuth = true;
  if (a.refusalKind) kept.refusalKind = a.refusalKind;
  if (a.noQuickAnswer) kept.noQuickAnswer = true;
  if (a.coverage) kept.coverage = a.coverage;
  if (a.stats) kept.stats = a.stats;
  return kept;
}

/** A kept turn that reopens as its no-answer line rather than as an answer. */
export const keptAsOutcome = (k: KeptTurn) => k.outcome !== undefined && k.needsAuth !== true;

export function wordlessLine(a: AnswerDto): string {
  return noAnswerLine(noAnswerOutcome(a) ?? 'unanswered', a.language);
}

/** A plain answer with no words, no list lead and no excerpts. */
export const isWordless = (a: AnswerDto) => blank(a.text) && blank(a.listLead) && a.evidence.length === 0;

const COVERAGE_KINDS: readonly CoverageKind[] = [
  'searched', 'matches', 'categoryScoped', 'windowedRecap', 'topicRecap', 'emptyNotebook', 'matchedRegionOnly', 'keywordsOnly',
];
const count = (v: unknown) => typeof v === 'number' && Number.isInteger(v) && v >= 0;
const textOrNone = (v: unknown) => v === null || v === undefined || typeof v === 'string';

/** A stored coverage record, or null when any part of it is not what the card can draw. */
export function readCoverage(v: unknown): CoverageDto | null {
  if (!isRecord(v)) return null;
  if (!COVERAGE_KINDS.includes(v.kind as CoverageKind)) return null;
  if (!count(v.searched) || !count(v.relevant) || !count(v.shown)) return null;
  if (typeof v.cut !== 'boolean' || typeof v.line !== 'string') return null;
  let link: CoverageDto['seeAll'] = null;
  if (v.seeAll !== null && v.seeAll !== undefined) {
    const s = v.seeAll;
    if (!isRecord(s) || !count(s.total) || typeof s.label !== 'string' || !isRecord(s.scope)) return null;
    const sc = s.scope;
    if (typeof sc.terms !== 'string' || typeof sc.language !== 'string' || typeof sc.modelVersion !== 'string') return null;
    if (!textOrNone(sc.railQuery) || !textOrNone(sc.categoryId)) return null;
    link = {
      total: s.total as number, label: s.label,
      scope: {
        terms: sc.terms, language: sc.language, railQuery: (sc.railQuery as string | null) ?? null,
        modelVersion: sc.modelVersion, categoryId: (sc.categoryId as string | null) ?? null,
      },
    };
  }
  return {
    kind: v.kind as CoverageKind, searched: v.searched as number, relevant: v.relevant as number, shown: v.shown as number,
    cut: v.cut, line: v.line, seeAll: link,
  };
}

/** An answer with every key at its empty value, `over` laid on top. */
export function emptyAnswer(over: Partial<AnswerDto> = {}): AnswerDto {
  return { ...structuredClone(EMPTY_ANSWER as AnswerDto), ...over };
}

const wholeCount = (v: unknown): v is number => count(v);
const AGGREGATE_MEASURES = ['count', 'last', 'first', 'before', 'after'] as const;

/** A stored stats record, or null when any part of it is not what the card can draw. */
export function readStats(v: unknown): StatsDto | null {
  if (!isRecord(v)) return null;
  switch (v.kind) {
    case 'notebookTotal':
      return wholeCount(v.notes) ? { kind: 'notebookTotal', notes: v.notes } : null;
    case 'notebookStarted':
      if (!wholeCount(v.notes) || !(v.firstNote === null || (typeof v.firstNote === 'string' && !Number.isNaN(Date.parse(v.firstNote))))) return null;
      return { kind: 'notebookStarted', firstNote: v.firstNote, notes: v.notes };
    case 'notebookCategories': {
      if (!Array.isArray(v.categories)) return null;
      const rows = v.categories.filter((c): c is { name: string; notes: number } => isRecord(c) && typeof c.name === 'string' && wholeCount(c.notes));
      return rows.length === v.categories.length ? { kind: 'notebookCategories', categories: rows.map((c) => ({ name: c.name, notes: c.notes })) } : null;
    }
    case 'aggregate': {
      const measure = AGGREGATE_MEASURES.find((m) => m === v.measure);
      if (!measure || typeof v.topic !== 'string' || !wholeCount(v.matches)) return null;
      return { kind: 'aggregate', measure, topic: v.topic, matches: v.matches };
    }
    default:
      return null;
  }
}

/**
 * A reopened turn: only what the history kept, so nothing is claimed that
 * cannot be shown. `notes` are the kept ids as read now: the rows of a kept
 * list, the notes a sign-in request offered, else the cited sources.
 */
export function restoredAnswer(kept: KeptTurn, notes: BridgeEntry[] = []): AnswerDto {
  const list = kept.list === true;
  const offered = !list && kept.needsAuth === true;
  return emptyAnswer({
    text: kept.answer,
    sources: list || offered ? [] : notes,
    possiblyRelated: offered ? notes : [],
    isList: list,
    list: list ? notes : null,
    listLead: list ? kept.answer : null,
    stats: readStats(kept.stats),
    needsAuth: kept.needsAuth === true,
    refusalKind: kept.refusalKind ?? null,
    isRefusal: kept.refusalKind !== undefined,
    noQuickAnswer: kept.noQuickAnswer === true,
    coverage: readCoverage(kept.coverage),
    language: askLanguage(kept.language),
    route: 'history',
  });
}

export type StatsFigure = { kind: 'count'; value: number } | { kind: 'date'; iso: string };
export interface StatsCard { figure: StatsFigure | null; rows: { name: string; notes: number }[] | null; caption: string }

function statsOf(stats: StatsDto, a: AnswerDto): Omit<StatsCard, 'caption'> | null {
  switch (stats.kind) {
    case 'notebookTotal': return { figure: { kind: 'count', value: stats.notes }, rows: null };
    case 'notebookStarted': return stats.firstNote ? { figure: { kind: 'date', iso: stats.firstNote }, rows: null } : null;
    case 'notebookCategories': return stats.categories.length ? { figure: null, rows: stats.categories } : null;
    case 'aggregate':
      if (stats.measure === 'count') return { figure: { kind: 'count', value: stats.matches }, rows: null };
      if (stats.measure === 'last' || stats.measure === 'first') {
        const first = a.list?.[0];
        return first ? { figure: { kind: 'date', iso: first.createdAt }, rows: null } : null;
      }
      return null;
  }
}

/** The figure of a notebook-level or aggregate answer; only over a real answer. */
export function statsCard(a: AnswerDto): StatsCard | null {
  if (!a.stats || isFirstRun(a) || a.isRefusal || a.needsAuth || a.needsConsent || a.upstreamBusy) return null;
  const card = statsOf(a.stats, a);
  return card ? { ...card, caption: a.text } : null;
}

export type CardBranch =
  | 'pastSignIn' | 'signIn' | 'consent' | 'stats' | 'list' | 'busy' | 'firstRun' | 'refusal' | 'wordless' | 'prose';

/** The body of the card: the first branch that applies, in this order. */
export function cardBranch(a: AnswerDto, f: Pick<CardFacts, 'signedIn' | 'settling'>): CardBranch {
  if (pastSignInCard(a, f)) return 'pastSignIn';
  if (a.needsAuth && !signInBeside(a)) return 'signIn';
  if (a.needsConsent) return 'consent';
  if (statsCard(a)) return 'stats';
  if (hasListRows(a)) return 'list';
  if (a.upstreamBusy) return 'busy';
  if (isFirstRun(a)) return 'firstRun';
  if (a.isRefusal) return 'refusal';
  if (isWordless(a)) return 'wordless';
  return 'prose';
}

export function firstRunTitle(a: AnswerDto): string {
  return coverageLineOf(a) ?? ask('noNotesYet', askLanguage(a.language));
}

function coverageLineOf(a: AnswerDto): string | null {
  return a.coverage && !blank(a.coverage.line) ? a.coverage.line : null;
}

export interface SourceCards { title: string; entries: BridgeEntry[]; kind: 'sources' | 'closest' | 'related' }

export function sourceCards(a: AnswerDto): SourceCards | null {
  const lang = askLanguage(a.language);
  if (a.sources.length > 0)
    return { title: ask('sourcesHeader', lang, { count: a.sources.length }), entries: a.sources, kind: 'sources' };
  if (a.closest.length > 0)
    return { title: a.isRefusal ? cardTitle('closestNotes', lang) : ask('fromYourNotes', lang), entries: a.closest, kind: 'closest' };
  if (a.possiblyRelated.length > 0) {
    const stub = a.needsAuth || a.needsConsent;
    return { title: stub ? ask('fromYourNotes', lang) : cardTitle('possiblyRelated', lang), entries: a.possiblyRelated, kind: 'related' };
  }
  return null;
}

export const curly = (quote: string) => `“${quote}”`;

/** The one message of the live region for a settled answer. */
export function announcement(a: AnswerDto, f: CardFacts): string {
  const lines: string[] = [];
  const branch = cardBranch(a, f);
  if (branch === 'pastSignIn') lines.push(askHost('noAnswer', askLanguage(a.language)));
  else if (branch === 'signIn') lines.push(f.noSignIn ? NO_SIGN_IN_HERE : signInPrompt(a));
  else if (a.needsConsent) lines.push(f.askOff ? WRITTEN_ANSWERS_OFF : DISCLOSURE_TITLE);
  else if (hasListRows(a)) lines.push(blank(a.listLead) ? a.text : a.listLead!);
  else if (a.upstreamBusy) lines.push(busySentence(a));
  else if (isFirstRun(a)) lines.push(firstRunTitle(a));
  else if (a.isRefusal || statsCard(a)) lines.push(a.text);
  else lines.push(isWordless(a) ? wordlessLine(a) : a.text);
  for (const e of a.evidence) lines.push(curly(e.quote));
  lines.push(coverageLine(a) ?? '');
  return lines.filter((l) => !blank(l)).join('\n');
}

export interface AnswerRun { text: string; unverified: boolean }

/** UTF-16 offset of every grapheme boundary, 0 and the length included. */
export function graphemeBoundaries(text: string): number[] {
  const out: number[] = [];
  if (typeof Intl !== 'undefined' && 'Segmenter' in Intl) {
    for (const seg of new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text)) out.push(seg.index);
  } else {
    for (let i = 0; i < text.length; i++) out.push(i);
  }
  out.push(text.length);
  return out;
}

/**
 * The prose cut into plain and unverified runs. Spans are grapheme offsets;
 * one that is empty or reaches past the text is dropped, never clamped, since
 * a clamped span would underline words the check never looked at.
 */
export function answerParts(text: string, spans: readonly { start: number; end: number }[]): AnswerRun[] {
  const bounds = graphemeBoundaries(text);
  const graphemes = bounds.length - 1;
  const ranges = spans
    .filter((s) => Number.isInteger(s.start) && Number.isInteger(s.end) && s.start >= 0 && s.start < s.end && s.end <= graphemes)
    .map((s) => [bounds[s.start], bounds[s.end]] as [number, number])
    .sort((x, y) => x[0] - y[0]);
  const merged: [number, number][] = [];
  for (const r of ranges) {
    const last = merged[merged.length - 1];
    if (last && r[0] <= last[1]) last[1] = Math.max(last[1], r[1]);
    else merged.push([...r]);
  }
  const runs: AnswerRun[] = [];
  let at = 0;
  for (const [s, e] of merged) {
    if (s > at) runs.push({ text: text.slice(at, s), unverified: false });
    runs.push({ text: text.slice(s, e), unverified: true });
    at = e;
  }
  if (at < text.length || runs.length === 0) runs.push({ text: text.slice(at), unverified: false });
  return runs;
}
