// Reminders against the real executable's test host on a private session
// bus with python3-dbusmock's notification server: the configuration the
// page pushes, the Reminders and Startup pages, the start-at-login question
// and a clicked alert opening its note. Screenshots go to test-results/.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { findFile } from './files.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { POLL_TIMEOUT_MS } from './poll.mjs';

const tools = ['/usr/bin/dbus-daemon', '/usr/bin/gdbus', '/usr/bin/python3'].every(existsSync) &&
  spawnSync('/usr/bin/python3', ['-c', 'import dbusmock']).status === 0;
const skip = (!existsSync(EXECUTABLE) && 'the executable is not built') || (!tools && 'no dbus-daemon or python3-dbusmock');
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(check, what, ms = 30000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await sleep(50);
  }
  throw new Error(`gave up waiting for ${what}`);
}

/** A session bus of the test's own, optionally with the notification server on it. */
async function privateBus({ server }) {
  const folder = mkdtempSync(join(tmpdir(), 'quorvane-bus-'));
  const address = `unix:path=${join(folder, 'bus')}`;
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address };
  const children = [spawn('/usr/bin/dbus-daemon', ['--session', '--nofork', `--address=${address}`], { stdio: 'ignore' })];
  const gdbus = (...args) => spawnSync('/usr/bin/gdbus', ['call', '--session', ...args], { env, encoding: 'utf8' });
  const owned = () => /true/.test(gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.Notifications').stdout ?? '');
  await until(() => gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.GetId').status === 0, 'the bus');
  const log = join(folder, 'notices.log');
  if (server) {
    children.push(spawn('/usr/bin/python3', ['-m', 'dbusmock', '--session', '-t', 'notification_daemon', '-l', log,
      '-p', '{"capabilities": "body actions"}'], { env, stdio: 'ignore' }));
    await until(owned, 'the notification server');
  }
  return {
    address,
    notifies: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter((l) => l.includes(' Notify "')) : []),
    click: (id) => gdbus('--dest', 'org.freedesktop.Notifications', '--object-path', '/org/freedesktop/Notifications',
      '--method', 'org.freedesktop.DBus.Mock.EmitSignal', 'org.freedesktop.Notifications', 'ActionInvoked', 'us',
      `[<uint32 ${id}>, <'default'>]`).status === 0,
    stop() {
      for (const child of children.reverse()) child.kill('SIGTERM');
      rmSync(folder, { recursive: true, force: true });
    },
  };
}


let browser;
before(async () => {
  if (!skip) browser = await launch();
});
after(async () => browser?.close());

async function openMain(host) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  const configs = [];
  page.on('request', (r) => {
    if (r.url().includes('/__invoke/notifications_set_config')) configs.push(JSON.parse(r.postData() ?? '{}'));
  });
  await page.goto(pageUrl(host, 'main'));
  await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  await page.waitForFunction(() => window.__quorvaneTest.stores.data.data.ready, null, { timeout: POLL_TIMEOUT_MS });
  return { page, configs };
}

async function openSettings(page, row) {
  await page.click('[data-testid="nav-settings"]');
  await page.click(`[data-testid="${row}"]`);
}

const invoke = (page, name, args) => page.evaluate(([n, a]) => window.__quorvaneTest.invoke(n, a), [name, args]);
const footer = (page, panel) => page.textContent(`[data-testid="${panel}"] [data-testid="panel-footer"]`);
const permissionWord = (page) => page.textContent('[data-testid="permission-word"]');

function reminder(id, due, text = 'call mom') {
  const now = new Date().toISOString();
  return { id, kind: 'reminder', text, categoryId: null, dueDate: due.toISOString(), hasTime: true, done: false,
    completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false, createdAt: now,
    updatedAt: now, embedding: [], embeddingModelVersion: '', sourceRecordingId: null };
}

function tomorrowAt5() {
  const at = new Date();
  at.setDate(at.getDate() + 1);
  at.setHours(17, 0, 0, 0);
  return at;
}

describe('reminders with a notification server', { skip }, () => {
  let bus;
  let host;
  before(async () => {
    bus = await privateBus({ server: true });
    host = await startNativeHost(() => {}, { args: ['--session-notifications'], env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
  });
  after(() => {
    if (host) stopNativeHost(host);
    bus?.stop();
  });

  test('the default time settles before it is pushed; offsets go at once', async () => {
    const { page, configs } = await openMain(host);
    await openSettings(page, 'hub-reminders');
    await until(() => configs.length === 1, 'the first push');
    const time = page.locator('[data-testid="reminder-time"]');
    // Typed in one go, each a moment after the last, well inside the settling pause.
    await time.evaluate(async (el) => {
      el.focus();
      for (const value of ['15:00', '14:00', '09:00']) {
        el.value = value;
        el.dispatchEvent(new Event('input', { bubbles: true }));
        await new Promise((r) => setTimeout(r, 20));
      }
    });
    await until(() => configs.length >= 2, 'the settled push');
    // Had an earlier time been pushed too, the later push would be here by now.
    await sleep(1500);
    assert.deepEqual(configs.slice(1), [{ enabled: true, reminderHour: 9, reminderMinute: 0, alertMinutes: [0] }]);
    const written = '{"enabled":true,"reminderHour":9,"reminderMinute":0,"alertMinutes":[0]}';
    await until(() => {
      const at = findFile(host.home, 'reminders-config.json');
      return at !== null && readFileSync(at, 'utf8') === written;
    }, 'the configuration file');
    const file = findFile(host.home, 'reminders-config.json');
    assert.ok(file, 'the configuration file');
    assert.equal(readFileSync(file, 'utf8'), '{"enabled":true,"reminderHour":9,"reminderMinute":0,"alertMinutes":[0]}');
    // A time that does not read keeps the stored one and shows it again on leaving.
    await time.evaluate((el) => {
      el.value = '';
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await page.click('[data-testid="settings-title"]');
    assert.equal(await time.inputValue(), '09:00');

    await page.click('[data-testid="add-alert"]');
    await until(() => configs.at(-1)?.alertMinutes?.length === 2, 'the added alert');
    assert.deepEqual(configs.at(-1).alertMinutes, [0, 10]);
    const menus = page.locator('[data-testid="alert-menu"]');
    assert.deepEqual(await menus.nth(0).locator('option').allTextContents(),
      ['None', 'At time', '30 min before', '1 hour before', '1 day before']);
    const pushed = configs.length;
    await menus.nth(1).selectOption({ label: '1 hour before' });
    await until(() => configs.length === pushed + 1, 'the second offset');
    assert.deepEqual(configs.at(-1).alertMinutes, [0, 60]);
    await menus.nth(0).selectOption({ label: 'None' });
    await until(() => configs.at(-1).alertMinutes.length === 1, 'the removal');
    assert.equal(await menus.count(), 1);
    assert.ok(!(await menus.nth(0).locator('option').allTextContents()).includes('None'));
    await menus.nth(0).selectOption({ label: 'At time' });
    await until(() => configs.at(-1).alertMinutes[0] === 0, 'the alert back at its time');
    await page.close();
  });

  test('the Reminders page: the switch pushes both states and the server allows notifications', async () => {
    const { page, configs } = await openMain(host);
    await openSettings(page, 'hub-reminders');
    await until(async () => (await permissionWord(page)) === 'Allowed', 'the permission word');
    assert.equal(await footer(page, 'reminders-permission-panel'), 'Focus and Do Not Disturb can still hide alerts.');
    const toggle = page.locator('[data-testid="reminders-switch-panel"] [role="switch"]');
    await until(() => configs.length >= 1, 'the first push');
    await toggle.click();
    await until(() => configs.at(-1).enabled === false, 'the switch off');
    await toggle.click();
    await until(() => configs.at(-1).enabled === true, 'the switch on');
    mkdirSync(OUTPUT, { recursive: true });
    await page.screenshot({ path: join(OUTPUT, 'settings-reminders.png'), fullPage: true });
    await page.close();
  });

  test('start at login: owed after a ringing reminder, asked once reminders are on and no card is open', async () => {
    const { page } = await openMain(host);
    const asks = [];
    page.on('request', (r) => r.url().includes('/__invoke/notifications_request_permission') && asks.push(r.url()));
    await page.evaluate(() => window.__quorvaneTest.stores.ui.openSettings('reminders'));
    const toggle = page.locator('[data-testid="reminders-switch-panel"] [role="switch"]');
    await toggle.click();
    await page.waitForFunction(() => document.querySelector('[data-testid="reminders-switch-panel"] [role="switch"]')
      ?.getAttribute('aria-checked') === 'false');
    const saved = await invoke(page, 'entry_upsert', { entry: reminder(crypto.randomUUID().toUpperCase(), tomorrowAt5()) });
    assert.deepEqual(saved, { ok: null });
    await sleep(500);
    assert.equal(await page.locator('[data-testid="start-at-login-ask"]').count(), 0, 'held back while reminders are off');
    assert.deepEqual(asks, []);

    // The card is modal: the page behind it takes no clicks, so reminders go
    // back on through the settings store while it is open.
    await page.evaluate(() => window.__quorvaneTest.stores.ui.openCapture('compose', 'half a thought'));
    await page.evaluate(() => window.__quorvaneTest.stores.settings.setNotificationsEnabled(true));
    await sleep(300);
    assert.equal(await page.locator('[data-testid="start-at-login-ask"]').count(), 0, 'held back behind the card');
    await page.evaluate(() => window.__quorvaneTest.stores.ui.closeOverlays());
    await page.waitForSelector('[data-testid="start-at-login-ask"]');
    assert.equal(await page.textContent('#login-ask-title'), 'Start Quorvane at login?');
    await page.screenshot({ path: join(OUTPUT, 'start-at-login-question.png') });
    await page.click('[data-testid="start-at-login-ask"] button.primary');
    const entry = join(host.home, 'config', 'autostart', 'quorvane.desktop');
    await until(() => existsSync(entry), 'the autostart entry');
    await page.close();

    const again = (await openMain(host)).page;
    await invoke(again, 'entry_upsert', { entry: reminder(crypto.randomUUID().toUpperCase(), tomorrowAt5()) });
    await sleep(500);
    assert.equal(await again.locator('[data-testid="start-at-login-ask"]').count(), 0, 'never asked again');
    await again.close();
  });

  test('the Startup panel: show window at login only while the login item is on', async () => {
    const { page } = await openMain(host);
    await openSettings(page, 'hub-startup');
    const start = page.locator('[data-testid="start-at-login-row"] [role="switch"]');
    const show = page.locator('[data-testid="show-window-row"] [role="switch"]');
    if ((await start.getAttribute('aria-checked')) === 'true') await start.click();
    await page.waitForFunction(() => document.querySelector('[data-testid="show-window-row"] [role="switch"]')?.disabled);
    await start.click();
    await page.waitForFunction(() => !document.querySelector('[data-testid="show-window-row"] [role="switch"]')?.disabled);
    await show.click();
    await until(() => findFile(host.home, 'show-window-at-login') !== null, 'the show-window marker');
    await page.screenshot({ path: join(OUTPUT, 'settings-startup.png'), fullPage: true });
    await page.close();
  });

  test('a clicked alert opens its note, once the capture card with words has closed', async () => {
    const { page } = await openMain(host);
    const gone = crypto.randomUUID().toUpperCase();
    const id = crypto.randomUUID().toUpperCase();
    const before = bus.notifies().length;
    await invoke(page, 'entry_upsert', { entry: reminder(gone, new Date(Date.now() + 2000), 'a note that goes') });
    await invoke(page, 'entry_upsert', { entry: reminder(id, new Date(Date.now() + 3000), 'water the plants') });
    await invoke(page, 'data_changed', {});
    await until(() => bus.notifies().length >= before + 2, 'both alerts at the server', 15000);
    const lines = bus.notifies().slice(before);
    const serverId = (text) => before + 1 + lines.findIndex((l) => l.includes(text));

    // A click naming a note that has gone opens nothing.
    await invoke(page, 'entry_delete', { id: gone });
    assert.ok(bus.click(serverId('a note that goes')));
    await sleep(700);
    assert.equal(await page.evaluate(() => window.__quorvaneTest.stores.ui.ui.detailEntryId), null);

    await page.evaluate(() => window.__quorvaneTest.stores.ui.openCapture('compose', 'half a thought'));
    assert.ok(bus.click(serverId('water the plants')));
    await sleep(700);
    assert.equal(await page.evaluate(() => window.__quorvaneTest.stores.ui.ui.detailEntryId), null, 'the card holds words');
    await page.evaluate(() => window.__quorvaneTest.stores.ui.closeOverlays());
    await page.waitForFunction((want) => window.__quorvaneTest.stores.ui.ui.detailEntryId === want, id);
    await page.close();
  });

  test('the conflict copy an own save makes of a reminder never rings; the reminder rings once', async () => {
    const { page } = await openMain(host);
    const id = crypto.randomUUID().toUpperCase();
    const due = new Date(Date.now() + 8000);
    const before = bus.notifies().length;
    const stored = reminder(id, due, 'phone the plumber');
    await invoke(page, 'entry_upsert', { entry: stored });
    // A later reminder: once it has rung, anything due at the first has too.
    await invoke(page, 'entry_upsert', { entry: reminder(crypto.randomUUID().toUpperCase(), new Date(due.getTime() + 1000), 'feed the cat') });
    // This window's save over a base the stored text has moved from: the stored version becomes a copy.
    const copy = await page.evaluate(async (r) => {
      const { saveMerging, invalidate } = window.__quorvaneTest.stores.data;
      const saved = await saveMerging({ ...r, text: 'ring the sink man', updatedAt: new Date().toISOString() }, { ...r, text: 'phone the' });
      await invalidate();
      return saved.copy;
    }, stored);
    assert.equal(Date.parse(copy.dueDate), due.getTime(), 'the copy keeps the date a person sees');
    assert.ok(Date.now() < due.getTime(), 'the save landed before the reminder was due');
    await until(() => bus.notifies().slice(before).some((l) => l.includes('feed the cat')), 'the later reminder at the server', 30000);
    const lines = bus.notifies().slice(before);
    assert.equal(lines.filter((l) => l.includes('ring the sink man')).length, 1, 'the reminder rings once');
    assert.equal(lines.filter((l) => l.includes('phone the plumber')).length, 0, 'the copy never rings');
    await page.close();
  });
});

describe('reminders without a notification server', { skip }, () => {
  let bus;
  let host;
  before(async () => {
    bus = await privateBus({ server: false });
    host = await startNativeHost(() => {}, { args: ['--session-notifications'], env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
  });
  after(() => {
    if (host) stopNativeHost(host);
    bus?.stop();
  });

  test('the page says nothing of the permission and why', async () => {
    const { page } = await openMain(host);
    const status = await invoke(page, 'notifications_status');
    assert.equal(JSON.stringify(status.ok),
      '{"supported":true,"permission":"unknown","enabled":true,"reminderHour":17,"reminderMinute":0,"alertMinutes":[0]}');
    assert.deepEqual(await invoke(page, 'notifications_request_permission'), { ok: 'unknown' });
    await openSettings(page, 'hub-reminders');
    await until(async () => (await footer(page, 'reminders-permission-panel'))?.startsWith('This device'), 'the footer');
    assert.equal(await permissionWord(page), '');
    assert.equal(await footer(page, 'reminders-permission-panel'),
      "This device doesn't tell Quorvane whether notifications are on. If reminders don't appear, check its notification settings. Focus and Do Not Disturb can still hide alerts.");
    await page.close();
  });
});
