// The page's usage-count cells: a metric and a band, never the measurement.
// The native side keeps the allow-list and the opt-out; the page only
// builds the cells it alone can see and sends them, fire-and-forget.
import { invoke } from '../bridge/client';

export interface Cell {
  metric: string;
  bucket: string;
}

/** Counts a cell; returns at once, never throws, ignores the answer. */
export function record(cell: Cell): void {
  try {
    invoke('telemetry_record', { metric: cell.metric, bucket: cell.bucket }).catch(() => {});
  } catch {
    // Counting never fails the page.
  }
}

/** Counts the first use of Ask, once per install (the native side keeps the once). */
export function recordFirstUse(feature: 'ask'): void {
  try {
    invoke('telemetry_first_use', { feature }).catch(() => {});
  } catch {
    // As above.
  }
}

// Each edge is an upper bound: a value lands in the first band whose edge
// it is below, else in the last band.
function band(value: number, edges: readonly number[], buckets: readonly string[]): string {
  for (let i = 0; i < edges.length; i++) if (value < edges[i]) return buckets[i];
  return buckets[buckets.length - 1];
}

const cell = (metric: string, bucket: string): Cell => ({ metric, bucket });

export type EvidenceRoute = 'searched' | 'matches' | 'category_scoped' | 'windowed_recap' | 'topic_recap' | 'empty_notebook';

export const browseLatency = (ms: number) =>
  cell('browse_latency', band(ms, [50, 150, 500], ['lt50', '50_150', '150_500', 'gt500']));
export const browseTap = (position: number | null) =>
  cell('browse_tap', position === null ? 'none' : band(position, [1, 5], ['1', '2_5', '6_plus']));
export const browseRefinements = (further: number) =>
  cell('browse_refinements', band(further, [1, 3], ['r0', 'r1_2', 'r3_plus']));
export const browseZeroResults = (zero: boolean) => cell('browse_zero_results', zero ? 'zero' : 'nonzero');
export const browseTapArm = (arm: 'bm25' | 'semantic' | 'both') => cell('browse_tap_arm', arm);

export const askQuestionLen = (question: string) =>
  cell('ask_question_len', band(question.split(/\s+/).filter((w) => w !== '').length, [4, 9], ['w1_3', 'w4_8', 'w9_plus']));
export const askFollowupDepth = (messages: number) =>
  cell('ask_followup_depth', band(messages, [2, 4], ['t1', 't2_3', 't4_plus']));
export const askRoute = (bucket: string) => cell('ask_route', bucket);
export const askOutcome = (outcome: 'answered' | 'offline' | 'error' | 'nothing_found') => cell('ask_outcome', outcome);
export const askRephrase60s = () => cell('ask_rephrase_60s', 'hit');
export const askClipped = () => cell('ask_clipped', 'hit');
const coverage = (route: EvidenceRoute, count: number) =>
  `${route}_${band(count, [1, 11, 41, 101, 501, 2001], ['0', '1_10', '11_40', '41_100', '101_500', '501_2000', 'gt2000'])}`;
export const askCoverageCorpus = (route: EvidenceRoute, count: number) => cell('ask_coverage_corpus', coverage(route, count));
export const askCoveragePool = (route: EvidenceRoute, count: number) => cell('ask_coverage_pool', coverage(route, count));
export const askEvidenceLines = (route: EvidenceRoute) => cell('ask_evidence_lines', route);
export const askEvidenceVerified = (route: EvidenceRoute) => cell('ask_evidence_verified', route);
export const askLatencyFirstWord = (ms: number) =>
  cell('ask_latency_first_word', band(ms, [500, 1500, 4000], ['lt500', '500_1500', '1500_4000', 'gt4000']));
export const askLatencyTotal = (seconds: number) =>
  cell('ask_latency_total', band(seconds, [1, 3, 8], ['lt1s', '1_3s', '3_8s', 'gt8s']));
export const askSeeAllTap = () => cell('ask_see_all_tap', 'hit');

export const captureKind = (kind: 'note' | 'reminder' | 'todo') => cell('capture_kind', kind);
/** The quick-capture panel is "shortcut" whatever the modality; a take in the main card is "voice". */
export const captureSource = (fromPanel: boolean, voiceInMainCard: boolean) =>
  cell('capture_source', fromPanel ? 'shortcut' : voiceInMainCard ? 'voice' : 'typed');

export const readallOffer = (surface: 'shown_button' | 'shown_card' | 'shown_consent' | 'auto') => cell('readall_offer', surface);
export const readallChoice = (choice: 'read' | 'quick' | 'dismissed') => cell('readall_choice', choice);
export const readallOutcome = (outcome: 'complete' | 'partial' | 'failed' | 'stopped' | 'insufficient') =>
  cell('readall_outcome', outcome);
export const readallCredits = (calls: number) => cell('readall_credits', band(calls, [2, 4], ['c1', 'c2_3', 'c4_10']));
export const readallNotes = (notes: number) =>
  cell('readall_notes', band(notes, [101, 301, 1001], ['n1_100', 'n101_300', 'n301_1000', 'gt1000']));
export const readallLatency = (seconds: number) => cell('readall_latency', band(seconds, [8, 15], ['lt8s', '8_15s', 'gt15s']));
