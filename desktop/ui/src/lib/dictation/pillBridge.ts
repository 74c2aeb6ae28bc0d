// The pill's commands. What a take is started with is read from page
// storage at each press: the main window may have changed it since the pill
// loaded.
import { invoke } from '../bridge/client';
import type { CleanupChoice } from '../bridge/records';
import { readStored } from '../pageStorage/page-storage';
import { cleanupChoice } from './cleanupChoice';
import { prefs, reloadSettings } from '../stores/settings.svelte';
import { adoptedSyncedKeys } from '../stores/syncedSettings.svelte';
import { AUTO, SPOKEN_LANGUAGE_KEY } from '../stores/spokenLanguage.svelte';
import { AUTOMATIC, MODEL_KEY } from '../stores/sttModels.svelte';

export interface StartChoices {
  language: string | null;
  model: string | null;
  vocabulary: string;
  cleanup: CleanupChoice;
}

function storedOrNull(key: string, none: string): string | null {
  const value = readStored(key)?.trim();
  return value && value !== none ? value : null;
}

export function startChoices(): StartChoices {
  return {
    language: storedOrNull(SPOKEN_LANGUAGE_KEY, AUTO),
    model: storedOrNull(MODEL_KEY, AUTOMATIC),
    vocabulary: prefs.voiceVocabulary,
    cleanup: cleanupChoice(),
  };
}

/** The saved settings as the main window last wrote them (vocabulary, key mode), but the synced ones the native side told. */
export function refreshSettings(): void {
  reloadSettings({ except: adoptedSyncedKeys() });
}

export const startTake = (): Promise<number> => invoke('dictation_start', startChoices());
export const stopTake = (): Promise<number> => invoke('dictation_stop');
export const cancelTake = (): Promise<null> => invoke('dictation_cancel');

export function showPill(height: number): void {
  invoke('dictation_pill_show', { height }).catch((e: unknown) => console.warn('[dictation] pill show failed', e));
}

export function hidePill(): void {
  invoke('dictation_pill_hide').catch((e: unknown) => console.warn('[dictation] pill hide failed', e));
}

/** Whether typing for you is off; a failed read offers nothing. */
export function typingNotGranted(): Promise<boolean> {
  return invoke('dictation_accessibility_status').then((s) => s === 'not_granted', () => false);
}

export function openTypingSettings(): Promise<void> {
  return invoke('show_main_settings', { page: 'dictation-typing' }).then(() => {}, () => {});
}
