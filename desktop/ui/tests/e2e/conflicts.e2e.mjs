// Two devices of one account on the real executable's test host against the
// loopback service fake, synced through the product's own passes. A has a
// note open and types; B saves the same note twice (through the command its
// editor sends). A hears of each under "Updated on another device." and
// types on. Nothing anyone saved is lost: afterwards A's last text and B's
// last text are on both devices, once each, and no text is kept twice.
// Both timelines are saved as screenshots to test-results/.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import {
  EXECUTABLE, keyringAvailable, pageUrl, signInWithApplePaste, startSignedInCapableHost, stopNativeHost,
} from './native.mjs';
import { eventually } from './poll.mjs';
import { SERVICE_FAKE, startServiceFake } from './service-fake.mjs';

const WAIT = { timeout: 60000 };
const skip = (!existsSync(EXECUTABLE) && 'the executable is not built') ||
  (!existsSync(SERVICE_FAKE) && 'the service fake is not built') ||
  (!keyringAvailable() && 'no dbus-daemon or gnome-keyring-daemon');
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));

let browser;
let fake;
const hosts = [];

const text = (page, testid) => page.locator(`[data-testid="${testid}"]`).first().innerText();
const openSettingsPage = (page, id) => page.evaluate((p) => window.__quorvaneTest.stores.ui.openSettings(p), id);

/** A command the page's own bridge answers; throws its failure. */
const call = (page, name, args = {}) => page.evaluate(async ([n, a]) => {
  const answer = await window.__quorvaneTest.invoke(n, a);
  if (answer.error) throw new Error(`${n}: ${answer.error.message}`);
  return answer.ok;
}, [name, args]);

const statusOf = (page) => call(page, 'sync_status');

async function openMain(host) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  await page.goto(pageUrl(host, 'main'));
  await page.waitForSelector('html[data-started="true"]', WAIT);
  await page.waitForFunction(() => window.__quorvaneTest.stores.data.data.ready, null, WAIT);
  return page;
}

async function openSync(page) {
  await page.evaluate(() => window.__quorvaneTest.stores.ui.showView('settings'));
  await openSettingsPage(page, 'sync');
  await page.waitForSelector('[data-testid="sync-page"]', WAIT);
}

const showTimeline = (page) => page.evaluate(() => window.__quorvaneTest.stores.ui.showView('timeline'));

/** Every note's text on a device, sorted. */
async function textsOn(page) {
  const rows = await call(page, 'entries_page', { filter: { type: 'all' }, afterCursor: null, limit: 100, sortBy: 'created' });
  return rows.map((r) => r.text).sort();
}

/** Pushes and pulls until the device's outbox is empty. */
async function synced(page, what) {
  await eventually(async () => {
    await call(page, 'sync_nudge');
    return statusOf(page);
  }, { ...WAIT, until: (s) => s?.outboxPending === 0 && s.lastSyncedMs !== null, what });
}

/** B's editor saves: the row as B shows it, with another text, through the merging save. */
async function savedOnB(page, id, words) {
  const row = await call(page, 'entry_show', { id });
  const answer = await call(page, 'entry_save_merging', {
    modified: { ...row, text: words, updatedAt: new Date().toISOString() }, base: row,
  });
  assert.equal(answer.note.text, words);
}

async function typeAtEnd(page, words) {
  await page.click('[data-testid="editor-rich"]');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(words);
}

/** Waits until A's own notebook holds what A's screen shows, saved. */
async function screenSaved(page, id) {
  await eventually(async () => {
    const shown = (await page.textContent('[data-testid="editor-rich"]')).trim();
    const row = await call(page, 'entry_show', { id });
    return row?.text === shown;
  }, { ...WAIT, what: "A's screen saved" });
}

describe('conflicts that keep both sides, on two synced devices', { skip }, () => {
  before(async () => {
    browser = await launch();
    mkdirSync(OUTPUT, { recursive: true });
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

  test('B saves twice while A types under "Updated on another device.": both texts are on both devices, once each', async () => {
    const a = await openMain(hosts[0]);
    const at = new Date().toISOString();
    const note = {
      id: crypto.randomUUID().toUpperCase(), kind: 'note', text: 'Packing list', categoryId: null, dueDate: null,
      hasTime: false, done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
      createdAt: at, updatedAt: at, embedding: [], embeddingModelVersion: '', sourceRecordingId: null,
    };
    await call(a, 'entry_upsert', { entry: note });
    await signInWithApplePaste(a, fake.base, WAIT);
    await openSync(a);
    await a.click('[data-testid="sync-switch-panel"] [role="switch"][aria-label="Quorvane sync"]', WAIT);
    await a.click('[data-testid="explainer-continue"]', WAIT);
    await a.click('[data-testid="consent-agree"]', WAIT);
    await a.waitForSelector('[data-testid="recovery-code"]', WAIT);
    const code = (await text(a, 'recovery-code')).trim();
    await synced(a, "A's note backed up");

    const b = await openMain(hosts[1]);
    await signInWithApplePaste(b, fake.base, WAIT);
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
    }, { ...WAIT, until: (t) => t === 'Packing list', what: "A's note on B" });

    // A opens the note and types; its save backs up and reaches B.
    await showTimeline(a);
    await a.click(`[data-testid="entry-card"][data-id="${note.id}"]`, WAIT);
    await a.waitForSelector('[data-testid="editor-rich"]', WAIT);
    await typeAtEnd(a, ': socks');
    await screenSaved(a, note.id);
    await synced(a, "A's words backed up");
    await eventually(async () => {
      await call(b, 'sync_nudge');
      return (await call(b, 'entry_show', { id: note.id }))?.text;
    }, { ...WAIT, until: (t) => t === 'Packing list: socks', what: "A's words on B" });

    // B saves; A hears of it under the bar and types on.
    const firstOfB = 'Packing list: socks, boots (B)';
    await savedOnB(b, note.id, firstOfB);
    await synced(b, "B's first save backed up");
    await call(a, 'sync_nudge');
    const bar = await a.waitForSelector('[data-testid="bar-newer"]', WAIT);
    assert.match(await bar.textContent(), /Updated on another device\./);
    await typeAtEnd(a, ', sunscreen');
    await screenSaved(a, note.id);
    await synced(a, "A's typing under the bar backed up");

    // B saves again, over its own first text; A hears of it and types on.
    const lastOfB = 'Packing list: socks, boots, a map (B)';
    await savedOnB(b, note.id, lastOfB);
    await synced(b, "B's second save backed up");
    await eventually(async () => {
      await call(a, 'sync_nudge');
      return textsOn(a);
    }, { ...WAIT, until: (texts) => texts.includes(lastOfB), what: "B's second save on A" });
    await typeAtEnd(a, ', hat');
    await a.keyboard.press('Escape');
    await a.waitForSelector('[data-testid="editor-rich"]', { ...WAIT, state: 'detached' });
    await a.evaluate(() => window.__quorvaneTest.stores.writes.settled());
    const lastOfA = (await call(a, 'entry_show', { id: note.id })).text;
    assert.match(lastOfA, /, hat$/);

    // Everything travels both ways until the two notebooks agree.
    const agreed = await eventually(async () => {
      for (const page of [a, b, a]) await synced(page, 'the devices caught up');
      const [onA, onB] = [await textsOn(a), await textsOn(b)];
      return JSON.stringify(onA) === JSON.stringify(onB) ? onA : null;
    }, { ...WAIT, what: 'both notebooks alike' });
    for (const [device, page] of [['A', a], ['B', b]]) {
      const texts = await textsOn(page);
      assert.equal(texts.filter((t) => t === lastOfA).length, 1, `A's last text once on ${device}: ${JSON.stringify(texts)}`);
      assert.equal(texts.filter((t) => t === lastOfB).length, 1, `B's last text once on ${device}: ${JSON.stringify(texts)}`);
      assert.equal(new Set(texts).size, texts.length, `no text twice on ${device}: ${JSON.stringify(texts)}`);
      assert.equal((await call(page, 'entry_show', { id: note.id })).text, lastOfA, `the note itself on ${device}`);
    }
    assert.ok(agreed.includes(firstOfB), "B's first save, displaced by A's typing, is kept too");

    for (const [device, page] of [['a', a], ['b', b]]) {
      await showTimeline(page);
      await page.waitForSelector(`text=${lastOfB}`, WAIT);
      await page.screenshot({ path: join(OUTPUT, `conflicts-timeline-${device}.png`), fullPage: true });
    }
  });
});
