// The page's side of reminders over the fake bridge: pushing the
// configuration, the permission, the login item and its question, and
// opening a clicked alert's note.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import { alertOpen, followAlertOpen, openWaitingAlert, resetAlertOpenForTests } from '../../src/lib/stores/alertOpen.svelte';
import {
  answerStartAtLogin, loginItem, reminderSaved, resetLoginItemForTests, setLoginItem, shouldAsk,
} from '../../src/lib/stores/loginItem.svelte';
import { notificationConfigChanged, resetNotificationConfigForTests } from '../../src/lib/stores/notificationConfig';
import {
  followNotificationPermission, notificationPermission, refreshNotificationStatus, resetNotificationPermissionForTests,
} from '../../src/lib/stores/notificationPermission.svelte';
import { prefs, resetSettingsForTests, setAlertOffsets } from '../../src/lib/stores/settings.svelte';
import { toasts } from '../../src/lib/stores/toast.svelte';
import { openCapture, resetUiForTests, ui } from '../../src/lib/stores/ui.svelte';

const ID = '3F2504E0-4F89-41D3-9A0C-0305E82C3301';
const STATUS = { supported: true, permission: 'granted', enabled: true, reminderHour: 17, reminderMinute: 0, alertMinutes: [0] };
const OFF = { supported: true, enabled: false, translocated: false, showWindow: false };

let fake: FakeTransport;
const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};
const calls = (name: string) => fake.calls.filter((c) => c.name === name).map((c) => c.args);

beforeEach(() => {
  fake = createFakeTransport();
  setTransport(fake);
  resetSettingsForTests();
  resetUiForTests();
  resetNotificationConfigForTests();
  resetNotificationPermissionForTests();
  resetLoginItemForTests();
  resetAlertOpenForTests();
  toasts.length = 0;
  fake.on('notifications_set_config', () => null);
  fake.on('notifications_status', () => STATUS);
  fake.on('notifications_request_permission', () => 'granted');
  fake.on('login_item_status', () => OFF);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe('pushing the reminder configuration', () => {
  it('a moving default time is pushed once it holds still, carrying what changed meanwhile', () => {
    vi.useFakeTimers();
    notificationConfigChanged();
    expect(calls('notifications_set_config')).toEqual([{ enabled: true, reminderHour: 17, reminderMinute: 0, alertMinutes: [0] }]);
    for (const hour of [15, 14, 9]) {
      prefs.reminderTime = { hour, minute: 0 };
      notificationConfigChanged();
      vi.advanceTimersByTime(400);
    }
    prefs.notificationsEnabled = false;
    notificationConfigChanged();
    expect(calls('notifications_set_config')).toHaveLength(1);
    vi.advanceTimersByTime(600);
    expect(calls('notifications_set_config').slice(1)).toEqual([
      { enabled: false, reminderHour: 9, reminderMinute: 0, alertMinutes: [0] },
    ]);
  });

  it('an offset change goes at once, as a copy', () => {
    vi.useFakeTimers();
    notificationConfigChanged();
    setAlertOffsets([0, 10]);
    notificationConfigChanged();
    setAlertOffsets([0, 30]);
    notificationConfigChanged();
    const pushed = calls('notifications_set_config').map((c) => c.alertMinutes);
    expect(pushed).toEqual([[0], [0, 10], [0, 30]]);
    expect(pushed[2]).not.toBe(prefs.alertMinutes);
  });
});

describe('the notification permission', () => {
  it('only the newest read applies and a failed read leaves nothing known', async () => {
    const answers: ((v: unknown) => void)[] = [];
    fake.on('notifications_status', () => new Promise((r) => answers.push(r)));
    const first = refreshNotificationStatus();
    const second = refreshNotificationStatus();
    answers[1]({ ...STATUS, permission: 'unknown' });
    answers[0](STATUS);
    await Promise.all([first, second]);
    expect(notificationPermission.status?.permission).toBe('unknown');
    fake.fail('notifications_status', { kind: 'panicked', message: 'x' });
    await refreshNotificationStatus();
    expect(notificationPermission.status).toBeNull();
  });

  it('follows "notifications:status" and the window gaining focus', async () => {
    const off = await followNotificationPermission();
    expect(calls('notifications_status')).toHaveLength(1);
    fake.emit('notifications:status');
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(calls('notifications_status')).toHaveLength(3);
    off();
    fake.emit('notifications:status');
    expect(calls('notifications_status')).toHaveLength(3);
  });
});

describe('the login item and its question', () => {
  it('a saved reminder owes the question; the OS is asked only while reminders are on', async () => {
    prefs.notificationsEnabled = false;
    await reminderSaved();
    expect([loginItem.owed, calls('notifications_request_permission')]).toEqual([true, []]);
    expect(loginItem.status).toEqual(OFF);
    expect(shouldAsk(true)).toBe(false);
    prefs.notificationsEnabled = true;
    await reminderSaved();
    expect(calls('notifications_request_permission')).toHaveLength(1);
    expect(shouldAsk(true)).toBe(true);
  });

  it('shows only while nothing stands in the way', async () => {
    await reminderSaved();
    const blockers: [string, () => void][] = [
      ['onboarding not done', () => {}],
      ['a capture card', () => openCapture()],
      ['the palette', () => (ui.paletteOpen = true)],
      ['a note', () => (ui.detailEntryId = ID)],
      ['notifications denied', () => (notificationPermission.status = { ...STATUS, permission: 'denied' })],
      ['already on', () => (loginItem.status = { ...OFF, enabled: true })],
      ['unsupported', () => (loginItem.status = { ...OFF, supported: false })],
      ['already answered', () => (prefs.startAtLoginAsked = true)],
    ];
    for (const [what, block] of blockers) {
      resetUiForTests();
      loginItem.status = OFF;
      notificationPermission.status = STATUS;
      prefs.startAtLoginAsked = false;
      block();
      expect(shouldAsk(what !== 'onboarding not done'), what).toBe(false);
    }
  });

  it('an answer uses the question up; a refused turn-on says so and reads the item again', async () => {
    await reminderSaved();
    fake.fail('login_item_set', { kind: 'invalidArgument', message: 'invalid login item: no' });
    await answerStartAtLogin(true);
    expect([loginItem.owed, prefs.startAtLoginAsked, loginItem.failed]).toEqual([false, true, true]);
    expect(toasts.map((t) => t.message)).toEqual(["Couldn't change this. Try again."]);
    expect(calls('login_item_status')).toHaveLength(2);
    await reminderSaved();
    expect(loginItem.owed).toBe(false);
  });

  it('a change in flight ignores another', async () => {
    let answer: (v: unknown) => void = () => {};
    fake.on('login_item_set', () => new Promise((r) => (answer = r)));
    const first = setLoginItem(true);
    expect(await setLoginItem(false)).toBe(false);
    answer({ ...OFF, enabled: true });
    expect(await first).toBe(true);
    expect(calls('login_item_set')).toEqual([{ on: true }]);
    expect(loginItem.status?.enabled).toBe(true);
  });
});

describe('opening a clicked alert', () => {
  const entry = { id: ID, text: 'call mom' };

  it('takes a click waiting before it listened, and every later one', async () => {
    let waiting: string | null = ID;
    fake.on('notifications_take_open', () => {
      const id = waiting;
      waiting = null;
      return id;
    });
    await followAlertOpen();
    expect(alertOpen.waiting).toBe(ID);
    alertOpen.waiting = null;
    fake.emit('alert:open');
    await settle();
    expect(alertOpen.waiting).toBeNull();
    expect(calls('notifications_take_open')).toHaveLength(2);
  });

  it('waits for the capture card to close, then opens the note', async () => {
    fake.on('entry_show', () => entry);
    alertOpen.waiting = ID;
    openCapture('compose', 'half a thought');
    await openWaitingAlert(true);
    expect([ui.detailEntryId, alertOpen.waiting]).toEqual([null, ID]);
    resetUiForTests();
    ui.paletteOpen = true;
    await openWaitingAlert(true);
    expect([ui.detailEntryId, alertOpen.waiting, ui.paletteOpen]).toEqual([ID, null, false]);
  });

  it('a note that has gone opens nothing and is forgotten', async () => {
    fake.on('entry_show', () => null);
    alertOpen.waiting = ID;
    await openWaitingAlert(true);
    expect([ui.detailEntryId, alertOpen.waiting]).toEqual([null, null]);
  });
});
