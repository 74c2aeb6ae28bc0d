// What the dictation pill says: the working lines, the outcome of a finished
// take by how its words were delivered, and the line of every failure.
import { isFailure } from '../bridge/failure';
import type { KeyMode } from '../pageStorage/settings-document';
import { voiceFailure } from '../voiceWords';

export const SHORT_MS = 1500;
export const READ_MS = 3000;
export const LONG_READ_MS = 6000;
export const OWN_APP_WAIT_MS = 1000;
const LONG_LINE = 60;

export type Tone = 'done' | 'notice' | 'problem';

export interface Outcome {
  line: string;
  tone: Tone;
  /** How long it shows before the pill moves on. */
  ms: number;
  /** It says something the person must read: an older take's outcome waits its turn. */
  read: boolean;
  offer?: 'accessibility';
}

/** A "dictation://state" payload as the pill reads it; every member but `take` and `state` may be missing. */
export interface StateEvent {
  take: number;
  state: string;
  delivery?: { kind: string; reason?: string };
  text?: string;
  kept?: boolean;
  kind?: string;
  message?: string;
}

export const TERMINAL = new Set(['done', 'error', 'cancelled']);

export const MISSED_KEPT = "Couldn't type it, so it's in Dictation history";
export const NOT_KEPT = "Couldn't save what you said to Dictation history, so it wasn't kept.";

/** The line of a working face: a pipeline state, or the pill's own "stopping". */
export function workingLine(state: string): string {
  switch (state) {
    case 'stopping':
    case 'transcribing':
      return 'Transcribing…';
    case 'cleaning':
      return 'Cleaning up…';
    case 'delivering':
      return 'Almost done…';
    default:
      return 'Working…';
  }
}

export const LISTENING_LINE = 'Listening…';

function byLength(line: string): number {
  return line.length > LONG_LINE ? LONG_READ_MS : READ_MS;
}

function problem(line: string): Outcome {
  return { line, tone: 'problem', ms: byLength(line), read: true };
}

function doneOutcome(delivery: StateEvent['delivery']): Outcome | null {
  switch (delivery?.kind) {
    case 'inserted':
    case 'pasted':
      return { line: 'Done', tone: 'done', ms: SHORT_MS, read: false };
    case 'own_app':
      return null;
    case 'copied':
      return { line: 'Copied, paste with Ctrl+V', tone: 'notice', ms: LONG_READ_MS, read: true, offer: 'accessibility' };
    case 'refused_secure':
      return problem("Can't type here: this is a password field. Nothing was kept.");
    case 'failed':
      switch (delivery.reason) {
        case 'nothing_to_deliver':
          return { line: "Didn't catch any words.", tone: 'notice', ms: SHORT_MS, read: false };
        case 'mic_disconnected':
          return problem('Microphone disconnected — what you said is in Dictation history.');
        case 'mic_lost':
          return problem('Microphone disconnected before anything was heard. Nothing was kept.');
        default:
          return problem(MISSED_KEPT);
      }
    default: {
      const line = 'Finished. Check Dictation history for the words.';
      return { line, tone: 'notice', ms: byLength(line), read: true };
    }
  }
}

function failureLine(kind: string, message: string, atStart: boolean, heldTake: boolean): string {
  switch (kind) {
    case 'micInUse':
      if (atStart && message !== '') return message;
      break;
    case 'voiceMicOff':
      return 'Microphone access is off. Turn it on in System Settings to dictate.';
    case 'storage':
      return NOT_KEPT;
    case 'noLocalModel':
      return message.includes('downloading')
        ? "The speech model is still downloading. Try again when it's done."
        : 'Dictation needs a speech model on this computer. Download one in Settings ▸ Voice & AI.';
    case 'unsupported':
      return 'Quorvane is still starting. Try again in a moment.';
    case 'stt':
      if (message.includes('needs more free memory')) return message.replace(/^speech: /, '');
      if (message.includes('is not installed') || message.includes('no speech model'))
        return "The speech model isn't on this computer. Download it in Settings ▸ Voice & AI.";
      return "Couldn't transcribe that. Try again.";
    case 'cpuUnsupported':
      return "Dictation can't run on this computer's processor.";
    case 'voiceDropped':
      if (heldTake && message !== 'silent') return 'That was too short to catch. Hold the key while you talk.';
      return voiceFailure({ kind, message }).message;
    case 'voiceNoStorage':
      return voiceFailure({ kind, message }).message;
    case 'audio':
      if (atStart) return "Couldn't open the microphone. Check it's connected and try again.";
      if (message.includes('microphone stopped')) return "The microphone stopped. Check it's connected and try again.";
      break;
  }
  return atStart ? "Couldn't start dictation. Try again." : "Couldn't finish that dictation. Try again.";
}

/**
 * The outcome of a take's terminal event: null for "cancelled", for a state
 * that is not terminal, and for words this application's own window puts in.
 * `heldTake`: the take was started under the hold setting.
 */
export function outcomeOf(event: StateEvent, heldTake: boolean): Outcome | null {
  if (event.state === 'done') return doneOutcome(event.delivery);
  if (event.state === 'error') return problem(failureLine(event.kind ?? '', event.message ?? '', false, heldTake));
  return null;
}

/** The outcome of a refused "dictation_start". */
export function startRefusalOf(error: unknown, heldTake: boolean): Outcome {
  const kind = isFailure(error) ? error.kind : '';
  const message = isFailure(error) ? error.message : '';
  return problem(failureLine(kind, message, true, heldTake));
}

/** The outcome of words for this application that no window put in. */
export function ownAppMissed(kept: boolean): Outcome {
  return problem(kept ? MISSED_KEPT : NOT_KEPT);
}

export function keyWayLine(mode: KeyMode): string {
  return mode === 'hold' ? 'Hold it to talk, and let go to stop.' : 'Press it to start, and press it again to stop.';
}

/** Whether a terminal event says the take was delivered into this application. */
export function isOwnApp(event: StateEvent): boolean {
  return event.state === 'done' && event.delivery?.kind === 'own_app';
}
