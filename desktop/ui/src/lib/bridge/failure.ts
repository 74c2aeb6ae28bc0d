// The failure object every rejected command carries, and the page's rules
// for turning one into a line a person reads.
import { t } from '../copy';
import { askLine, englishOnIOS } from '../copy/lines';

export interface BridgeFailure {
  kind: string;
  message: string;
  limit?: number;
}

/** Whether `value` is the native side's failure object. */
export function isFailure(value: unknown): value is BridgeFailure {
  return (
    typeof value === 'object' && value !== null &&
    typeof (value as { kind?: unknown }).kind === 'string' &&
    typeof (value as { message?: unknown }).message === 'string'
  );
}

/**
 * Whatever a rejection carried, as a failure object. A value that is not one
 * (a thrown Error, a string, undefined) keeps its text, never
 * "[object Object]".
 */
export function toFailure(value: unknown): BridgeFailure {
  if (isFailure(value)) {
    const out: BridgeFailure = { kind: value.kind, message: value.message };
    if (typeof value.limit === 'number') out.limit = value.limit;
    return out;
  }
  return { kind: 'unknown', message: textOf(value) };
}

/** The text of any thrown value, never "[object Object]". */
export function textOf(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.message || value.name;
  if (typeof value === 'object' && value !== null) {
    const message = (value as { message?: unknown }).message;
    if (typeof message === 'string') return message;
    try {
      const json = JSON.stringify(value);
      if (json && json !== '{}') return json;
    } catch {
      /* a cycle: fall through */
    }
    return 'Something went wrong.';
  }
  if (value === undefined || value === null) return 'Something went wrong.';
  return String(value);
}

/**
 * An event payload that reports a failure as text: "kind: message". Text
 * without a kind prefix is an unknown failure with that message.
 */
export function failureFromText(text: string): BridgeFailure {
  const m = /^([a-z][A-Za-z]*): ([\s\S]*)$/.exec(text);
  return m ? { kind: m[1], message: m[2] } : { kind: 'unknown', message: text };
}

export const SYNC_CLOSED_LINE = "Sync isn't available right now — try again later.";

/**
 * The line shown for a failure. `fallback` is the place's own line for
 * "that didn't work", used for "busy", whose message is never shown.
 */
export function failureLine(value: unknown, fallback: string, lang?: string): string {
  const f = toFailure(value);
  switch (f.kind) {
    case 'busy':
      return fallback;
    case 'offline':
      return capitalise(askLine('connectionFailed', lang));
    case 'sessionNotRenewed':
      return capitalise(englishOnIOS('sessionNotRenewed', lang));
    case 'syncClosed':
      return t(SYNC_CLOSED_LINE, {}, lang);
    default:
      return f.message || fallback;
  }
}

/** What the diagnostics log keeps of a failure: its kind, never its message. */
export function failureLogName(value: unknown): string {
  return `bridge:${toFailure(value).kind}`;
}

/** How a model download's "network" failure reads (checksum, refusal, or resumable). */
export function downloadFailureKind(f: BridgeFailure): 'checksum' | 'refused' | 'resumable' | 'other' {
  if (f.kind !== 'network') return 'other';
  if (f.message.includes('does not match the pin') || f.message.includes('is longer than the pin')) return 'checksum';
  if (/http status: 4\d\d/.test(f.message)) return 'refused';
  return 'resumable';
}

function capitalise(s: string): string {
  return s.length ? s[0].toLocaleUpperCase() + s.slice(1) : s;
}

