// Two devices of one account on the real executable's test host against the
// loopback service fake, for the browser tests that need two devices: the
// pairing tests (A backs up, B asks to join it by a QR code) and the
// conflicts tests (A turns sync on with a note, B joins with A's recovery
// code, and both sync through the product's own passes).
import { launch } from './browser.mjs';
import { pageUrl, signInWithApplePaste, startSignedInCapableHost, stopNativeHost } from './native.mjs';
import { eventually } from './poll.mjs';
import { startServiceFake } from './service-fake.mjs';

export const WAIT = { timeout: 60000 };

export const textOf = (page, testid) => page.locator(`[data-testid="${testid}"]`).first().innerText();

/** A command the page's own bridge answers; throws its failure. */
export const call = (page, name, args = {}) => page.evaluate(async ([n, a]) => {
  const answer = await window.__quorvaneTest.invoke(n, a);
  if (answer.error) throw new Error(`${n}: ${answer.error.message}`);
  return answer.ok;
}, [name, args]);

export const statusOf = (page) => call(page, 'sync_status');

export async function openMain(browser, host) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 1000 } });
  await page.goto(pageUrl(host, 'main'));
  await page.waitForSelector('html[data-started="true"]', WAIT);
  await page.waitForFunction(() => window.__quorvaneTest.stores.data.data.ready, null, WAIT);
  return page;
}

export async function openSync(page) {
  await page.evaluate(() => window.__quorvaneTest.stores.ui.showView('settings'));
  await page.evaluate(() => window.__quorvaneTest.stores.ui.openSettings('sync'));
  await page.waitForSelector('[data-testid="sync-page"]', WAIT);
}

export const showTimeline = (page) => page.evaluate(() => window.__quorvaneTest.stores.ui.showView('timeline'));

/** Every note's text on a device, sorted. */
export async function textsOn(page) {
  const rows = await call(page, 'entries_page', { filter: { type: 'all' }, afterCursor: null, limit: 100, sortBy: 'created' });
  return rows.map((r) => r.text).sort();
}

/** Pushes and pulls until the device's outbox is empty. */
export async function synced(page, what) {
  await eventually(async () => {
    await call(page, 'sync_nudge');
    return statusOf(page);
  }, { ...WAIT, until: (s) => s?.outboxPending === 0 && s.lastSyncedMs !== null, what });
}

/** A plain note with this text, as the page's entry record. */
export function plainNote(text) {
  const at = new Date().toISOString();
  return {
    id: crypto.randomUUID().toUpperCase(), kind: 'note', text, categoryId: null, dueDate: null,
    hasTime: false, done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
    createdAt: at, updatedAt: at, embedding: [], embeddingModelVersion: '', sourceRecordingId: null,
  };
}

/**
 * A's notebook, holding `note`, backed up under a fresh account; B signed in
 * as the same person and joined with A's recovery code, until B holds the
 * note too.
 */
export async function joinedWithNote(a, b, apiBase, note) {
  await call(a, 'entry_upsert', { entry: note });
  await backUp(a, apiBase);
  const code = (await textOf(a, 'recovery-code')).trim();
  await synced(a, "A's note backed up");

  await signInWithApplePaste(b, apiBase, WAIT);
  await openSync(b);
  await b.waitForSelector('[data-testid="join-row"]', WAIT);
  await b.click('[data-testid="join-code"]');
  await b.fill('[data-testid="code-entry-field"]', code);
  await b.click('[data-testid="code-entry-continue"]');
  await b.click('[data-testid="consent-agree"]', WAIT);
  await eventually(() => statusOf(b), { ...WAIT, until: (s) => s?.enrolled === true && s.installed === true, what: 'B a member' });
  await eventually(async () => {
    await call(b, 'sync_nudge');
    return (await call(b, 'entry_show', { id: note.id }))?.text;
  }, { ...WAIT, until: (t) => t === note.text, what: "A's note on B" });
}

export async function typeAtEnd(page, words) {
  await page.click('[data-testid="editor-rich"]');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(words);
}

/** Waits until the device's own notebook holds what its screen shows, saved. */
export async function screenSaved(page, id) {
  await eventually(async () => {
    const shown = (await page.textContent('[data-testid="editor-rich"]')).trim();
    const row = await call(page, 'entry_show', { id });
    return row?.text === shown;
  }, { ...WAIT, what: 'the screen saved' });
}

/** The browser, the service fake and two signed-in-capable hosts; `stop()` ends them all. */
export async function startTwoDevices() {
  const browser = await launch();
  const fake = await startServiceFake();
  const hosts = [await startSignedInCapableHost(fake.base), await startSignedInCapableHost(fake.base)];
  return {
    browser, fake, hosts,
    async stop() {
      for (const host of hosts) {
        stopNativeHost(host);
        host.keyring.stop();
      }
      fake.child.kill('SIGTERM');
      await browser.close();
    },
  };
}

/** A signs in and turns sync on: its recovery code is on screen. */
export async function backUp(a, apiBase) {
  await signInWithApplePaste(a, apiBase, WAIT);
  await openSync(a);
  await a.click('[data-testid="sync-switch-panel"] [role="switch"][aria-label="Quorvane sync"]', WAIT);
  await a.click('[data-testid="explainer-continue"]', WAIT);
  await a.click('[data-testid="consent-agree"]', WAIT);
  await a.waitForSelector('[data-testid="recovery-code"]', WAIT);
}

/** B signs in, agrees to what sync sends and shows a QR code to join with. */
export async function askToJoin(b, apiBase) {
  await signInWithApplePaste(b, apiBase, WAIT);
  await openSync(b);
  await b.click('[data-testid="join-pair"]', WAIT);
  await b.click('[data-testid="explainer-continue"]', WAIT);
  await b.click('[data-testid="consent-agree"]', WAIT);
  await b.waitForSelector('[data-testid="pair-qr"]', WAIT);
}

export const sessionOf = (page) => page.evaluate(() => window.__quorvaneTest.stores.pairing.session?.sessionId);
