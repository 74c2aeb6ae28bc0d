// Clicks on alerts: the note a clicked alert names waits here until opening
// it loses nothing, then opens. A note that has gone opens nothing: the
// window coming up is all that happens.
import { invoke, listen } from '../bridge/client';
import type { Unlisten } from '../bridge/transport';
import { openNote, ui } from './ui.svelte';

export const alertOpen = $state<{ waiting: string | null }>({ waiting: null });

// Counts clicks taken, so a read that a newer click overtook changes nothing.
let clicks = 0;

async function take(): Promise<void> {
  try {
    const id = await invoke('notifications_take_open');
    if (id !== null) {
      clicks++;
      alertOpen.waiting = id;
    }
  } catch (e) {
    console.warn('[reminders] could not take the clicked alert', e);
  }
}

/** Listens first, then takes a click that is already waiting (the one that launched the app). */
export async function followAlertOpen(): Promise<Unlisten> {
  const off = await listen('alert:open', () => void take());
  await take();
  return off;
}

function safeToOpen(onboardingPassed: boolean): boolean {
  return onboardingPassed && !ui.captureOpen && !(ui.detailMode === 'page' && ui.syncKeyScreenOpen);
}

/** Re-run by an effect whenever what it waits on changes. */
export async function openWaitingAlert(onboardingPassed: boolean): Promise<void> {
  const id = alertOpen.waiting;
  if (id === null || !safeToOpen(onboardingPassed)) return;
  const mine = clicks;
  let entry = null;
  try {
    entry = await invoke('entry_show', { id });
  } catch (e) {
    console.warn('[reminders] could not read the clicked note', e);
  }
  if (mine !== clicks || !safeToOpen(onboardingPassed)) return;
  alertOpen.waiting = null;
  if (entry === null) return;
  ui.paletteOpen = false;
  openNote(entry.id);
}

export function resetAlertOpenForTests(): void {
  clicks++;
  alertOpen.waiting = null;
}
