// Pushing the reminder configuration to the native scheduler. The time field
// writes on every segment, so a moved default time waits until it has held
// still for a second (each value in between would re-time the day's
// reminders); anything else goes at once, and a push never carries a time
// still moving.
import { invoke } from '../bridge/client';
import { prefs } from './settings.svelte';

export const TIME_SETTLE_MS = 1000;

interface Pushed {
  enabled: boolean;
  reminderHour: number;
  reminderMinute: number;
  alertMinutes: number[];
}

let last: Pushed | null = null;
// The time as last seen, pushed or still settling.
let seenTime: string | null = null;
let waiting: ReturnType<typeof setTimeout> | null = null;

function current(): Pushed {
  return {
    enabled: prefs.notificationsEnabled,
    reminderHour: prefs.reminderTime.hour,
    reminderMinute: prefs.reminderTime.minute,
    alertMinutes: [...prefs.alertMinutes],
  };
}

function push(): void {
  waiting = null;
  last = current();
  invoke('notifications_set_config', last).catch((e) => console.warn('[reminders] the configuration was not pushed', e));
}

/** Called by the root's effect whenever the switch, the time or an offset changes. */
export function notificationConfigChanged(): void {
  const now = current();
  const time = `${now.reminderHour}:${now.reminderMinute}`;
  const timeMoved = last !== null && time !== seenTime;
  seenTime = time;
  if (timeMoved) {
    if (waiting !== null) clearTimeout(waiting);
    waiting = setTimeout(push, TIME_SETTLE_MS);
    return;
  }
  // A push already waiting for the time carries this change too.
  if (waiting !== null) return;
  push();
}

export function resetNotificationConfigForTests(): void {
  if (waiting !== null) clearTimeout(waiting);
  waiting = null;
  last = null;
  seenTime = null;
}
