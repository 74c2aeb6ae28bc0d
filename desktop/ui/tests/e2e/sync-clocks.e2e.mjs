// Settings ▸ Sync when two devices' clocks are hours apart, against the real
// executable's test host and the loopback service fake: the first device
// runs its host clock three hours ahead (the test host's clock offset),
// turns sync on and writes a note; the second joins with the recovery code,
// and once the note has reached it its status line says the clocks are far
// apart, in place of the line that names the account.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { launch } from './browser.mjs';
import {
  EXECUTABLE, keyringAvailable, pageUrl, signInWithApplePaste, startSignedInCapableHost, stopNativeHost,
} from './native.mjs';
import { eventually } from './poll.mjs';
import { SERVICE_FAKE, startServiceFake } from './service-fake.mjs';

const WAIT = { timeout: 60000 };
const AHEAD_MS = 3 * 3600 * 1000;
const CLOCKS_LINE = "Your devices' clocks are far apart. Sync goes on, but check the date and time on each of your devices.";
const skip = (!existsSync(EXECUTABLE) && 'the executable is not built') ||
  (!existsSync(SERVICE_FAKE) && 'the service fake is not built') ||
  (!keyringAvailable() && 'no dbus-daemon or gnome-keyring-daemon');

let browser;
let fake;
const hosts = [];

async function openSync(host) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  await page.goto(pageUrl(host, 'main'));
  await page.waitForSelector('html[data-started="true"]', WAIT);
  await signInWithApplePaste(page, fake.base, WAIT);
  await page.evaluate(() => window.__quorvaneTest.stores.ui.showView('settings'));
  await page.evaluate(() => window.__quorvaneTest.stores.ui.openSettings('sync'));
  await page.waitForSelector('[data-testid="sync-page"]', WAIT);
  return page;
}

const text = (page, testid) => page.locator(`[data-testid="${testid}"]`).first().innerText();

describe('Settings ▸ Sync with clocks hours apart', { skip }, () => {
  before(async () => {
    browser = await launch();
    fake = await startServiceFake();
    hosts.push(await startSignedInCapableHost(fake.base, () => {}, { args: ['--test-clock-offset', String(AHEAD_MS)] }));
    hosts.push(await startSignedInCapableHost(fake.base));
  });
  after(async () => {
    for (const host of hosts) {
      stopNativeHost(host);
      host.keyring.stop();
    }
    fake?.child.kill('SIGTERM');
    await browser?.close();
  });

  test("a note from a clock three hours ahead: the other device's status line says the clocks are far apart", async () => {
    const ahead = await openSync(hosts[0]);
    await ahead.click('[data-testid="sync-switch-panel"] [role="switch"][aria-label="Quorvane sync"]', WAIT);
    await ahead.click('[data-testid="explainer-continue"]', WAIT);
    await ahead.click('[data-testid="consent-agree"]', WAIT);
    await ahead.waitForSelector('[data-testid="recovery-code"]', WAIT);
    const code = (await text(ahead, 'recovery-code')).trim();
    assert.match(code, /^QV1-/);
    // Its page reads its own clock, three hours ahead.
    await ahead.evaluate(async (ms) => {
      const at = new Date(Date.now() + ms).toISOString();
      const entry = {
        id: crypto.randomUUID().toUpperCase(), kind: 'note', text: 'written three hours ahead', categoryId: null, dueDate: null,
        hasTime: false, done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
        createdAt: at, updatedAt: at, embedding: [], embeddingModelVersion: '', sourceRecordingId: null,
      };
      const answer = await window.__quorvaneTest.invoke('entry_upsert', { entry });
      if (answer.error) throw new Error(answer.error.message);
      await window.__quorvaneTest.invoke('sync_now');
    }, AHEAD_MS);

    const right = await openSync(hosts[1]);
    await right.waitForSelector('[data-testid="join-row"]', WAIT);
    await right.click('[data-testid="join-code"]', WAIT);
    await right.fill('[data-testid="code-entry-field"]', code);
    await right.click('[data-testid="code-entry-continue"]');
    await right.click('[data-testid="consent-agree"]', WAIT);
    await eventually(async () => {
      await right.evaluate(() => window.__quorvaneTest.invoke('sync_now'));
      return right.evaluate(() => window.__quorvaneTest.invoke('entries_page', {
        filter: { type: 'all' }, afterCursor: null, limit: 10, sortBy: 'created',
      })).then((a) => (a.ok ?? []).map((e) => e.text));
    }, { ...WAIT, until: (texts) => texts.includes('written three hours ahead'), what: 'the note on the second device' });
    await eventually(async () => {
      await right.evaluate(() => window.__quorvaneTest.stores.sync.refresh());
      return text(right, 'sync-status-line');
    }, { ...WAIT, until: (line) => line === CLOCKS_LINE, what: 'the status line' });
  });
});
