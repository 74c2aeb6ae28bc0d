// The speech models as the person sees them: the native listing, the
// per-device model setting, and the one download that runs at a time.
// The native side decides which model a take runs on; this store owns the
// setting, the pick that waits for a download, and what a download says.
import { invoke, listen } from '../bridge/client';
import type { BridgeFailure } from '../bridge/failure';
import type { DownloadProgress, SttChoice, SttModelRow, SttModels } from '../bridge/records';
import { DOWNLOAD_FAILED, failureParts, isStopped } from './downloadWords';
import { readStored, writeStored } from '../pageStorage/page-storage';
import { isBusyWith, percentOf } from '../sttModelLines';

export {
  LANGUAGE_NAMES_EN, TRANSCRIPTION_FOOTER, automaticNote, automaticPickerLine, disabledReason, languagesLine, mb,
  stateLine, substitutionNotice,
} from '../sttModelLines';

export const AUTOMATIC = 'automatic';
export const MODEL_KEY = 'quorvane.voice.model.v1';
export const PENDING_PICK_KEY = 'quorvane.voice.model.pendingPick.v1';

/** The stored setting: "automatic" or a model key; missing or unreadable is Automatic. */
export function loadPreference(): string {
  const stored = readStored(MODEL_KEY)?.trim();
  return stored ? stored : AUTOMATIC;
}

function loadPick(): string | null {
  const stored = readStored(PENDING_PICK_KEY)?.trim();
  return stored ? stored : null;
}

interface State extends Omit<SttModels, 'choice'> {
  choice: SttChoice | null;
  loaded: boolean;
  busyKey: string | null;
  phase: DownloadProgress['phase'];
  received: number;
  total: number;
  error: BridgeFailure | null;
  errorFromRead: boolean;
  stoppedKey: string | null;
  language: string | null;
  pendingPick: string | null;
}

function fresh(): State {
  return {
    models: [], preferred: loadPreference(), choice: null, heardIn: null, deviceLanguage: null,
    availableMemoryBytes: 0, installedBytes: 0, defaultModel: 'whisper-base', missingCpuFeatures: [],
    loaded: false, busyKey: null, phase: 'idle', received: 0, total: 0, error: null, errorFromRead: false,
    stoppedKey: null, language: null, pendingPick: loadPick(),
  };
}

const s = $state<State>(fresh());
// Every read and every choice moves the turn; an answer adopts only while
// its turn is the newest, so a read sent before a selection never undoes it.
let turn = 0;
let listening: Promise<void> | null = null;

function storePick(key: string | null): void {
  s.pendingPick = key;
  writeStored(PENDING_PICK_KEY, key ?? '');
}

function forgetPickOf(key: string): void {
  if (s.pendingPick === key) storePick(null);
}

function rowOf(key: string): SttModelRow | undefined {
  return s.models.find((m) => m.key === key);
}

function recordFailure(key: string, f: BridgeFailure): void {
  if (isStopped(f)) {
    s.stoppedKey = key;
    return;
  }
  s.error = f;
  s.errorFromRead = false;
  forgetPickOf(key);
}

function heard(e: DownloadProgress): void {
  if (e.phase === 'downloading' || e.phase === 'verifying') s.busyKey = e.key;
  if (e.phase === 'downloading' && s.stoppedKey === e.key) s.stoppedKey = null;
  s.phase = e.phase;
  s.received = e.received;
  s.total = e.total;
  if (e.phase === 'failed') {
    recordFailure(e.key, e.message ? failureParts(e.message) : { kind: 'unknown', message: DOWNLOAD_FAILED });
    void refresh(s.language);
  }
  if (e.phase === 'cancelled') forgetPickOf(e.key);
  if (e.phase === 'done' || e.phase === 'cancelled') {
    s.busyKey = null;
    void refresh(s.language);
  }
}

function attach(): Promise<void> {
  if (!listening) listening = listen('stt:download', heard).then(() => {});
  return listening;
}

function adopt(answer: SttModels): void {
  s.models = answer.models;
  s.choice = answer.choice;
  s.heardIn = answer.heardIn;
  s.deviceLanguage = answer.deviceLanguage;
  s.availableMemoryBytes = answer.availableMemoryBytes;
  s.installedBytes = answer.installedBytes;
  s.defaultModel = answer.defaultModel;
  s.missingCpuFeatures = answer.missingCpuFeatures ?? [];
  s.loaded = true;
  // A stored key the catalogue no longer holds does not survive.
  const preferred = answer.preferred !== AUTOMATIC && !answer.models.some((m) => m.key === answer.preferred)
    ? AUTOMATIC : answer.preferred;
  if (preferred !== s.preferred) {
    s.preferred = preferred;
    writeStored(MODEL_KEY, preferred);
  }
  if (s.errorFromRead) {
    s.error = null;
    s.errorFromRead = false;
  }
  const running = answer.models.find((m) => m.downloading);
  if (s.busyKey !== null && (s.phase === 'downloading' || s.phase === 'verifying') && !running) {
    s.busyKey = null;
    s.phase = 'idle';
  }
  if (running && s.busyKey !== running.key) {
    s.busyKey = running.key;
    s.phase = 'downloading';
    s.received = running.receivedBytes;
    s.total = running.expectedBytes;
    if (s.stoppedKey === running.key) s.stoppedKey = null;
  }
}

function settlePick(): void {
  const pick = s.pendingPick;
  if (pick === null) return;
  const row = rowOf(pick);
  if (row && !row.installed) return;
  storePick(null);
  if (row?.selectable) select(pick);
}

/** Reads the listing for a spoken language (null for Automatic); true when the answer was adopted. */
export async function refresh(language: string | null): Promise<boolean> {
  s.language = language;
  void attach();
  const mine = ++turn;
  let answer: SttModels;
  try {
    answer = await invoke('stt_models', { language, preferred: s.preferred });
  } catch (e) {
    if (mine === turn) {
      s.error = failureParts(e);
      s.errorFromRead = true;
    }
    return false;
  }
  if (mine !== turn || s.language !== language) return false;
  adopt(answer);
  settlePick();
  return true;
}

/** The person's choice, "automatic" or a model key; stored at once. */
export function select(key: string): Promise<boolean> {
  storePick(null);
  turn++;
  s.preferred = key;
  writeStored(MODEL_KEY, key);
  return refresh(s.language);
}

/** Downloads a model; with `pick`, the model becomes the setting once it lands. */
export async function download(key: string, pick = false): Promise<void> {
  const waiting = s.pendingPick;
  if (pick) storePick(key);
  s.error = null;
  s.errorFromRead = false;
  s.stoppedKey = null;
  s.busyKey = key;
  s.phase = 'downloading';
  s.received = 0;
  s.total = rowOf(key)?.expectedBytes ?? 0;
  await attach();
  let failed = false;
  try {
    await invoke('stt_model_download', { key });
  } catch (e) {
    failed = true;
    const f = failureParts(e);
    s.phase = 'failed';
    s.busyKey = null;
    recordFailure(key, f);
    // Another download runs: the pick that waited belongs to it.
    if (f.kind === 'busy') storePick(waiting);
  }
  const read = await refresh(s.language);
  if (!failed && read && !rowOf(key)?.installed) forgetPickOf(key);
}

export function cancel(): void {
  s.phase = 'cancelled';
  invoke('stt_model_cancel_download').catch(() => {});
}

export async function remove(key: string): Promise<void> {
  forgetPickOf(key);
  let failure: BridgeFailure | null = null;
  try {
    await invoke('stt_model_remove', { key });
    // A setting pointing at a deleted file would refuse the next dictation.
    if (s.preferred === key) {
      s.preferred = AUTOMATIC;
      writeStored(MODEL_KEY, AUTOMATIC);
    }
  } catch (e) {
    failure = failureParts(e);
  }
  await refresh(s.language);
  if (failure) {
    s.error = failure;
    s.errorFromRead = false;
  }
}

export const sttModels = {
  get models() { return s.models; },
  get preferred() { return s.preferred; },
  get choice() { return s.choice; },
  get heardIn() { return s.heardIn; },
  get deviceLanguage() { return s.deviceLanguage; },
  get availableMemoryBytes() { return s.availableMemoryBytes; },
  get installedBytes() { return s.installedBytes; },
  get defaultModel() { return s.defaultModel; },
  get missingCpuFeatures() { return s.missingCpuFeatures; },
  get loaded() { return s.loaded; },
  get busyKey() { return s.busyKey; },
  get phase() { return s.phase; },
  get received() { return s.received; },
  get total() { return s.total; },
  get error() { return s.error; },
  get errorFromRead() { return s.errorFromRead; },
  get stoppedKey() { return s.stoppedKey; },
  get language() { return s.language; },
  get pendingPick() { return s.pendingPick; },
  isBusy: (key: string) => isBusyWith(s, key),
  percent: () => percentOf(s.received, s.total),
  refresh, select, download, cancel, remove,
};

/** For tests: a new window's store. */
export function resetSttModelsForTests(): void {
  Object.assign(s, fresh());
  turn = 0;
  listening = null;
}
