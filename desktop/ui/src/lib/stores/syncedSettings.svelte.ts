// The seven synced settings as this window shows them, and the settings-sync
// status. The native side is their store of record: every window writes a
// value to the field it renders from at once, tells the native side, and then
// follows the answers and announcements, newest revision first, so an older
// value never comes back on screen.
import { invoke, listen } from '../bridge/client';
import { failureLine } from '../bridge/failure';
import type { SettingsSnapshot, SettingsSyncStatus, SyncedSettingKey, SyncedValues } from '../bridge/records';
import { t } from '../copy';
import { BROWSE_LENSES, NOTE_FONTS, type SettingsDocument } from '../pageStorage/settings-document';
import { prefs } from './settings.svelte';
import { showError } from './toast.svelte';

type Value = string | boolean;
type DocumentValues = Pick<SettingsDocument, SyncedSettingKey>;

export const SYNCED_SETTING_KEYS: readonly SyncedSettingKey[] = [
  'theme', 'timelineSort', 'noteFont', 'defaultBrowseLens', 'captureAutoSave', 'reminderShortcut', 'todoShortcut',
];

const nonBlank = (v: unknown): v is string => typeof v === 'string' && v.trim().length > 0;

/** Whether a window takes `value` for `key`; anything else is ignored. */
export function acceptsSetting(key: SyncedSettingKey, value: unknown): value is Value {
  switch (key) {
    case 'theme':
      return value === 'light' || value === 'dark' || value === 'system';
    case 'timelineSort':
      return value === 'created' || value === 'updated';
    case 'defaultBrowseLens':
      return (BROWSE_LENSES as readonly unknown[]).includes(value);
    case 'captureAutoSave':
      return typeof value === 'boolean';
    case 'noteFont':
    case 'reminderShortcut':
    case 'todoShortcut':
      return nonBlank(value);
  }
}

/** A note face another device chose that this one does not bundle: shown as the body face, never written back. */
const received = $state<{ noteFont: string | null }>({ noteFont: null });

export function syncedNoteFont(): string {
  return received.noteFont ?? prefs.noteFont;
}

/** What settings sync does when another device's note face arrives. */
export function receiveNoteFont(token: string): void {
  received.noteFont = token;
}

function readField(key: SyncedSettingKey): Value {
  if (key === 'noteFont') return syncedNoteFont();
  return prefs[key];
}

function writeField(key: SyncedSettingKey, value: Value): void {
  if (key === 'noteFont') {
    if ((NOTE_FONTS as readonly unknown[]).includes(value)) {
      prefs.noteFont = value as DocumentValues['noteFont'];
      received.noteFont = null;
    } else {
      received.noteFont = value as string;
    }
    return;
  }
  (prefs as unknown as Record<string, unknown>)[key] = value;
}

interface Seen {
  revision: number;
  value: Value;
}

/** A setting's taps on their way to the native side. */
interface Burst {
  before: Value;
  shown: Value;
  unanswered: number;
  newest: Seen | null;
  /** A tap that stuck though its answer carried no readable snapshot. */
  stuck: Value | null;
  /** The latest write: the next is sent only once it has answered. */
  latest: Promise<unknown>;
}

const adopted = new Map<SyncedSettingKey, number>();
const bursts = new Map<SyncedSettingKey, Burst>();

function isSnapshot(value: unknown): value is SettingsSnapshot {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as { revision?: unknown; values?: unknown };
  return typeof v.revision === 'number' && Number.isFinite(v.revision) && typeof v.values === 'object' && v.values !== null;
}

function keepNewest(burst: Burst, key: SyncedSettingKey, snapshot: SettingsSnapshot): void {
  const value = (snapshot.values as Record<string, unknown>)[key];
  if (!acceptsSetting(key, value)) return;
  if (snapshot.revision <= (adopted.get(key) ?? -Infinity)) return;
  if (burst.newest && snapshot.revision <= burst.newest.revision) return;
  burst.newest = { revision: snapshot.revision, value };
}

/** Takes a snapshot from an answer or an announcement, setting by setting. */
export function adoptSnapshot(snapshot: unknown): void {
  if (!isSnapshot(snapshot)) return;
  for (const key of SYNCED_SETTING_KEYS) {
    const burst = bursts.get(key);
    if (burst) {
      keepNewest(burst, key, snapshot);
      continue;
    }
    if (snapshot.revision <= (adopted.get(key) ?? -Infinity)) continue;
    const value = (snapshot.values as Record<string, unknown>)[key];
    if (acceptsSetting(key, value)) writeField(key, value);
    adopted.set(key, snapshot.revision);
  }
}

/** The settings the native side has told this window: a re-read of the settings document leaves them. */
export function adoptedSyncedKeys(): SyncedSettingKey[] {
  return SYNCED_SETTING_KEYS.filter((key) => adopted.has(key));
}

function settle(key: SyncedSettingKey, burst: Burst): void {
  bursts.delete(key);
  // Something else wrote the field meanwhile: it stands.
  if (readField(key) !== burst.shown) return;
  if (!burst.newest) {
    writeField(key, burst.stuck ?? burst.before);
    return;
  }
  writeField(key, burst.newest.value);
  adopted.set(key, Math.max(adopted.get(key) ?? -Infinity, burst.newest.revision));
}

/** A person's change: on screen at once, sent after the setting's previous write answered. Answers whether it stuck. */
export async function chooseSetting(key: SyncedSettingKey, value: Value): Promise<boolean> {
  if (!acceptsSetting(key, value)) return false;
  let burst = bursts.get(key);
  if (!burst) {
    burst = { before: readField(key), shown: value, unanswered: 0, newest: null, stuck: null, latest: Promise.resolve() };
    bursts.set(key, burst);
  }
  const mine = burst;
  mine.shown = value;
  mine.unanswered++;
  writeField(key, value);
  const sent = mine.latest.then(() => invoke('settings_set', { key, value }));
  mine.latest = sent.catch(() => {});
  let stuck = false;
  try {
    const answer = await sent;
    if (isSnapshot(answer)) keepNewest(mine, key, answer);
    else mine.stuck = value;
    stuck = true;
  } catch (e) {
    console.warn(`[settings] the native side did not take ${key}`, e);
    showError(t("That setting couldn't be saved."));
  }
  mine.unanswered--;
  if (mine.unanswered === 0) settle(key, mine);
  return stuck;
}

export const chooseTheme = (v: DocumentValues['theme']) => chooseSetting('theme', v);
export const chooseTimelineSort = (v: DocumentValues['timelineSort']) => chooseSetting('timelineSort', v);
export const chooseNoteFont = (v: string) => chooseSetting('noteFont', v);
export const chooseDefaultBrowseLens = (v: DocumentValues['defaultBrowseLens']) => chooseSetting('defaultBrowseLens', v);
export const chooseCaptureAutoSave = (v: boolean) => chooseSetting('captureAutoSave', v);

/** A type shortcut as the parser looks it up: trimmed and lower-cased; blank is refused before anything is sent. */
export function chooseTypeShortcut(which: 'reminder' | 'todo', text: string): Promise<boolean> {
  const word = text.trim().toLowerCase();
  if (!word) return Promise.resolve(false);
  return chooseSetting(which === 'reminder' ? 'reminderShortcut' : 'todoShortcut', word);
}

/** The plain form of a change, for callers that do not ask whether it stuck. */
export function setSynced<K extends SyncedSettingKey>(key: K, value: DocumentValues[K]): Promise<void> {
  return chooseSetting(key, value).then(() => {});
}

let followingChanges = false;

/** "settings:changed" reaches every window: followed once per window. */
export function followSettingsChanges(): void {
  if (followingChanges) return;
  followingChanges = true;
  void listen('settings:changed', (snapshot) => adoptSnapshot(snapshot));
}

function currentValues(): SyncedValues {
  const out: SyncedValues = {};
  for (const key of SYNCED_SETTING_KEYS) out[key] = readField(key);
  return out;
}

/**
 * The main window's start: the native side seeds its store from this
 * window's values on the first open of this build only. First paint never
 * waits for it; a failure leaves the painted values.
 */
export async function openSyncedSettings(): Promise<void> {
  followSettingsChanges();
  try {
    adoptSnapshot(await invoke('settings_open', { cache: currentValues() }));
  } catch (e) {
    console.warn('[settings] the synced settings did not open', e);
  }
}

/** Quick capture and the pill: follow the changes and take the native values (none yet keeps the document's). */
export async function followSyncedSettings(): Promise<void> {
  followSettingsChanges();
  try {
    adoptSnapshot(await invoke('settings_snapshot'));
  } catch (e) {
    console.warn('[settings] the synced settings were not read', e);
  }
}

/** The native shortcut check learns both type shortcuts through the open. */
export function tellTypeShortcuts(): Promise<void> {
  return openSyncedSettings();
}

// ---- settings-sync status ----------------------------------------------

export const settingsSync = $state<{ status: SettingsSyncStatus | null; busy: boolean }>({ status: null, busy: false });

function isStatus(value: unknown): value is SettingsSyncStatus {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Partial<SettingsSyncStatus>;
  return typeof v.seq === 'number' && typeof v.session === 'number' && Array.isArray(v.collisions) && Array.isArray(v.replaced);
}

/** A status is taken only when it is later than the one shown. */
export function adoptSettingsSyncStatus(value: unknown): void {
  if (!isStatus(value)) return;
  const shown = settingsSync.status;
  if (shown && value.seq <= shown.seq) return;
  settingsSync.status = value;
}

let followingStatus = false;
let statusRead: Promise<void> | null = null;

/** Follows the status once per window and reads it; asks made while a read is on its way share it. */
export function refreshSettingsSync(): Promise<void> {
  if (!followingStatus) {
    followingStatus = true;
    void listen('settings-sync:status', (status) => adoptSettingsSyncStatus(status));
  }
  if (statusRead) return statusRead;
  statusRead = invoke('settings_sync_status')
    .then(adoptSettingsSyncStatus, (e) => console.warn('[settings] the settings-sync status was not read', e))
    .finally(() => (statusRead = null));
  return statusRead;
}

type AnswerName =
  | 'settings_answer_notice' | 'settings_set_include' | 'settings_use_other_devices' | 'settings_keep_this_device'
  | 'settings_undo' | 'settings_dismiss_undo' | 'settings_dismiss_replaced' | 'settings_dismiss_collision';

/** An answer carries the shown status's session; none is sent without a status or while another is out. */
async function answer(name: AnswerName, args: Record<string, unknown> = {}): Promise<boolean> {
  const shown = settingsSync.status;
  if (!shown || settingsSync.busy) return false;
  settingsSync.busy = true;
  try {
    const reply = await (invoke as (n: string, a: Record<string, unknown>) => Promise<unknown>)(name, { ...args, session: shown.session });
    adoptSettingsSyncStatus(reply);
    return true;
  } catch (e) {
    showError(failureLine(e, t("That didn't work.")));
    return false;
  } finally {
    settingsSync.busy = false;
  }
}

export const answerSettingsNotice = (keepOn: boolean) => answer('settings_answer_notice', { keepOn });
export const setIncludeSettings = (on: boolean) => answer('settings_set_include', { on });
export const useOtherDevicesSettings = () => answer('settings_use_other_devices');
export const keepThisDevicesSettings = () => answer('settings_keep_this_device');
export const undoSettings = () => answer('settings_undo');
export const dismissSettingsUndo = () => answer('settings_dismiss_undo');
export const dismissSettingsCollision = (key: SyncedSettingKey) => answer('settings_dismiss_collision', { key });

/** Replaced keys are dismissed one by one. */
export async function dismissReplacedSettings(keys: readonly SyncedSettingKey[]): Promise<boolean> {
  for (const key of keys) if (!(await answer('settings_dismiss_replaced', { key }))) return false;
  return true;
}

/** A line's Dismiss: a collision by its key, replaced settings by theirs. */
export function dismissSettingsLine(line: { dismiss: { collision: SyncedSettingKey } | { replaced: readonly SyncedSettingKey[] } | null }): Promise<boolean> {
  const d = line.dismiss;
  if (!d) return Promise.resolve(false);
  return 'collision' in d ? dismissSettingsCollision(d.collision) : dismissReplacedSettings(d.replaced);
}

// ---- the Timeline's Undo memory (in memory only) ------------------------

const timelineUndo = $state({ closed: 0 });

export function timelineUndoClosed(): number {
  return timelineUndo.closed;
}

export function closeTimelineUndo(id: number): void {
  timelineUndo.closed = id;
}

/** With no Undo the mark resets; in front it stays; out of front the Undo held now counts as closed there. */
export function observeTimelineUndo(undoId: number, inFront: boolean): void {
  if (undoId === 0) timelineUndo.closed = 0;
  else if (!inFront) timelineUndo.closed = undoId;
}

/** The main window keeps the mark from its start; `inFront` says whether the Timeline shows. Answers the stop. */
export function followTimelineUndo(inFront: () => boolean): () => void {
  return $effect.root(() => {
    $effect(() => observeTimelineUndo(settingsSync.status?.undoId ?? 0, inFront()));
  });
}

/** For tests. */
export function resetSyncedForTests(): void {
  received.noteFont = null;
  adopted.clear();
  bursts.clear();
  settingsSync.status = null;
  settingsSync.busy = false;
  timelineUndo.closed = 0;
  statusRead = null;
  followingStatus = false;
  followingChanges = false;
}
