// The login item and the one question about starting at login, owed after
// the first saved reminder that will ring and used up only by an answer.
import { invoke, listen } from '../bridge/client';
import type { LoginItemStatus } from '../bridge/records';
import type { Unlisten } from '../bridge/transport';
import { t } from '../copy';
import { notificationPermission, requestNotificationPermission } from './notificationPermission.svelte';
import { prefs } from './settings.svelte';
import { showError } from './toast.svelte';
import { ui } from './ui.svelte';

export const loginItem = $state<{ status: LoginItemStatus | null; owed: boolean; failed: boolean }>({
  status: null,
  owed: false,
  failed: false,
});

let ticket = 0;
let changing = false;

/** Only the newest read applies; a failed read keeps what was shown. */
export async function refreshLoginItem(): Promise<void> {
  const mine = ++ticket;
  try {
    const status = await invoke('login_item_status');
    if (mine === ticket) loginItem.status = status;
  } catch (e) {
    console.warn('[login item] could not read it', e);
  }
}

async function change(run: () => Promise<LoginItemStatus>): Promise<boolean> {
  if (changing) return false;
  changing = true;
  loginItem.failed = false;
  try {
    const status = await run();
    ticket++;
    loginItem.status = status;
    return true;
  } catch (e) {
    console.warn('[login item] the change was refused', e);
    loginItem.failed = true;
    await refreshLoginItem();
    return false;
  } finally {
    changing = false;
  }
}

export function setLoginItem(on: boolean): Promise<boolean> {
  if (changing) return Promise.resolve(false);
  prefs.startAtLoginAsked = true;
  return change(() => invoke('login_item_set', { on }));
}

export function setShowWindowAtLogin(on: boolean): Promise<boolean> {
  return change(() => invoke('login_item_show_window', { on }));
}

/** A reminder that will ring was saved. */
export async function reminderSaved(): Promise<void> {
  if (!prefs.startAtLoginAsked && !loginItem.owed) loginItem.owed = true;
  if (prefs.notificationsEnabled) await requestNotificationPermission();
  await refreshLoginItem();
}

/** Whether the question may show now; one held back comes when it can. */
export function shouldAsk(onboardingPassed: boolean): boolean {
  const status = loginItem.status;
  return (
    loginItem.owed &&
    !prefs.startAtLoginAsked &&
    status !== null &&
    status.supported &&
    !status.enabled &&
    !status.translocated &&
    prefs.notificationsEnabled &&
    notificationPermission.status?.permission !== 'denied' &&
    onboardingPassed &&
    !ui.captureOpen &&
    !ui.paletteOpen &&
    ui.detailEntryId === null
  );
}

export async function answerStartAtLogin(yes: boolean): Promise<void> {
  prefs.startAtLoginAsked = true;
  loginItem.owed = false;
  if (!yes) return;
  if (!(await setLoginItem(true))) showError(t("Couldn't change this. Try again."));
}

export function followReminderSaved(): Promise<Unlisten> {
  return listen('reminder:saved', () => void reminderSaved());
}

export function resetLoginItemForTests(): void {
  ticket++;
  changing = false;
  loginItem.status = null;
  loginItem.owed = false;
  loginItem.failed = false;
}
