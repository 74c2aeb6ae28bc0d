// Settings ▸ Reminders and the Startup panel in happy-dom over the fake bridge.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import { resetLoginItemForTests } from '../../src/lib/stores/loginItem.svelte';
import { resetNotificationPermissionForTests } from '../../src/lib/stores/notificationPermission.svelte';
import { prefs, resetSettingsForTests } from '../../src/lib/stores/settings.svelte';
import RemindersPage from '../../src/lib/views/settings/RemindersPage.svelte';
import StartupPage from '../../src/lib/views/settings/StartupPage.svelte';
import { addAlert, alertMenu, chooseAlert } from '../../src/lib/views/settings/alertChoices';

const STATUS = { supported: true, permission: 'granted', enabled: true, reminderHour: 17, reminderMinute: 0, alertMinutes: [0] };
const LOGIN = { supported: true, enabled: false, translocated: false, showWindow: false };

let fake: FakeTransport;
let mounted: Record<string, unknown> | null = null;
const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  flushSync();
};
const q = (testid: string) => document.querySelector(`[data-testid="${testid}"]`) as HTMLElement | null;
const footerOf = (panel: string) => q(panel)?.querySelector('[data-testid="panel-footer"]')?.textContent?.trim() ?? null;

beforeEach(() => {
  fake = createFakeTransport();
  setTransport(fake);
  resetSettingsForTests();
  resetNotificationPermissionForTests();
  resetLoginItemForTests();
  fake.on('notifications_status', () => STATUS);
  fake.on('login_item_status', () => LOGIN);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

async function show(page: typeof RemindersPage | typeof StartupPage) {
  const target = document.createElement('div');
  document.body.appendChild(target);
  mounted = mount(page, { target, props: { title: '' } });
  await settle();
}

describe('the alert menus', () => {
  it('offer None only beside a second alert and never the other row’s choice', () => {
    expect(alertMenu([0, 10], 0).map((c) => c.label)).toEqual(['None', 'At time', '30 min before', '1 hour before', '1 day before']);
    expect(alertMenu([0], 0).map((c) => c.label)).toEqual(['At time', '10 min before', '30 min before', '1 hour before', '1 day before']);
    expect(alertMenu([45], 0).at(-1)).toEqual({ value: '45', label: '45 min before' });
    expect(chooseAlert([0, 10], 0, 'none')).toEqual([10]);
    expect(chooseAlert([0, 10], 1, '60')).toEqual([0, 60]);
    expect(addAlert([0])).toEqual([0, 10]);
    expect(addAlert([10])).toEqual([10, 0]);
  });
});

describe('Settings ▸ Reminders', () => {
  it.each([
    ['granted', 'Allowed', false],
    ['denied', 'Denied', false],
    ['prompt', 'Not set', false],
    ['unknown', '', true],
  ])('a %s permission reads "%s"', async (permission, word, untold) => {
    fake.on('notifications_status', () => ({ ...STATUS, permission }));
    await show(RemindersPage);
    expect(q('permission-word')?.textContent).toBe(word);
    const hidden = 'Focus and Do Not Disturb can still hide alerts.';
    expect(footerOf('reminders-permission-panel')).toBe(
      untold
        ? `This device doesn't tell Quorvane whether notifications are on. If reminders don't appear, check its notification settings. ${hidden}`
        : hidden,
    );
    expect(q('notifications-off-banner') !== null).toBe(permission === 'denied');
  });

  it('the banner opens the desktop’s notification settings', async () => {
    fake.on('notifications_status', () => ({ ...STATUS, permission: 'denied' }));
    fake.on('notifications_open_settings', () => null);
    await show(RemindersPage);
    q('notifications-off-banner')!.click();
    await settle();
    expect(fake.calls.filter((c) => c.name === 'notifications_open_settings')).toHaveLength(1);
  });

  it('a time that does not read keeps the stored one and shows it again on leaving', async () => {
    await show(RemindersPage);
    const field = q('reminder-time') as HTMLInputElement;
    for (const [typed, kept] of [['08:15', { hour: 8, minute: 15 }], ['', { hour: 8, minute: 15 }], ['25:00', { hour: 8, minute: 15 }]] as const) {
      field.value = typed;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      expect(prefs.reminderTime).toEqual(kept);
    }
    field.dispatchEvent(new Event('blur'));
    expect(field.value).toBe('08:15');
  });

  it('turning reminders on asks for permission and reads the status again', async () => {
    fake.on('notifications_request_permission', () => 'granted');
    prefs.notificationsEnabled = false;
    await show(RemindersPage);
    const before = fake.calls.filter((c) => c.name === 'notifications_status').length;
    (q('reminders-switch-panel')!.querySelector('[role="switch"]') as HTMLElement).click();
    await settle();
    expect(prefs.notificationsEnabled).toBe(true);
    expect(fake.calls.filter((c) => c.name === 'notifications_request_permission')).toHaveLength(1);
    expect(fake.calls.filter((c) => c.name === 'notifications_status').length).toBe(before + 1);
  });

  it('a refused login-item change says so under its switch', async () => {
    fake.fail('login_item_set', { kind: 'invalidArgument', message: 'invalid login item: no' });
    await show(RemindersPage);
    (q('start-at-login-row')!.querySelector('[role="switch"]') as HTMLElement).click();
    await settle();
    expect(footerOf('reminders-login-panel')).toBe("Couldn't change this. Try again.");
  });
});

describe('the Startup panel', () => {
  it('shows the window at login only while the login item is on', async () => {
    await show(StartupPage);
    const showWindowSwitch = () => q('show-window-row')!.querySelector('[role="switch"]') as HTMLButtonElement;
    expect(showWindowSwitch().disabled).toBe(true);
    expect(q('show-window-row')!.textContent).toContain(
      'When off, Quorvane starts quietly in the system tray and reminders still ring. Opening it yourself always shows the window.',
    );
    unmount(mounted!);
    fake.on('login_item_status', () => ({ ...LOGIN, enabled: true }));
    fake.on('login_item_show_window', ({ on }) => ({ ...LOGIN, enabled: true, showWindow: on }));
    resetLoginItemForTests();
    document.body.innerHTML = '';
    await show(StartupPage);
    expect(showWindowSwitch().disabled).toBe(false);
    showWindowSwitch().click();
    await settle();
    expect(fake.calls.filter((c) => c.name === 'login_item_show_window').map((c) => c.args)).toEqual([{ on: true }]);
    expect(showWindowSwitch().getAttribute('aria-checked')).toBe('true');
  });

  it('is not shown where the login item is unsupported', async () => {
    fake.on('login_item_status', () => ({ ...LOGIN, supported: false }));
    await show(StartupPage);
    expect(q('startup-panel')).toBeNull();
  });
});
