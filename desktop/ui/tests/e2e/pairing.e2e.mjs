// Adding a device and the account's device list, on the real executable's
// test host against the loopback service fake. Two hosts signed in as one
// person: A backs up, B asks to join. B's QR code, as the screen shows it,
// decodes to its own session's payload; B switches to digits, A answers the
// request behind the scripted owner check, both show the same digits, and
// B ends with A's notes. Then A's list, a removal the owner check could not
// ask about, and a third host that stops at a device limit of 2, makes room
// and turns on.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import {
  endNativeHost, EXECUTABLE, keyringAvailable, pageUrl, signInWithApplePaste, startSignedInCapableHost, stopNativeHost,
} from './native.mjs';
import { eventually } from './poll.mjs';
import { SERVICE_FAKE, startServiceFake } from './service-fake.mjs';

const WAIT = { timeout: 60000 };
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));
mkdirSync(OUTPUT, { recursive: true });
const ZBARIMG = '/usr/bin/zbarimg';
const skip = (!existsSync(EXECUTABLE) && 'the executable is not built') ||
  (!existsSync(SERVICE_FAKE) && 'the service fake is not built') ||
  (!keyringAvailable() && 'no dbus-daemon or gnome-keyring-daemon') ||
  (!existsSync(ZBARIMG) && 'no zbarimg to read a QR code with');

let browser;
let fake;
const hosts = [];
const pages = [];
let code = '';
let labelOfB = '';
/** B's id as the account's list names it. */
let rosterIdOfB = '';

const text = (page, testid) => page.locator(`[data-testid="${testid}"]`).first().innerText();
const openSettingsPage = (page, id) => page.evaluate((p) => window.__quorvaneTest.stores.ui.openSettings(p), id);
const statusOf = (page) => page.evaluate(() => window.__quorvaneTest.invoke('sync_status')).then((a) => a.ok);
const ownerCheck = (page, answer) =>
  page.evaluate((a) => fetch('/__desk/owner-check', { method: 'POST', body: JSON.stringify({ answer: a }) }), answer);

async function openMain(host) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 1000 } });
  await page.goto(pageUrl(host, 'main'));
  await page.waitForSelector('html[data-started="true"]', WAIT);
  pages.push(page);
  return page;
}

async function openSync(page) {
  await page.evaluate(() => window.__quorvaneTest.stores.ui.showView('settings'));
  await openSettingsPage(page, 'sync');
  await page.waitForSelector('[data-testid="sync-page"]', WAIT);
}

const signIn = (page) => signInWithApplePaste(page, fake.base, WAIT);

/** The bytes a screenshot of the QR code reads as. */
async function decodeQr(page) {
  const folder = mkdtempSync(join(tmpdir(), 'quorvane-qr-'));
  try {
    const shot = join(folder, 'qr.png');
    await page.locator('[data-testid="pair-qr"]').screenshot({ path: shot });
    const read = spawnSync(ZBARIMG, ['--quiet', '--raw', '-Sbinary', shot], { timeout: 60000 });
    assert.equal(read.status, 0, `zbarimg: ${read.stderr}`);
    return read.stdout;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

describe('adding a device and the device list on the native test host', { skip }, () => {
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

  test('B joins from A: its QR code reads as its payload, then digits that match on both, and A\'s notes arrive', async () => {
    const a = await openMain(hosts[0]);
    await a.evaluate(async () => {
      const at = new Date().toISOString();
      const entry = {
        id: crypto.randomUUID().toUpperCase(), kind: 'note', text: 'written before the second computer joined', categoryId: null,
        dueDate: null, hasTime: false, done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false,
        isLocked: false, createdAt: at, updatedAt: at, embedding: [], embeddingModelVersion: '', sourceRecordingId: null,
      };
      const answer = await window.__quorvaneTest.invoke('entry_upsert', { entry });
      if (answer.error) throw new Error(answer.error.message);
    });
    await signIn(a);
    await openSync(a);
    await a.click('[data-testid="sync-switch-panel"] [role="switch"][aria-label="Quorvane sync"]', WAIT);
    await a.click('[data-testid="explainer-continue"]', WAIT);
    await a.click('[data-testid="consent-agree"]', WAIT);
    await a.waitForSelector('[data-testid="recovery-code"]', WAIT);
    code = (await text(a, 'recovery-code')).trim();

    const b = await openMain(hosts[1]);
    await signIn(b);
    await openSync(b);
    await b.click('[data-testid="join-pair"]', WAIT);
    // B never agreed to what sync sends: the consent step comes first, and its yes opens a QR code.
    await b.click('[data-testid="explainer-continue"]', WAIT);
    await b.click('[data-testid="consent-agree"]', WAIT);
    await b.waitForSelector('[data-testid="pair-qr"]', WAIT);
    assert.match(await text(b, 'pair-countdown'), /^Expires in [0-5]:\d\d$/);
    const payload = await b.evaluate(() => window.__quorvaneTest.stores.pairing.session?.qrPayload);
    const read = await decodeQr(b);
    assert.equal(read.subarray(0, 37).toString('base64'), payload);

    labelOfB = await b.evaluate(() => window.__quorvaneTest.stores.pairing.session?.label);
    await b.click('[data-testid="pair-join-apart"]');
    await b.waitForSelector('[data-testid="pair-join-sas-wait"]', WAIT);

    await eventually(() => a.locator('[data-testid="pair-request-title"]').count(), { ...WAIT, what: "B's request on A" });
    assert.equal(await text(a, 'pair-request-title'), `Add ${labelOfB} to your account?`);
    // An owner check that cannot ask says so with one OK: nothing else would get further.
    await ownerCheck(a, 'unavailable');
    await a.click('[data-testid="pair-request-continue"]');
    await a.waitForSelector('[data-testid="pair-lock-line"]', WAIT);
    assert.equal(await text(a, 'pair-lock-line'), "This device couldn't be asked to confirm it was you.");
    assert.deepEqual(await a.$$eval('[data-testid="pair-request"] button', (b) => b.map((x) => x.textContent.trim())), ['OK']);
    await a.screenshot({ path: join(OUTPUT, 'pairing-owner-check-unavailable.png') });
    await a.click('[data-testid="pair-lock-ok"]');
    await a.waitForSelector('[data-testid="pair-lock-line"]', { ...WAIT, state: 'detached' });
    await ownerCheck(a, 'confirmed');
    await a.click('[data-testid="pair-request-continue"]');
    await a.waitForSelector('[data-testid="pair-digits"]', WAIT);
    await b.waitForSelector('[data-testid="pair-digits"]', WAIT);
    const [onA, onB] = [await text(a, 'pair-digits'), await text(b, 'pair-digits')];
    assert.match(onA, /^\d{4} \d{4}$/);
    assert.equal(onB, onA);
    assert.equal(await a.isDisabled('[data-testid="pair-add"]'), true);
    await b.click('[data-testid="pair-match"]');
    await a.waitForSelector('[data-testid="pair-add"]:not([disabled])', WAIT);
    await a.click('[data-testid="pair-add"]');
    await a.waitForSelector('[data-testid="pair-added"]', WAIT);
    assert.equal(await text(a, 'pair-added'), `${labelOfB} added`);
    await eventually(() => statusOf(b), { ...WAIT, until: (s) => s?.enrolled === true, what: 'B a member' });
    await b.evaluate(() => window.__quorvaneTest.stores.ui.showView('timeline'));
    await eventually(async () => {
      await b.evaluate(() => window.__quorvaneTest.invoke('sync_nudge'));
      return b.locator('text=written before the second computer joined').count();
    }, { ...WAIT, what: "A's note on B" });
    await a.click('[data-testid="pair-done"]');
  });

  test('A lists both with itself first; a removal the owner check could not ask about says so', async () => {
    const [a] = pages;
    // B registers once its accept lands, after A's Add: the list is read again as the page opens.
    await eventually(async () => {
      await openSettingsPage(a, 'account');
      await openSync(a);
      await a.waitForSelector('[data-testid="device-row"]', WAIT);
      return a.locator('[data-testid="device-row"]').count();
    }, { ...WAIT, until: (n) => n === 2, what: 'two devices' });
    const rows = a.locator('[data-testid="device-row"]');
    assert.equal(await rows.nth(0).getAttribute('data-this'), 'true');
    assert.equal(await rows.nth(0).locator('[data-testid="device-detail"]').innerText(), 'This device');
    assert.equal(await rows.nth(1).locator('[data-testid="device-title"]').innerText(), labelOfB);
    rosterIdOfB = await rows.nth(1).getAttribute('data-id');
    await ownerCheck(a, 'unavailable');
    await a.click('[data-testid="device-menu"]');
    // The menu takes the focus; arrow keys move in it and Escape gives the focus back.
    await a.keyboard.press('ArrowDown');
    assert.equal(await a.evaluate(() => document.activeElement?.dataset.testid), 'device-menu-cut-off');
    await a.keyboard.press('Escape');
    assert.equal(await a.evaluate(() => document.activeElement?.dataset.testid), 'device-menu');
    await a.click('[data-testid="device-menu"]');
    await a.click('[data-testid="device-menu-remove"]');
    await a.waitForSelector('[data-testid="device-lock-line"]', WAIT);
    assert.equal(await text(a, 'device-lock-line'), "This device couldn't be asked to confirm it was you.");
    assert.deepEqual(await a.$$eval('[data-testid="device-lock"] button', (b) => b.map((x) => x.textContent.trim())), ['OK']);
    assert.equal(await a.locator('[data-testid="device-question"]').count(), 0);
  });

  test('at a limit of 2 a third host\'s turn-on stops for room; removing B turns it on', async () => {
    // B stays away from here on, so it cannot come back into the room made for the third.
    await endNativeHost(hosts[1]);
    const limits = await fetch(`${fake.base}/__fake/relay/limits`, { method: 'POST', body: JSON.stringify({ deviceLimit: 2 }) });
    assert.ok(limits.ok, `limits: ${limits.status}`);
    hosts.push(await startSignedInCapableHost(fake.base));
    const c = await openMain(hosts[2]);
    await signIn(c);
    await openSync(c);
    await c.click('[data-testid="join-code"]', WAIT);
    await c.fill('[data-testid="code-entry-field"]', code);
    await c.click('[data-testid="code-entry-continue"]');
    await c.click('[data-testid="consent-agree"]', WAIT);
    await c.waitForSelector('[data-testid="room-stop"]', WAIT);
    assert.equal(await text(c, 'room-stop-line'),
      'This account already backs up from 2 devices, the most it can. Remove one you no longer use to add this one.');
    await c.click('[data-testid="room-stop-choose"]');
    await c.waitForSelector('[data-testid="make-room"]', WAIT);
    assert.equal(await c.locator('[data-testid="make-room"] h3').textContent(), 'Choose a device to remove');
    await ownerCheck(c, 'confirmed');
    const rowOfB = c.locator(`[data-testid="device-row"][data-id="${rosterIdOfB}"]`);
    await rowOfB.locator('[data-testid="device-remove"]').click(WAIT);
    await c.waitForSelector('[data-testid="device-question"]', WAIT);
    await c.click('[data-testid="device-question-confirm"]');
    await eventually(() => statusOf(c), { ...WAIT, until: (s) => s?.enrolled === true && s?.installed === true, what: 'the third host a member' });
    await c.waitForSelector('[data-testid="device-done"]', WAIT);
    assert.equal(await text(c, 'device-done'), `${labelOfB} removed.`);
    assert.equal(await c.locator('[data-testid="room-stop"]').count(), 0);
  });
});
