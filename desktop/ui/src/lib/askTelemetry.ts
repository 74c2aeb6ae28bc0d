// The usage cells of Ask: what one settled answer or one refused question
// counts. Cells carry bands and route names only, never question text.
import type { AnswerDto, CoverageKind } from './bridge/records';
import { toFailure } from './bridge/failure';
import {
  askClipped, askCoverageCorpus, askCoveragePool, askEvidenceLines, askEvidenceVerified, askOutcome, askRoute,
  type Cell, type EvidenceRoute,
} from './telemetry';
import { hasListRows } from './views/ask/answer';

const ROUTE_BUCKETS: Record<string, string> = {
  semantic: 'semantic', openItems: 'open_items', summary: 'summary', recentNotes: 'summary', aggregate: 'summary',
  notebook: 'summary', due: 'due', reminders: 'due', completed: 'completed', topicDone: 'completed', category: 'category',
  briefing: 'briefing', dateToday: 'briefing',
};

/** The route's counting bucket; a typed command (any other route) counts none. */
export function askRouteBucket(route: string | null): string | null {
  return route !== null && Object.hasOwn(ROUTE_BUCKETS, route) ? ROUTE_BUCKETS[route] : null;
}

const COVERAGE_ROUTES: Record<CoverageKind, EvidenceRoute> = {
  searched: 'searched', matches: 'matches', categoryScoped: 'category_scoped', windowedRecap: 'windowed_recap',
  topicRecap: 'topic_recap', emptyNotebook: 'empty_notebook', matchedRegionOnly: 'searched', keywordsOnly: 'searched',
};

function outcomeOf(a: AnswerDto): Parameters<typeof askOutcome>[0] | null {
  if (hasListRows(a)) return 'answered';
  if (a.upstreamBusy || a.notice === 'modelUnavailable') return 'error';
  if (a.needsAuth || (a.text.trim() === '' && !a.clarify)) return null;
  if (a.offline) return 'offline';
  if (a.isRefusal) return 'nothing_found';
  return 'answered';
}

/** The cells of one settled answer; none for a stub without counts. */
export function answerCells(a: AnswerDto): Cell[] {
  const counts = a.counts;
  if (!counts) return [];
  const cells: Cell[] = [];
  const bucket = askRouteBucket(counts.answeredRoute);
  if (bucket !== null) cells.push(askRoute(bucket));
  const outcome = outcomeOf(a);
  if (outcome !== null) cells.push(askOutcome(outcome));
  if (counts.clipped) cells.push(askClipped());
  if (a.coverage) {
    const route = COVERAGE_ROUTES[a.coverage.kind];
    if (route) {
      cells.push(askCoverageCorpus(route, counts.corpus), askCoveragePool(route, counts.pool));
      for (let i = 0; i < counts.evidenceLines; i++) cells.push(askEvidenceLines(route));
      for (let i = 0; i < counts.evidenceVerified; i++) cells.push(askEvidenceVerified(route));
    }
  }
  return cells;
}

/** What a refused question counts: nothing when the native side ended it. */
export function askFailedCell(failure: unknown): Cell | null {
  const kind = toFailure(failure).kind;
  if (kind === 'askEnded') return null;
  return askOutcome(kind === 'offline' || kind === 'network' ? 'offline' : 'error');
}
