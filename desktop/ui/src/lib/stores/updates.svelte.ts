// The self-updater as the page follows it: this build's version, when it
// last looked, its two switches and what it is doing, and the three things a
// person can ask of it: check now, restart into the update, change a switch.
import { invoke, listen } from '../bridge/client';
import { textOf } from '../bridge/failure';
import type { UpdatePhase, UpdateStatus } from '../bridge/records';
import { t } from '../copy';
import { showError } from './toast.svelte';

/** The native phases, and the page's own: installed, restarting through the same exit as quitting. */
export type PagePhase = UpdatePhase | { kind: 'restarting'; version: string };

export const updates = $state<{
  version: string | null;
  lastChecked: number | null;
  autoCheck: boolean;
  popups: boolean;
  updatesItself: boolean;
  /**
   * When a check asked for here last ended in a failure. The updater keeps
   * only its last successful check (its hourly schedule runs from that);
   * the page's checked line speaks of the attempt too.
   */
  triedAt: number | null;
  phase: PagePhase;
}>({ version: null, lastChecked: null, autoCheck: true, popups: true, updatesItself: true, triedAt: null, phase: { kind: 'idle' } });

/** What the native side answers a check in a copy that does not update itself: a state, not a failure. */
export const DOES_NOT_UPDATE_ITSELF = "this build doesn't update itself";
export const UPDATED_BY_INSTALLER_LINE = 'This copy is updated by whoever installed it.';

/** A copy that cannot install an update of its own. */
export function updatedElsewhere(): boolean {
  return !updates.updatesItself || (updates.phase.kind === 'failed' && updates.phase.reason === DOES_NOT_UPDATE_ITSELF);
}

/** The time the checked line speaks of: the last check, or a later attempt that failed. */
export function checkedAt(): number | null {
  const { lastChecked, triedAt } = updates;
  if (triedAt === null) return lastChecked;
  return lastChecked === null ? triedAt : Math.max(lastChecked, triedAt);
}

export function canInstall(): boolean {
  return updates.phase.kind === 'ready';
}

export function updateBusy(): boolean {
  const k = updates.phase.kind;
  return k === 'checking' || k === 'downloading' || k === 'installing' || k === 'restarting';
}

function isStatus(value: unknown): value is UpdateStatus {
  if (typeof value !== 'object' || value === null) return false;
  const s = value as Partial<UpdateStatus>;
  return typeof s.phase === 'object' && s.phase !== null && typeof (s.phase as { kind?: unknown }).kind === 'string';
}

/** Takes a status from the native side; while restarting only a failure replaces the phase. */
export function takeUpdateStatus(value: unknown): void {
  if (!isStatus(value)) return;
  if (typeof value.version === 'string' && value.version) updates.version = value.version;
  updates.lastChecked = typeof value.lastChecked === 'number' ? value.lastChecked : null;
  if (typeof value.autoCheck === 'boolean') updates.autoCheck = value.autoCheck;
  if (typeof value.popups === 'boolean') updates.popups = value.popups;
  if (typeof value.updatesItself === 'boolean') updates.updatesItself = value.updatesItself;
  if (updates.phase.kind === 'restarting' && value.phase.kind !== 'failed') return;
  updates.phase = value.phase;
}

function failed(e: unknown): void {
  updates.phase = { kind: 'failed', reason: textOf(e) };
}

let listening = false;

/** Follows "update:status" once, then reads the status; a failed read is ignored (the version is decoration). */
export async function loadUpdates(): Promise<void> {
  if (!listening) {
    listening = true;
    void listen('update:status', takeUpdateStatus);
  }
  try {
    takeUpdateStatus(await invoke('update_status'));
  } catch {
    /* the status stays as it was */
  }
}

/** Checks now; anything newer downloads before the answer, which then says "ready". */
export async function checkForUpdates(): Promise<void> {
  if (updateBusy()) return;
  updates.phase = { kind: 'checking' };
  try {
    takeUpdateStatus(await invoke('update_check'));
  } catch (e) {
    failed(e);
  }
  if (endedInFailure() && updates.updatesItself) updates.triedAt = Date.now();
}

/** Read afresh: the answer of a check replaced the phase it set. */
function endedInFailure(): boolean {
  return updates.phase.kind === 'failed';
}

/** Restarts into the waiting update: the native side quits as the person quitting does, then installs. */
export async function installUpdate(): Promise<void> {
  const phase = updates.phase;
  if (phase.kind !== 'ready') return;
  updates.phase = { kind: 'restarting', version: phase.version };
  try {
    await invoke('update_restart');
  } catch (e) {
    failed(e);
  }
}

async function setPrefs(autoCheck: boolean, popups: boolean): Promise<void> {
  updates.autoCheck = autoCheck;
  updates.popups = popups;
  try {
    takeUpdateStatus(await invoke('update_set_prefs', { autoCheck, popups }));
  } catch (e) {
    // A switch that did not take (a full disk, say) is said, then read back
    // rather than left showing.
    console.warn('[updates] the switches were not saved', e);
    showError(t("That setting couldn't be saved."));
    await loadUpdates();
  }
}

export const setAutoCheck = (on: boolean) => setPrefs(on, updates.popups);
export const setPopups = (on: boolean) => setPrefs(updates.autoCheck, on);

/** The update line of a phase, in the given language. */
export function phaseLine(phase: PagePhase, lang?: string): string {
  switch (phase.kind) {
    case 'idle':
      return '';
    case 'checking':
      return t('Checking…', {}, lang);
    case 'upToDate':
      return t("You're on the latest version.", {}, lang);
    case 'ready':
      return t('Version {version} is available.', { version: phase.version }, lang);
    case 'downloading':
      if (typeof phase.total === 'number' && phase.total > 0) {
        const percent = Math.round((phase.received / phase.total) * 100);
        return t('Downloading {version} — {percent}%', { version: phase.version, percent }, lang);
      }
      return t('Downloading {version}…', { version: phase.version }, lang);
    case 'installing':
      return t('Installing {version}…', { version: phase.version }, lang);
    case 'restarting':
      return t('Restarting into {version}…', { version: phase.version }, lang);
    case 'failed':
      return t("Couldn't update: {reason}", { reason: textOf(phase.reason) }, lang);
    default:
      return '';
  }
}

/** The landed reads, kept for their callers. */
export function updateStatus(): Promise<UpdateStatus> {
  return invoke('update_status');
}

export function checkNow(): Promise<UpdateStatus> {
  return invoke('update_check');
}

/** For tests. */
export function resetUpdatesForTests(): void {
  listening = false;
  updates.version = null;
  updates.lastChecked = null;
  updates.autoCheck = true;
  updates.popups = true;
  updates.updatesItself = true;
  updates.triedAt = null;
  updates.phase = { kind: 'idle' };
}
