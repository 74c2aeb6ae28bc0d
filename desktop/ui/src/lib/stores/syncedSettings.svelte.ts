// The one seam through which the page writes a synced setting. Until the
// synced-settings store takes its place, a value is written to this device's
// settings document and told to the native side, whose shortcut check must
// see the two type shortcuts (or a category could take the reminder's word).
import { invoke } from '../bridge/client';
import type { SyncedSettingKey } from '../bridge/records';
import type { SettingsDocument } from '../pageStorage/settings-document';
import { prefs } from './settings.svelte';

type SyncedValues = Pick<SettingsDocument, SyncedSettingKey>;

/** A note face another device chose that this one does not bundle: shown as the body face, never written back. */
const received = $state<{ noteFont: string | null }>({ noteFont: null });

export function syncedNoteFont(): string {
  return received.noteFont ?? prefs.noteFont;
}

/** What settings sync does when another device's note face arrives. */
export function receiveNoteFont(token: string): void {
  received.noteFont = token;
}

function tell(key: SyncedSettingKey, value: string | boolean): Promise<void> {
  return invoke('settings_set', { key, value }).then(
    () => {},
    () => console.warn(`[settings] the native side did not take ${key}`),
  );
}

export function setSynced<K extends SyncedSettingKey>(key: K, value: SyncedValues[K]): Promise<void> {
  (prefs as unknown as Record<string, unknown>)[key] = value;
  if (key === 'noteFont') received.noteFont = null;
  return tell(key, value);
}

/** At start, from the main window: the native check learns both type shortcuts. */
export function tellTypeShortcuts(): Promise<void> {
  return Promise.all([tell('reminderShortcut', prefs.reminderShortcut), tell('todoShortcut', prefs.todoShortcut)]).then(() => {});
}

/** For tests. */
export function resetSyncedForTests(): void {
  received.noteFont = null;
}
