// The OS's notification permission as the native side reads it. Only the
// newest read's answer applies; a failed read leaves null, since nothing
// known beats a stale answer.
import { invoke, listen } from '../bridge/client';
import type { Unlisten } from '../bridge/transport';
import type { NotificationStatus } from '../bridge/records';

export const notificationPermission = $state<{ status: NotificationStatus | null }>({ status: null });

let ticket = 0;

export async function refreshNotificationStatus(): Promise<void> {
  const mine = ++ticket;
  try {
    const status = await invoke('notifications_status');
    if (mine === ticket) notificationPermission.status = status;
  } catch {
    if (mine === ticket) notificationPermission.status = null;
  }
}

/** Reads now, on every "notifications:status" and whenever the window gains focus. */
export async function followNotificationPermission(): Promise<Unlisten> {
  const onFocus = () => void refreshNotificationStatus();
  window.addEventListener('focus', onFocus);
  const off = await listen('notifications:status', () => void refreshNotificationStatus());
  await refreshNotificationStatus();
  return () => {
    window.removeEventListener('focus', onFocus);
    off();
  };
}

/** Where things stand now; the person's answer arrives later as "notifications:status". */
export async function requestNotificationPermission(): Promise<string | null> {
  try {
    return await invoke('notifications_request_permission');
  } catch (e) {
    console.warn('[reminders] the permission request failed', e);
    return null;
  }
}

export function resetNotificationPermissionForTests(): void {
  ticket++;
  notificationPermission.status = null;
}

/** Opens the system's notification settings for this application. */
export function openNotificationSettings(): void {
  invoke('notifications_open_settings').catch((e) => console.warn('[reminders] could not open the notification settings', e));
}
