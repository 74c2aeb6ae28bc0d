// What a model download's failure says, for every model the page downloads.
// The native transfer keeps what it can: a connection that stopped leaves
// the part on disk to resume, bytes that broke the pin are thrown away, and
// a 4xx answer is not worth retrying.
import { downloadFailureKind, failureFromText, failureLine, toFailure, type BridgeFailure } from '../bridge/failure';

export const STOPPED_LINE = 'Download stopped. Check your connection and try again.';
export const DOWNLOAD_FAILED = 'the download failed';
export const DAMAGED_LINE = 'The download was damaged, so it was thrown away. Try again.';
export const NO_ROOM_LINE = "Couldn't save the model. Check there's free space and try again.";
export const PLAIN_DOWNLOAD_LINE = "That didn't work. Try again.";
const BUSY_LINE = 'Another download is running. Try again once it finishes.';

/** {kind, message} of a rejection, or of an event's "kind: message" text. */
export function failureParts(from: unknown): BridgeFailure {
  if (typeof from === 'string') {
    const colon = from.indexOf(':');
    if (colon <= 0) return failureFromText(from);
    return { kind: from.slice(0, colon).trim(), message: from.slice(colon + 1).trim() };
  }
  return toFailure(from);
}

/** The file was thrown away: nothing is left to resume. */
export const isDamaged = (f: BridgeFailure) => downloadFailureKind(f) === 'checksum';
/** The server refused the file; trying again at once will not help. */
export const isRefused = (f: BridgeFailure) => downloadFailureKind(f) === 'refused';
/** The connection stopped and the retries ran out: the part on disk resumes. */
export const isStopped = (f: BridgeFailure) => downloadFailureKind(f) === 'resumable';

/**
 * A download's failure in the page's own words, for a place with no row that
 * says a stop itself: the native text, which names the address and the
 * transfer library's reason, is for the log only.
 */
export function downloadFailureWords(f: BridgeFailure): string {
  if (f.kind === 'busy') return BUSY_LINE;
  if (f.kind === 'network') {
    if (isDamaged(f)) return DAMAGED_LINE;
    return isRefused(f) ? PLAIN_DOWNLOAD_LINE : STOPPED_LINE;
  }
  if (f.kind === 'path' || f.kind === 'storage') return NO_ROOM_LINE;
  return PLAIN_DOWNLOAD_LINE;
}

/** The red line of a failure that is not a stop. */
export function downloadFailureLine(f: BridgeFailure): string {
  return f.kind === 'busy' ? BUSY_LINE : failureLine(f, DOWNLOAD_FAILED);
}

function figures(part: number, total: number): { got: string; of: string; unit: string } {
  if (total >= 1_000_000_000) return { got: (part / 1e9).toFixed(2), of: (total / 1e9).toFixed(2), unit: 'GB' };
  const digits = total >= 100_000_000 ? 0 : 1;
  return { got: (part / 1e6).toFixed(digits), of: (total / 1e6).toFixed(digits), unit: 'MB' };
}

/** "Resume download · 412 of 669 MB": the unit and decimals follow the total. */
export function resumeLabel(part: number, total: number): string {
  const f = figures(part, total);
  return `Resume download · ${f.got} of ${f.of} ${f.unit}`;
}
