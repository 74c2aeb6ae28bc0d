// Moving a notebook between accounts and backing it up again, on the real
// executable's test host against the loopback service fake. A's notes back
// up to one person; B is the first computer of another. When that other
// person signs in on A, A merges its notes into their backup (the key comes
// from B's recovery code) and shows both notebooks. Then the relay goes back
// to a point saved before A's latest change: A says its backup is behind,
// and the next time its window comes to the front it backs up again.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { launch } from './browser.mjs';
import { EXECUTABLE, keyringAvailable, pageUrl, startSignedInCapableHost, stopNativeHost } from './native.mjs';
import { eventually } from './poll.mjs';
import { SERVICE_FAKE, startServiceFake } from './service-fake.mjs';

const WAIT = { timeout: 60000 };
const skip = (!existsSync(EXECUTABLE) && 'the executable is not built') ||
  (!existsSync(SERVICE_FAKE) && 'the service fake is not built') ||
  (!keyringAvailable() && 'no dbus-daemon or gnome-keyring-daemon');

const FIRST_PERSON = { userId: '6B29FC40-CA47-1067-B31D-00DD010662DA', email: 'grace@example.com', provider: 'google' };
const A_NOTE = 'written while the first person was signed in';
const B_NOTE = 'written on the second person\'s own computer';
const LATER_NOTE = 'written after the backup was saved';

let browser;
let fake;
const hosts = [];
let a;
let b;

const text = (page, testid) => page.locator(`[data-testid="${testid}"]`).first().innerText();
const openSettingsPage = (page, id) => page.evaluate((p) => window.__quorvaneTest.stores.ui.openSettings(p), id);
const statusOf = (page) => page.evaluate(() => window.__quorvaneTest.invoke('sync_status')).then((s) => s.ok);
const control = (path, body = {}) => fetch(`${fake.base}${path}`, { method: 'POST', body: JSON.stringify(body) });

async function openMain(host) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 1000 } });
  await page.goto(pageUrl(host, 'main'));
  await page.waitForSelector('html[data-started="true"]', WAIT);
  return page;
}

async function openSync(page) {
  await openSettingsPage(page, 'sync');
  await page.waitForSelector('[data-testid="sync-page"]', WAIT);
}

async function write(page, words) {
  await page.evaluate(async (text) => {
    const at = new Date().toISOString();
    const entry = {
      id: crypto.randomUUID().toUpperCase(), kind: 'note', text, categoryId: null, dueDate: null, hasTime: false,
      done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
      createdAt: at, updatedAt: at, embedding: [], embeddingModelVersion: '', sourceRecordingId: null,
    };
    const answer = await window.__quorvaneTest.invoke('entry_upsert', { entry });
    if (answer.error) throw new Error(answer.error.message);
  }, words);
}

async function signIn(page) {
  await openSettingsPage(page, 'account');
  await page.click('[data-testid="sign-in-apple"]', WAIT);
  await page.waitForSelector('[data-testid="apple-code"]', WAIT);
  const minted = await (await control('/__fake/auth/handoff')).json();
  await page.fill('[data-testid="apple-code"]', minted.code);
  await page.click('[data-testid="apple-finish"]');
}

/** The switch, the explainer and the consent: answers the recovery code shown. */
async function turnOn(page) {
  await openSync(page);
  await page.click('[data-testid="sync-switch-panel"] [role="switch"][aria-label="Quorvane sync"]', WAIT);
  await page.click('[data-testid="explainer-continue"]', WAIT);
  await page.click('[data-testid="consent-agree"]', WAIT);
  await page.waitForSelector('[data-testid="recovery-code"]', WAIT);
  return (await text(page, 'recovery-code')).trim();
}

const backedUp = (page, what) =>
  eventually(() => statusOf(page), { ...WAIT, until: (s) => s?.outboxPending === 0 && s.lastSyncedMs !== null, what });

/** Whether the page thinks its window is in front; the events follow as a window manager would send them. */
async function inFront(page, front) {
  await page.evaluate((on) => {
    if (on) delete document.hasFocus;
    else Object.defineProperty(document, 'hasFocus', { value: () => false, configurable: true });
    window.dispatchEvent(new Event(on ? 'focus' : 'blur'));
  }, front);
}

describe('account moves and backing up again on the native test host', { skip }, () => {
  before(async () => {
    browser = await launch();
    fake = await startServiceFake();
    hosts.push(await startSignedInCapableHost(fake.base), await startSignedInCapableHost(fake.base));
  });
  after(async () => {
    for (const host of hosts) {
      stopNativeHost(host);
      host.keyring.stop();
    }
    fake?.child.kill('SIGTERM');
    await browser?.close();
  });

  test('another person\'s notes here, merged into the signed-in account: both notebooks in the Timeline', async () => {
    await control('/__fake/auth/account', FIRST_PERSON);
    a = await openMain(hosts[0]);
    await write(a, A_NOTE);
    await signIn(a);
    await a.waitForSelector('[data-testid="signed-in"]', WAIT);
    await turnOn(a);
    await backedUp(a, "A's note backed up");
    await openSettingsPage(a, 'account');
    await a.click('[data-testid="sign-out"]', WAIT);
    await a.click('[data-testid="sign-out-keep"], [data-testid="sign-out-confirm"]', WAIT);
    await a.waitForSelector('[data-testid="sign-in-apple"]', WAIT);

    await control('/__fake/auth/account', {});
    b = await openMain(hosts[1]);
    await write(b, B_NOTE);
    await signIn(b);
    await b.waitForSelector('[data-testid="signed-in"]', WAIT);
    const code = await turnOn(b);
    await backedUp(b, "B's note backed up");

    await signIn(a);
    await a.waitForSelector('[data-testid="move-choose"]', WAIT);
    assert.match(await text(a, 'move-choose'), /^This device's notes back up to another account/i);
    assert.match(await text(a, 'move-choose-body'), /^There is 1 note on this device\. It backs up to /);
    await a.click('[data-testid="move-merge"]');
    await a.click('[data-testid="move-confirm-one"] [data-testid="move-next"]', WAIT);
    await a.click('[data-testid="move-confirm-two"] [data-testid="move-run"]', WAIT);
    // The account's backup is locked with B's key: A connects with B's recovery code.
    await a.waitForSelector('[data-testid="move-join-step"]', WAIT);
    await a.click('[data-testid="ways-in-code"], [data-testid="join-code"]', WAIT);
    await a.fill('[data-testid="code-entry-field"]', code);
    await a.click('[data-testid="code-entry-continue"]');
    await a.waitForSelector('[data-testid="move-done-line"]', WAIT);
    assert.equal(await text(a, 'move-done-line'), 'Merged. These notes are now backed up to your account.');
    await a.click('[data-testid="move-done"]');

    await a.evaluate(() => window.__quorvaneTest.stores.ui.showView('timeline'));
    await eventually(() => text(a, 'timeline-rows'), {
      ...WAIT, until: (rows) => rows.includes(A_NOTE) && rows.includes(B_NOTE), what: "both notebooks' notes on A",
    });
  });

  test('the backup goes back to a saved point: the paused card and row, then the merge back on the next focus', async () => {
    await backedUp(a, 'A caught up after the merge');
    const { point } = await (await control('/__fake/relay/save')).json();
    await write(a, LATER_NOTE);
    await a.evaluate(() => window.__quorvaneTest.invoke('sync_nudge'));
    await backedUp(a, 'the later note backed up');

    await inFront(a, false);
    assert.equal((await control(`/__fake/relay/restore?point=${point}`)).status, 204);
    await a.evaluate(() => window.__quorvaneTest.invoke('sync_nudge'));
    await eventually(() => statusOf(a), { ...WAIT, until: (s) => s?.gate === 'relayBehind', what: 'A behind its backup' });
    await a.evaluate(() => window.__quorvaneTest.stores.sync.refresh());

    await a.waitForSelector('[data-testid="paused-backup-card"]', WAIT);
    assert.match(await text(a, 'paused-backup-card'), /^Backup paused: the backup on .+ is missing recent changes from this device\./);
    await openSync(a);
    await a.waitForSelector('[data-testid="merge-back"]:not([disabled])', WAIT);
    assert.equal(await text(a, 'merge-back'), 'Back up these notes again');

    await inFront(a, true);
    await a.waitForSelector('[data-testid="toast"]:has-text("Backed up again to")', WAIT);
    await eventually(() => statusOf(a), { ...WAIT, until: (s) => s?.gate !== 'relayBehind', what: 'A backing up again' });
    await a.waitForSelector('[data-testid="merge-back-row"]', { state: 'detached', ...WAIT });
  });
});
