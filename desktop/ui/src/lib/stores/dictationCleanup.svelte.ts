// The settings side of AI clean-up: the switch, which cleaner, the local
// model's download, the provider's setup as the native side tells it, and
// the person's instructions. It writes the page-storage values a dictation
// reads; the provider's key never passes through here except on its way
// into a save, and is never kept.
import { invoke, listen } from '../bridge/client';
import type { BridgeFailure } from '../bridge/failure';
import type {
  CleanupModelStatus, DownloadProgress, InstructionsSize, ProviderAnswer, ProviderForm, ProviderStatus,
} from '../bridge/records';
import type { Unlisten } from '../bridge/transport';
import {
  storeEnabled, storeInstructions, storeWith, storedEnabled, storedInstructions, storedWith, type Cleaner,
} from '../dictation/cleanupChoice';
import { downloadFailureKind } from '../bridge/failure';
import { installAccountHooks } from './accountHooks';
import { setCleanupReadiness } from './dictationSetup.svelte';
import { DAMAGED_LINE, NO_ROOM_LINE, STOPPED_LINE, failureParts } from './downloadWords';
import { mb, percentOf } from '../sttModelLines';

export const PLAIN_FAILURE = "That didn't work. Try again.";
const PROVIDER_NOT_READ = "[dictation] the AI provider's setup wasn't read";

type Phase = DownloadProgress['phase'];

interface State {
  status: CleanupModelStatus | null;
  enabled: boolean;
  instructions: string | null;
  phase: Phase;
  received: number;
  total: number;
  error: string | null;
  busy: boolean;
  stopped: boolean;
  with: Cleaner;
  provider: ProviderStatus | null;
  providerFailed: boolean;
}

function fresh(): State {
  return {
    status: null, enabled: storedEnabled(), instructions: storedInstructions(), phase: 'idle', received: 0, total: 0,
    error: null, busy: false, stopped: false, with: storedWith(), provider: null, providerFailed: false,
  };
}

const s = $state<State>(fresh());
// A save of the instructions overtaken while it measured writes nothing.
let instructionSaves = 0;
// A provider read that started before a save or removal does not undo it.
let providerWrites = 0;
// Choosing a cleaner that could not run turned clean-up off; choosing back
// one that can turns it on again.
let offByChoice = false;
let downloadListener: Promise<Unlisten> | null = null;
let speechListener: Promise<Unlisten> | null = null;
let downloading = false;

const WORKING: readonly Phase[] = ['downloading', 'verifying', 'preparing'];
const isWorking = (phase: Phase) => WORKING.includes(phase);

/** The red line of a download failure, or null when the connection stopped it (the row says so). */
export function downloadFailure(f: BridgeFailure): string | null {
  if (f.kind === 'network') {
    const how = downloadFailureKind(f);
    if (how === 'checksum') return DAMAGED_LINE;
    if (how === 'refused') return PLAIN_FAILURE;
    return null;
  }
  if (f.kind === 'path' || f.kind === 'storage') return NO_ROOM_LINE;
  return plainFailure(f);
}

/** The one line any other failure shows; never the native text. */
export function plainFailure(f: BridgeFailure): string {
  return f.kind === 'unsupported' ? 'Quorvane is still starting. Try again in a moment.' : PLAIN_FAILURE;
}

/** Bytes in GB with two decimals: 1,310,000,000 bytes reads "1.31 GB". */
export function gb(bytes: number): string {
  return `${(bytes / 1e9).toFixed(2)} GB`;
}

function keyUsable(saved: ProviderStatus['saved']): boolean {
  // A key the keyring could not read just now is checked again at each take.
  return saved !== null && (!saved.keyNeeded || saved.hasKey || saved.keyUnreadable);
}

function availableWith(w: Cleaner): boolean {
  if (w === 'local') return s.status?.installed === true;
  return keyUsable(s.provider?.saved ?? null);
}

/** The local model stays loaded a while after a take; let it go whenever it cannot be used. */
function releaseModel(): void {
  if (s.enabled && s.with === 'local') return;
  invoke('cleanup_model_unload').catch(() => console.warn('[dictation] the AI cleanup model was not unloaded'));
}

function writeEnabled(on: boolean): void {
  s.enabled = on;
  storeEnabled(on);
  releaseModel();
}

function writeWith(w: Cleaner): void {
  s.with = w;
  storeWith(w);
  releaseModel();
}

function recordFailure(f: BridgeFailure): void {
  const line = downloadFailure(f);
  if (line === null) s.stopped = true;
  else s.error = line;
}

/** The download is what the person chose: an installed model becomes the cleaner and clean-up turns on. */
function finish(): void {
  if (s.status?.installed !== true) return;
  offByChoice = false;
  writeWith('local');
  writeEnabled(true);
}

function heard(e: DownloadProgress): void {
  if (e.phase === 'downloading') s.stopped = false;
  if (isWorking(e.phase)) {
    s.phase = e.phase;
    s.received = e.received;
    s.total = e.total;
  } else if (e.phase === 'failed') {
    s.phase = 'failed';
    recordFailure(failureParts(e.message ?? 'The download failed.'));
    void refresh();
  } else if (e.phase === 'done') {
    void refresh().then(() => {
      s.phase = 'done';
      finish();
    });
  } else if (e.phase === 'cancelled') {
    s.phase = 'cancelled';
    void refresh();
  }
}

function attach(): Promise<Unlisten> {
  if (!downloadListener) downloadListener = listen('cleanup:download', heard);
  return downloadListener;
}

/**
 * From application start in the main window: a download resumed at launch
 * turns clean-up on when it ends, and Delete all data (which took the
 * provider, its key and the instructions) is followed here.
 */
export function followCleanupDownload(): Promise<Unlisten> {
  // The set-up checklist's clean-up item reads whether clean-up is on and can run.
  setCleanupReadiness(() => s.enabled && availableWith(s.with));
  installAccountHooks({
    resetCleanupInstructions: () => {
      resetInstructions();
      void providerWiped();
    },
  });
  return attach();
}

function followSpeech(on: boolean): void {
  if (on && !speechListener) {
    speechListener = listen('stt:download', (e) => {
      if (e.phase === 'done' || e.phase === 'cancelled' || e.phase === 'failed') void refresh();
    });
    // The speech download may have ended before the listener was attached.
    void speechListener.then(() => void refresh());
  } else if (!on && speechListener) {
    const off = speechListener;
    speechListener = null;
    void off.then((unlisten) => unlisten());
  }
}

function adoptStatus(status: CleanupModelStatus): void {
  s.status = status;
  if (status.downloading && !s.busy) {
    s.phase = 'downloading';
    s.received = Math.max(s.received, status.receivedBytes);
    s.total = status.expectedBytes;
  } else if (!status.downloading && !s.busy && isWorking(s.phase)) {
    s.phase = 'idle';
  }
  followSpeech(status.otherDownload);
  // A model deleted outside the application cannot clean.
  if (s.enabled && s.with === 'local' && !status.installed) writeEnabled(false);
}

function adoptProvider(status: ProviderStatus): void {
  s.provider = status;
  s.providerFailed = false;
  // Only an answer that says the provider cannot clean turns clean-up off.
  if (s.enabled && s.with === 'byok' && !keyUsable(status.saved)) writeEnabled(false);
}

/** Reads the provider (in parallel) and the model's status. */
export async function refresh(): Promise<void> {
  void refreshProvider();
  void attach();
  let status: CleanupModelStatus;
  try {
    status = await invoke('cleanup_model_status');
  } catch (e) {
    s.error = plainFailure(failureParts(e));
    return;
  }
  adoptStatus(status);
}

/** A failed read keeps what was known and never turns clean-up off. */
export async function refreshProvider(): Promise<void> {
  const asked = providerWrites;
  let status: ProviderStatus;
  try {
    status = await invoke('cleanup_provider_status');
  } catch {
    console.warn(PROVIDER_NOT_READ);
    if (asked === providerWrites && s.provider === null) s.providerFailed = true;
    return;
  }
  if (asked !== providerWrites) return;
  adoptProvider(status);
}

/** Turning on is refused while the chosen cleaner cannot run. */
export function setEnabled(on: boolean): boolean {
  if (on && !availableWith(s.with)) return false;
  offByChoice = false;
  writeEnabled(on);
  return true;
}

export function setWith(w: Cleaner): void {
  writeWith(w);
  if (s.enabled && !availableWith(w)) {
    writeEnabled(false);
    offByChoice = true;
  } else if (offByChoice && !s.enabled && availableWith(w)) {
    offByChoice = false;
    writeEnabled(true);
  }
}

/**
 * Sends the form; `accepted` is the origin the person agreed to send text
 * to. The first setup, or a Turn on after the notice, makes the provider the
 * cleaner and turns clean-up on; a later save leaves both as they were.
 */
export async function saveProvider(form: ProviderForm, accepted?: string): Promise<ProviderAnswer | null> {
  const first = (s.provider?.saved ?? null) === null;
  let answer: ProviderAnswer;
  try {
    answer = await invoke('cleanup_provider_save', accepted === undefined ? { form } : { form, noticeAccepted: accepted });
  } catch (e) {
    s.error = plainFailure(failureParts(e));
    return null;
  }
  if (answer.kind !== 'done') return answer;
  providerWrites++;
  s.error = null;
  adoptProvider(answer.status);
  if ((first || accepted !== undefined) && keyUsable(answer.status.saved)) {
    offByChoice = false;
    writeWith('byok');
    writeEnabled(true);
  }
  return answer;
}

export async function removeProvider(): Promise<ProviderAnswer | null> {
  let answer: ProviderAnswer;
  try {
    answer = await invoke('cleanup_provider_remove');
  } catch (e) {
    s.error = plainFailure(failureParts(e));
    return null;
  }
  if (answer.kind !== 'done') return answer;
  providerWrites++;
  adoptProvider(answer.status);
  if (s.with === 'byok') {
    writeEnabled(false);
    writeWith('local');
  }
  return answer;
}

/** Delete all data took the provider and its key. */
export async function providerWiped(): Promise<void> {
  await refreshProvider();
  if (s.with === 'byok') {
    writeEnabled(false);
    writeWith('local');
  }
}

/** One request at a time; a refusal as busy is no failure (another model downloads, and the row says so). */
export async function download(): Promise<void> {
  if (downloading) return;
  downloading = true;
  s.error = null;
  s.stopped = false;
  s.phase = 'downloading';
  s.received = 0;
  s.total = s.status?.expectedBytes ?? 0;
  s.busy = true;
  let failed = false;
  try {
    await attach();
    await invoke('cleanup_model_download');
  } catch (e) {
    const f = failureParts(e);
    if (f.kind !== 'busy') {
      failed = true;
      recordFailure(f);
    }
  } finally {
    s.busy = false;
    downloading = false;
  }
  await refresh();
  if (failed) s.phase = 'failed';
  else if (s.status?.installed) {
    s.phase = 'done';
    finish();
  } else if (isWorking(s.phase) && !s.status?.downloading) s.phase = 'idle';
}

export function cancel(): void {
  s.phase = 'cancelled';
  s.stopped = false;
  invoke('stt_model_cancel_download').catch(() => console.warn('[dictation] the download was not cancelled'));
}

export async function remove(): Promise<void> {
  try {
    const removed = await invoke('cleanup_model_remove');
    if (removed !== false && s.with === 'local' && s.enabled) writeEnabled(false);
  } catch (e) {
    s.error = plainFailure(failureParts(e));
  }
  await refresh();
}

export function measure(text: string): Promise<InstructionsSize> {
  return invoke('cleanup_instructions_size', { text });
}

const isBuiltIn = (text: string) => text.trim().length === 0 || text.trim() === (s.status?.defaultInstructions ?? '').trim();

/**
 * Keeps the person's instructions. Blank or built-in text keeps nothing (the
 * built-in ones then follow the application's updates); other text is kept
 * only when it fits and no Reset or later save came while it was measured.
 * Answers whether the text is now what a dictation uses.
 */
export async function saveInstructions(text: string): Promise<boolean> {
  const mine = ++instructionSaves;
  if (isBuiltIn(text)) {
    s.instructions = null;
    storeInstructions(null);
    return true;
  }
  let size: InstructionsSize;
  try {
    size = await measure(text);
  } catch (e) {
    if (mine === instructionSaves) s.error = plainFailure(failureParts(e));
    return false;
  }
  if (mine !== instructionSaves || size.used > size.limit) return false;
  s.instructions = text;
  storeInstructions(text);
  return true;
}

export function resetInstructions(): void {
  instructionSaves++;
  s.instructions = null;
  storeInstructions(null);
}

export function percent(): number {
  return percentOf(s.received, s.total);
}

export const dictationCleanup = {
  get state(): Readonly<State> {
    return s;
  },
  /** AI clean-up can run with the chosen cleaner. */
  get available(): boolean {
    return availableWith(s.with);
  },
  get working(): boolean {
    return isWorking(s.phase);
  },
  get providerUsable(): boolean {
    return keyUsable(s.provider?.saved ?? null);
  },
  /** On, with a provider whose address is not on this computer. */
  get sendsText(): boolean {
    const saved = s.provider?.saved ?? null;
    return s.enabled && s.with === 'byok' && saved !== null && !saved.local;
  },
  get providerName(): string | null {
    return s.provider?.saved?.name ?? null;
  },
  get defaultInstructions(): string {
    return s.status?.defaultInstructions ?? '';
  },
  refresh, refreshProvider, setWith, setEnabled, saveProvider, removeProvider, providerWiped, download, cancel, remove,
  measure, saveInstructions, resetInstructions, percent,
};

/** The model row's line. */
export function modelLine(): string {
  const st = s.status;
  if (s.phase === 'preparing') return 'Getting AI cleanup ready…';
  if (s.phase === 'verifying') return 'Checking the download…';
  if (s.phase === 'downloading') {
    const total = s.total > 0 ? s.total : (st?.expectedBytes ?? 0);
    return `Downloading ${percentOf(s.received, total)}% · ${mb(s.received)} of ${gb(total)}`;
  }
  if (st === null) return '';
  if (st.installed) return `${gb(st.bytes)} · checksum verified`;
  if (st.otherDownload) return "Another model is downloading. This one can start when it's done.";
  if (s.stopped || st.partialBytes > 0) return STOPPED_LINE;
  if (st.bytes > 0) return "A file is here, but it doesn't match the published checksum.";
  return `${gb(st.expectedBytes)} download`;
}

/** The line under the instructions box for a measured size. */
export function sizeLine(size: InstructionsSize): string {
  if (size.used > size.limit) return 'Too long for AI cleanup. Shorten them to save.';
  const p = Math.max(1, Math.round((size.used / size.limit) * 100));
  return size.exact ? `${p}% of the limit used` : `At most ${p}% of the limit used`;
}

/** For tests: forget everything and read page storage again. */
export function resetDictationCleanupForTests(): void {
  Object.assign(s, fresh());
  instructionSaves = 0;
  providerWrites = 0;
  offByChoice = false;
  downloading = false;
  downloadListener = null;
  speechListener = null;
}
