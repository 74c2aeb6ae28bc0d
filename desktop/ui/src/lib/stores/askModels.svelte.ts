// The search packs as the person sees them: which pack search and Ask run
// on, the all-languages pack's three files with their one-at-a-time
// downloads, its removal, and the re-reading of the notes after a switch.
// The native side decides which pack is active and refuses a pack that is
// short of a file; nothing here paints a choice before its answer.
import { invoke, listen } from '../bridge/client';
import type { DownloadProgress, MlModelStatus, ReembedProgress, SearchPack, SearchPackRow, SearchPackStatus } from '../bridge/records';
import { downloadFailureLine, downloadFailureWords, failureParts } from './downloadWords';
import { data } from './data.svelte';
import { mb, percentOf } from '../sttModelLines';

/** The all-languages pack's files, in download and removal order. */
export const PACK_FILES = ['multilingual-e5-small.onnx', 'tokenizer.json', 'mmarco-mMiniLMv2-L12.onnx'] as const;
export const PACK_REMOVE_TITLE = 'Remove the all-languages pack?';

/** `englishHere` false: this copy was made without the English pack, so nothing is built in to promise. */
export function searchPackFooter(device: string, englishHere = true): string {
  return `Search, matching by meaning and finding the notes Ask reads all run entirely on ${device}. `
    + 'A written answer is the cloud part: your question and the notes it found go to the Quorvane service. '
    + (englishHere ? 'English is built in and works straight away; ' : 'English is not installed in this copy; ')
    + 'All languages is a large download that also adds reranking, which sharpens which notes come back first.';
}

/** The English row of a copy made without its files: not installed, and nothing wrong with it. */
export const englishNotInCopy = (row: SearchPackRow | undefined): boolean =>
  row?.pack === 'english' && !row.installed && row.problem === null;
export const SEARCH_PACK_FOOTER = searchPackFooter('this computer');

/** A copy made without the English files names the pack without promising it is built in. */
export function packDisplayName(pack: SearchPack, notInCopy = false): string {
  if (pack !== 'english') return 'All languages';
  return notInCopy ? 'English' : 'English (built in)';
}

/** What the rows need of the store's download state. */
export interface PackView {
  busyKey: string | null;
  phase: DownloadProgress['phase'];
  received: number;
  total: number;
  packRunning: boolean;
  models: readonly MlModelStatus[];
}

const isPackFile = (key: string | null) => key !== null && (PACK_FILES as readonly string[]).includes(key);

export function packDetail(row: SearchPackRow, v: PackView): string {
  if (row.pack === 'multilingual' && isPackFile(v.busyKey)) {
    if (v.phase === 'verifying') return 'Checking the download…';
    if (v.phase === 'downloading') return `Downloading ${percentOf(v.received, v.total)}% · ${mb(v.received)} of ${mb(v.total)}`;
  }
  if (row.pack === 'english') {
    return row.installed
      ? 'English only, no reranking · ready, nothing to download'
      : `English only, no reranking · ${row.problem ?? 'not installed in this copy'}`;
  }
  return row.installed ? 'Nine languages · installed, with reranking' : `Nine languages · ${mb(row.downloadBytes)} download`;
}

const onDisk = (models: readonly MlModelStatus[]) => models.reduce((n, m) => n + (m.bytes > 0 ? m.bytes : 0), 0);

export type PackAction = 'cancel' | 'remove' | 'download';

export function packActions(row: SearchPackRow, v: PackView): PackAction[] {
  if (row.bundled) return [];
  if (v.packRunning) return ['cancel', 'remove'];
  const actions: PackAction[] = [];
  if (row.installed || onDisk(v.models) > 0) actions.push('remove');
  if (row.downloads.length > 0) actions.push('download');
  return actions;
}

export function packRemoveMessage(row: SearchPackRow, models: readonly MlModelStatus[]): string {
  const held = onDisk(models);
  if (!row.installed && held === 0 && !models.some((m) => m.installed)) {
    return 'Stops the download. Search and Ask keep using the built-in English pack.';
  }
  const size = Math.max(10, row.installed ? Math.round(row.packBytes / 1e6) : Math.round(held / 1e7) * 10);
  const after = row.active
    ? 'Search and Ask go back to the built-in English pack, which re-reads your notes once. You can download it again anytime.'
    : 'Search and Ask keep using the built-in English pack. You can download it again anytime.';
  return `Frees about ${size} MB. ${after}`;
}

/** done ÷ total, rounded and held at 100; `done` may pass `total`. */
export function reembedPercentOf(r: ReembedProgress): number {
  return r.total > 0 ? Math.min(100, Math.round((r.done / r.total) * 100)) : 0;
}

interface PackRun {
  cancelled: boolean;
  ended: Promise<void>;
}

interface State extends PackView {
  error: string | null;
  packs: SearchPackRow[];
  activePack: SearchPack | null;
  chosenPack: SearchPack | null;
  reembed: ReembedProgress;
}

function fresh(): State {
  return {
    models: [], packRunning: false, busyKey: null, phase: 'idle', received: 0, total: 0, error: null,
    packs: [], activePack: null, chosenPack: null, reembed: { running: false, done: 0, total: 0 },
  };
}

const s = $state<State>(fresh());
let run: PackRun | null = null;
let downloads: Promise<void> | null = null;
let rereads: Promise<void> | null = null;

// A refused pack or key reads as the native side's reason, without the field name.
function lineOf(e: unknown): string {
  const f = failureParts(e);
  if (f.kind === 'invalidArgument') return f.message.replace(/^invalid [a-z]+: /, '');
  return downloadFailureLine(f);
}

// A file's download that failed, said in the page's words.
function downloadLineOf(e: unknown): string {
  const f = failureParts(e);
  if (f.kind === 'invalidArgument') return lineOf(e);
  return downloadFailureWords(f);
}

function heard(e: DownloadProgress): void {
  if (e.phase === 'downloading' || e.phase === 'verifying') s.busyKey = e.key;
  s.phase = e.phase;
  s.received = e.received;
  s.total = e.total;
  if (e.phase === 'failed') s.error = downloadLineOf(e.message ?? '');
  if (e.phase === 'done' || e.phase === 'cancelled') {
    s.busyKey = null;
    void refresh();
  }
}

function attachDownloads(): Promise<void> {
  if (!downloads) downloads = listen('ml:download', heard).then(() => {});
  return downloads;
}

/** One listener for the settings panel and the Ask view alike. */
function attachRereads(): Promise<void> {
  if (!rereads) {
    rereads = listen('ask:reembed', (e) => {
      s.reembed = { running: e.running, done: e.done, total: e.total };
      if (!e.running) void refreshPacks();
    }).then(() => {});
  }
  return rereads;
}

function adopt(answer: SearchPackStatus): void {
  s.activePack = answer.active;
  s.chosenPack = answer.chosen;
  s.packs = answer.packs;
  s.reembed = answer.reembed;
}

/** The categories' descriptions are embedded by the pack's model; a refusal changes nothing here. */
function sendCategories(): void {
  invoke('ask_set_categories', { categories: data.categories }).catch(() => {});
}

export async function refresh(): Promise<void> {
  try {
    s.models = await invoke('ask_model_status');
  } catch (e) {
    s.error = lineOf(e);
  }
}

export async function refreshPacks(): Promise<void> {
  try {
    adopt(await invoke('ask_pack_status'));
  } catch (e) {
    s.error = lineOf(e); // the rows it had stay
  }
}

/** The Ask input's read: the packs only, no file is hashed. */
export async function watch(): Promise<void> {
  void attachRereads();
  await refreshPacks();
}

/** True when the native side took the pack. */
export async function selectPack(pack: SearchPack): Promise<boolean> {
  await attachRereads();
  try {
    adopt(await invoke('ask_set_pack', { pack }));
  } catch (e) {
    s.error = lineOf(e);
    await refreshPacks();
    return false;
  }
  sendCategories();
  return true;
}

/** Downloads one file; true when it was installed. */
export async function download(key: string): Promise<boolean> {
  s.error = null;
  s.busyKey = key;
  s.phase = 'downloading';
  s.received = 0;
  await attachDownloads();
  let installed = false;
  try {
    installed = (await invoke('ask_model_download', { key })) === true;
  } catch (e) {
    s.phase = 'failed';
    s.busyKey = null;
    s.error = downloadLineOf(e);
  }
  await refresh();
  return installed;
}

export function downloadPack(): Promise<void> {
  if (run) return run.ended;
  let end = () => {};
  const mine: PackRun = { cancelled: false, ended: new Promise((resolve) => (end = resolve)) };
  run = mine;
  s.packRunning = true;
  void (async () => {
    try {
      // The native side allows one download at a time: one file after another.
      const missing = pack('multilingual')?.downloads ?? [...PACK_FILES];
      let completed = true;
      for (const key of missing) {
        if (mine.cancelled || !(await download(key)) || mine.cancelled) {
          completed = false;
          break;
        }
      }
      await refreshPacks();
      const row = pack('multilingual');
      if (completed && row?.installed && !row.active && s.chosenPack !== 'english') await selectPack('multilingual');
      else sendCategories();
    } finally {
      run = null;
      s.packRunning = false;
      end();
    }
  })();
  return mine.ended;
}

export function cancel(): void {
  if (run) run.cancelled = true;
  s.phase = 'cancelled';
  invoke('ask_model_cancel_download').catch(() => {});
}

export async function remove(key: string): Promise<boolean> {
  try {
    return await invoke('ask_model_remove', { key });
  } catch (e) {
    s.error = lineOf(e);
    return false;
  }
}

export async function removePack(): Promise<void> {
  // A file is deleted only once nothing writes it.
  if (run) {
    const ending = run.ended;
    cancel();
    await ending;
  }
  if ((s.activePack === 'multilingual' || s.chosenPack === 'multilingual') && !(await selectPack('english'))) return;
  s.error = null;
  const failures: string[] = [];
  for (const key of PACK_FILES) {
    try {
      await invoke('ask_model_remove', { key });
    } catch (e) {
      failures.push(lineOf(e));
    }
  }
  await refresh();
  await refreshPacks();
  if (failures.length > 0) s.error = failures.join(' ');
  sendCategories();
}

export function pack(which: SearchPack): SearchPackRow | undefined {
  return s.packs.find((p) => p.pack === which);
}

export const askModels = {
  get models() { return s.models; },
  get packRunning() { return s.packRunning; },
  get busyKey() { return s.busyKey; },
  get phase() { return s.phase; },
  get received() { return s.received; },
  get total() { return s.total; },
  get error() { return s.error; },
  get packs() { return s.packs; },
  get activePack() { return s.activePack; },
  get chosenPack() { return s.chosenPack; },
  get reembed() { return s.reembed; },
  /** The files the pack cannot run without are all installed. */
  get ready() { return s.models.length > 0 && s.models.filter((m) => m.required).every((m) => m.installed); },
  get view(): PackView { return s; },
  reembedPercent: () => reembedPercentOf(s.reembed),
  refresh, refreshPacks, watch, selectPack, downloadPack, removePack, download, cancel, remove, pack,
};

/** For tests: a new window's store. */
export function resetAskModelsForTests(): void {
  Object.assign(s, fresh());
  run = null;
  downloads = null;
  rereads = null;
}
