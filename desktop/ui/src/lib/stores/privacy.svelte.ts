// Settings ▸ Privacy's actions: the usage-statistics switch, export and
// import of the notebook, and Delete all data, each saying one line.
import { invoke } from '../bridge/client';
import { failureLine } from '../bridge/failure';
import type { ImportMode } from '../bridge/records';
import { t } from '../copy';
import { importLine } from '../views/settings/importLine';
import { auth } from './auth.svelte';
import { dictationCleanup } from './dictationCleanup.svelte';
import { forget as forgetDictationHistory } from './dictationHistory.svelte';
import { forgetWhatHeldTheNotes } from './emptied';
import { initData, invalidate } from './data.svelte';
import { replayOnboarding } from './settings.svelte';
import { sync } from './sync.svelte';
import { refreshSettingsSync } from './syncedSettings.svelte';
import { pauseSyncHere, readSyncEnrolment, syncsHere, type SyncEnrolment } from './syncEnrolment';
import { flushPending } from './writes';

export const WIPE_FAILED_LINE = "Couldn't delete your data. Nothing was removed.";

export const privacy = $state<{
  share: boolean;
  shareLine: string | null;
  enrolment: SyncEnrolment | null;
  fileBusy: boolean;
  fileLine: string | null;
  fileFailed: boolean;
  wiping: boolean;
  wipeLine: string | null;
}>({ share: true, shareLine: null, enrolment: null, fileBusy: false, fileLine: null, fileFailed: false, wiping: false, wipeLine: null });

/** The page opens: the share switch is on until the read lands, and stays on when it fails. */
export async function openPrivacy(): Promise<void> {
  privacy.shareLine = null;
  privacy.wipeLine = null;
  const share = invoke('telemetry_status').then(
    (s) => void (typeof s?.share === 'boolean' && (privacy.share = s.share)),
    () => {},
  );
  await Promise.all([share, refreshEnrolment(), dictationCleanup.refreshProvider().catch(() => {})]);
}

export async function refreshEnrolment(): Promise<void> {
  try {
    privacy.enrolment = await readSyncEnrolment();
  } catch {
    privacy.enrolment = null;
  }
}

/** The row "Sync across your devices". */
export function syncRowLine(e: SyncEnrolment | null): string {
  if (syncsHere(e)) return t("Encrypted, to Quorvane's server");
  if (e?.consented) return t('Off on this device');
  return t('Off — you have not agreed');
}

export async function setShare(on: boolean): Promise<void> {
  const before = privacy.share;
  privacy.share = on;
  privacy.shareLine = null;
  try {
    const answer = await invoke('telemetry_set_share', { share: on });
    if (typeof answer?.share === 'boolean') privacy.share = answer.share;
  } catch {
    privacy.share = before;
    privacy.shareLine = t("Couldn't change that setting. Try again.");
  }
}

/** `ownLine`: a failure always says `fallback`, never the failure's text. */
async function fileJob(job: () => Promise<string>, fallback: string, ownLine = false): Promise<void> {
  if (privacy.fileBusy) return;
  privacy.fileBusy = true;
  privacy.fileLine = null;
  privacy.fileFailed = false;
  try {
    privacy.fileLine = await job();
  } catch (e) {
    privacy.fileFailed = true;
    privacy.fileLine = ownLine ? t(fallback) : failureLine(e, t(fallback));
  } finally {
    privacy.fileBusy = false;
  }
}

export const exportNotes = () =>
  fileJob(async () => {
    const done = await invoke('notebook_export');
    return done ? t('Exported to {path}', { path: done.path }) : t('Export cancelled.');
  }, "Couldn't export your notes.");

export const importNotes = (mode: ImportMode) =>
  fileJob(async () => {
    const summary = await invoke('notebook_import', { mode });
    if (!summary) return t('Import cancelled.');
    await invalidate();
    await initData().catch(() => {});
    return importLine(summary);
  }, "Couldn't import that file.", true);

/** Armed only by exactly "DELETE", blanks around it aside. */
export const wipeArmed = (typed: string): boolean => typed.trim() === 'DELETE';

/**
 * Delete all data: sync paused here first when it runs (or the drive would
 * pull every note back down), every queued write landed, the wipe, then what
 * the page held forgotten. Answers whether it went through; the caller then
 * closes the confirmation, and the onboarding plays again.
 */
export async function deleteAllData(): Promise<boolean> {
  if (privacy.wiping) return false;
  privacy.wiping = true;
  privacy.wipeLine = null;
  try {
    const enrolment = await readSyncEnrolment();
    if (syncsHere(enrolment)) await pauseSyncHere();
    await flushPending();
    await invoke('data_wipe');
    forgetDictationHistory();
    await dictationCleanup.providerWiped();
    dictationCleanup.resetInstructions();
    forgetWhatHeldTheNotes();
  } catch (e) {
    privacy.wipeLine = failureLine(e, t(WIPE_FAILED_LINE));
    privacy.wiping = false;
    return false;
  }
  // A fresh notebook: the starter categories a first launch gets, every list read again.
  await initData().catch(() => console.warn('[privacy] the fresh notebook was not read'));
  await invalidate();
  await Promise.all([auth.refresh().catch(() => {}), refreshEnrolment(), sync.refresh(), refreshSettingsSync()]);
  privacy.wiping = false;
  replayOnboarding();
  return true;
}

/** For tests. */
export function resetPrivacyForTests(): void {
  Object.assign(privacy, { share: true, shareLine: null, enrolment: null, fileBusy: false, fileLine: null, fileFailed: false, wiping: false, wipeLine: null });
}
