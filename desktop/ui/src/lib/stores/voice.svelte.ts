// The take store: one voice take at a time in this window. The native side
// owns the microphone, the spool row that holds the take and the
// transcription; this store orders the commands and decides which answers
// and events still belong to this window's take. Take numbers order starts
// across windows, and every hold is compared by id before it is dropped.
import { emitEvent, invoke, listen, newEntryId } from '../bridge/client';
import type { Transcript } from '../bridge/records';
import { levelOf, pushLevel } from '../overlays/waveform';
import { keptFailure, toldKey, type VoiceFailure, voiceFailure } from '../voiceWords';
import { consentAccount, prefs, voiceConsentToSend, voiceEngine } from './settings.svelte';
import { setSpokenLanguage, spokenLanguage, spokenLanguageOnWire } from './spokenLanguage.svelte';
import { AUTOMATIC, sttModels } from './sttModels.svelte';
import { installVoiceHooks } from './voiceHooks';

/** Where a take was begun: the main card, the quick-capture window; none for a spoken question. */
export type TakeSource = 'phone' | 'shortcut';
type Outcome = 'release' | 'cancelled' | 'committed';

interface TakeState {
  recording: boolean;
  transcribing: boolean;
  levels: number[];
  seconds: number;
  capped: boolean;
  device: string | null;
  error: VoiceFailure | null;
  heldId: string | null;
  question: boolean;
  route: string | null;
}

const fresh = (): TakeState => ({
  recording: false, transcribing: false, levels: [], seconds: 0, capped: false, device: null, error: null,
  heldId: null, question: false, route: null,
});

const s = $state<TakeState>(fresh());
let own = 0;
let taken = 0;
let takenKept = false;
let attached: Promise<void> | null = null;

/** This window's newest start, as the native side numbered it. */
export const ownTake = (): number => own;
/** The newest start any "voice:taken" named. */
export const newestTaken = (): number => taken;
export const newestTakenKept = (): boolean => takenKept;

/** The choices a take is sent with, as they stand now (the drain sends them too). */
export function takeChoices() {
  const model = sttModels.preferred;
  return {
    engine: voiceEngine(),
    consent: voiceConsentToSend(),
    consentAccount: consentAccount(),
    model: !model || model === AUTOMATIC ? null : model,
  };
}

/** Settle, told, cancel and close ignore their failure: a row already gone is fine. */
function quietly(p: Promise<unknown>): Promise<void> {
  return p.then(
    () => undefined,
    () => undefined,
  );
}

const settle = (id: string, outcome: Outcome) => quietly(invoke('voice_spool_settle', { id, outcome }));

function dropHold(id: string | null): void {
  if (id !== null && s.heldId === id) s.heldId = null;
}

export function askForDrain(): void {
  void quietly(emitEvent('voice:drain', null));
}

/** Another window's start, or a late answer of ours, ended the take that was recording here. */
function takenAway(kept: boolean): void {
  const question = s.question;
  const id = s.heldId;
  s.recording = false;
  s.levels = [];
  s.heldId = null;
  s.error = kept || question ? keptFailure('micStopped', { question }) : null;
  if (question && id !== null) void settle(id, 'cancelled');
}

function attach(): Promise<void> {
  attached ??= Promise.all([
    listen('voice:level', (p) => {
      if (!s.recording) return;
      s.levels = pushLevel(s.levels, levelOf(p.rms));
      s.seconds = p.seconds;
      s.capped = p.capped;
    }),
    listen('voice:error', (p) => {
      if (!s.recording) return;
      s.recording = false;
      const question = s.question;
      s.heldId = null;
      if (question) {
        s.error = keptFailure('micStopped', { question: true });
        void quietly(invoke('voice_cancel'));
      } else {
        s.error = p.kept ? keptFailure('micStopped') : { kind: 'audio', message: p.message };
        void quietly(invoke('voice_close'));
      }
      askForDrain();
    }),
    listen('voice:taken', (p) => {
      if (p.take > taken) {
        taken = p.take;
        takenKept = p.kept;
      }
      if (s.recording && s.heldId !== p.id && p.take >= own) takenAway(p.kept);
    }),
  ]).then(() => undefined);
  return attached;
}

/** Rejects, idle, when the microphone or the engine says no. */
async function start(source?: TakeSource): Promise<void> {
  s.error = null;
  s.levels = [];
  s.seconds = 0;
  s.capped = false;
  s.question = source === undefined;
  await attach();
  if (s.heldId !== null) {
    const held = s.heldId;
    s.heldId = null;
    await settle(held, 'release');
  }
  const id = newEntryId();
  const question = s.question;
  let started;
  try {
    started = await invoke('voice_start', {
      id, source: source ?? null, language: spokenLanguageOnWire(), vocabulary: prefs.voiceVocabulary, ...takeChoices(),
    });
  } catch (e) {
    s.error = voiceFailure(e, { question });
    throw e;
  }
  s.device = started.device;
  s.heldId = id;
  s.route = started.route;
  s.recording = true;
  own = started.take;
  // Starts are serialised natively, but their answers and events arrive in any order.
  if (taken > own) takenAway(takenKept);
}

/** Resolves with the transcript; `onKept` runs once the stop answered with a take. */
async function stopAndTranscribe(onKept?: () => void): Promise<Transcript> {
  s.recording = false;
  const id = s.heldId;
  const question = s.question;
  let stopped;
  try {
    stopped = await invoke('voice_stop');
  } catch (e) {
    dropHold(id);
    if (question && id !== null) void settle(id, 'cancelled');
    askForDrain();
    throw e;
  }
  s.seconds = stopped.seconds;
  s.capped = stopped.capped;
  s.transcribing = s.heldId === id;
  onKept?.();
  try {
    const transcript = await invoke('voice_transcribe', { id: stopped.id, ...takeChoices() });
    // A question's row and a blank one are gone natively; words keep the hold for the save.
    if (question || transcript.text.trim() === '') dropHold(id);
    if (s.heldId !== id) askForDrain();
    return transcript;
  } catch (e) {
    if (question) {
      dropHold(id);
      void settle(stopped.id, 'cancelled');
    }
    if (s.heldId !== id) askForDrain();
    throw e;
  } finally {
    s.transcribing = false;
  }
}

/** Ends whatever this window holds; `waits` leaves it in the spool for the drain. */
function end(waits: boolean): void {
  const recording = s.recording;
  const held = s.heldId;
  s.recording = false;
  s.transcribing = false;
  s.levels = [];
  if (recording) {
    s.heldId = null;
    // The take is in the spool once the close has answered: a drain asked for
    // sooner can look before it is there and leave it for the next drain.
    void quietly(invoke(waits ? 'voice_close' : 'voice_cancel')).then(askForDrain);
    return;
  } else if (held !== null) {
    s.heldId = null;
    void settle(held, waits ? 'release' : 'cancelled');
  } else return;
  askForDrain();
}

/** The person threw the take away. Never rejects. */
function cancel(): void {
  end(false);
}

/** The card went away and nothing was thrown away; a spoken question is cancelled. Never rejects. */
function close(): void {
  end(!s.question);
}

/** The card has just said `failure`'s line about the held row. */
function markTold(failure: VoiceFailure): void {
  const line = toldKey(failure);
  if (line !== null && s.heldId !== null) void quietly(invoke('voice_spool_told', { id: s.heldId, line }));
}

/** The note made from the held row is written. */
async function settleSaved(): Promise<void> {
  const id = s.heldId;
  if (id === null) return;
  s.heldId = null;
  await settle(id, 'committed');
  askForDrain();
}

/** Every waiting row stays on this device from now on. */
async function selectedDevice(): Promise<void> {
  await quietly(invoke('voice_spool_selected_device'));
  askForDrain();
}

export const voice = {
  get recording() { return s.recording; },
  get transcribing() { return s.transcribing; },
  get levels(): readonly number[] { return s.levels; },
  get seconds() { return s.seconds; },
  get capped() { return s.capped; },
  get device() { return s.device; },
  get error() { return s.error; },
  get language() { return spokenLanguage.code; },
  get heldId() { return s.heldId; },
  get question() { return s.question; },
  get route() { return s.route; },
  start, stopAndTranscribe, cancel, close, markTold, settleSaved, selectedDevice, askForDrain,
  setLanguage: setSpokenLanguage,
};

installVoiceHooks({ selectedDevice: () => void selectedDevice(), askForDrain });

/** For tests: a new window's store, listeners not yet attached. */
export function resetVoiceForTests(): void {
  Object.assign(s, fresh());
  own = 0;
  taken = 0;
  takenKept = false;
  attached = null;
}
