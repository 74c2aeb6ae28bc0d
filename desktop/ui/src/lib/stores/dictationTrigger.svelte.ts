// What starts a dictation now, as the native trigger reports it. Every
// status taken is handed on to the shortcut table, whose `dictate` row
// words its refusal.
import { invoke, listen } from '../bridge/client';
import type { DictationTriggerStatus } from '../bridge/records';
import { DICTATION_STAND_IN, comboLabel, comboText, globalShortcutProblem, setDictateRefusal } from './shortcuts.svelte';

export const dictationTrigger = $state<{ status: DictationTriggerStatus | null }>({ status: null });

// Reads are numbered; an answer for an older read is dropped, and an event
// counts as the newest read.
let reads = 0;

function take(status: DictationTriggerStatus): void {
  dictationTrigger.status = status;
  setDictateRefusal(status.refused, status.permission === 'granted');
}

export async function refreshDictationTrigger(): Promise<void> {
  const mine = ++reads;
  try {
    const status = await invoke('dictation_trigger_refresh');
    if (mine === reads) take(status);
  } catch {
    console.warn('[dictation] trigger status');
  }
}

/** Asks for the key listening; when it is still not on, opens the place it is turned on. */
export async function requestInputMonitoring(): Promise<void> {
  const mine = ++reads;
  try {
    const status = await invoke('dictation_input_monitoring_request');
    if (mine === reads) take(status);
    if (status.permission !== 'granted') await invoke('dictation_open_input_monitoring_settings');
  } catch {
    console.warn('[dictation] input monitoring request');
  }
}

/** Main window, at launch: listens first, so a change between listening and reading is not missed. */
export async function followDictationTrigger(): Promise<() => void> {
  const off = await listen('dictation:trigger', (status) => {
    reads++;
    take(status);
  });
  void refreshDictationTrigger();
  const onFocus = () => void refreshDictationTrigger();
  window.addEventListener('focus', onFocus);
  return () => {
    off();
    window.removeEventListener('focus', onFocus);
  };
}

/** The keys that start a dictation now. */
export function activeDictateLabel(status = dictationTrigger.status): string {
  return status?.active === 'fallback' ? comboText(DICTATION_STAND_IN) : comboLabel('dictate');
}

/** The shortcut row's problem sentence while nothing starts a dictation. */
export function dictateBlockedLine(status = dictationTrigger.status): string | null {
  return status?.active === 'none' ? globalShortcutProblem('dictate') : null;
}

export type SingleKeyWait = 'permission' | 'starting' | 'stopped';

/** Why the chosen single key is not what starts dictation, or null when it is (or none is chosen). */
export function singleKeyWait(status = dictationTrigger.status): SingleKeyWait | null {
  if (status === null || status.singleKey === null || status.active === 'singleKey') return null;
  if (status.permission !== 'granted') return 'permission';
  return status.tap === 'proving' ? 'starting' : 'stopped';
}

/** For tests: a new window's store. */
export function resetDictationTriggerForTests(): void {
  dictationTrigger.status = null;
  reads = 0;
}
