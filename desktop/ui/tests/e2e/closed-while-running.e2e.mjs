// A notebook found damaged while the program runs: every window showing it
// hears at once and shows the cannot-open screen in its place (the quick
// capture window its line, in place of the card), with no restart; the
// screen's try again then works as it does after a start that could not
// open the notebook, and a quit leaves the file and its log as found.
import assert from 'node:assert/strict';
import { closeSync, existsSync, openSync, readFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launch } from './browser.mjs';
import { EXECUTABLE, endNativeHost, invokeOnHost, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { POLL_TIMEOUT_MS } from './poll.mjs';

const WAIT = { timeout: POLL_TIMEOUT_MS };
const NOTES = 120;
// Written in the oldest note only: the page of the file that holds it is the
// one damaged, a page the feed's first cards never read.
const MARKER = 'Oldest-Note-Of-All-Q7';
const CANNOT_OPEN = "Quorvane can't open your notes right now. Restart this device, then reopen Quorvane.";

const notebookOf = (home) => join(home, 'data', 'quorvane', 'quorvane.db');

function note(i) {
  const at = new Date(Date.UTC(2026, 0, 1) + i * 60000).toISOString();
  return {
    id: crypto.randomUUID().toUpperCase(), kind: 'note', categoryId: null, dueDate: null, hasTime: false,
    text: `${i === 0 ? MARKER : `Note ${i}`} ${'words to fill the page with '.repeat(24)}`,
    done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
    createdAt: at, updatedAt: at, embedding: [], embeddingModelVersion: '', sourceRecordingId: null,
  };
}

/** The file's page that holds the marker: its number and its bytes as they are. */
function markedPage(file) {
  const bytes = readFileSync(file);
  const size = bytes.readUInt16BE(16) === 1 ? 65536 : bytes.readUInt16BE(16);
  const at = bytes.indexOf(MARKER);
  assert.ok(at > 0, 'the oldest note is in the file');
  assert.equal(bytes.indexOf(MARKER, at + 1), -1, 'the marker is in one place of the file');
  const page = Math.floor(at / size);
  return { offset: page * size, bytes: bytes.subarray(page * size, (page + 1) * size) };
}

function writeAt(file, offset, bytes) {
  const fd = openSync(file, 'r+');
  try {
    writeSync(fd, bytes, 0, bytes.length, offset);
  } finally {
    closeSync(fd);
  }
}

// A successful try again restarts the program in place (same process),
// whose test host then prints its new address.
function nextAddress(host) {
  return new Promise((resolve, reject) => {
    let out = '';
    const giveUp = setTimeout(() => {
      host.child.stdout.off('data', hear);
      reject(new Error(`no restart: ${out}`));
    }, POLL_TIMEOUT_MS);
    const hear = (d) => {
      out += d;
      const m = /QUORVANE_TEST_HOST (\S+)/.exec(out);
      if (!m) return;
      clearTimeout(giveUp);
      host.child.stdout.off('data', hear);
      const url = new URL(m[1]);
      resolve({ ...host, base: url.origin, token: url.searchParams.get('token') });
    };
    host.child.stdout.on('data', hear);
  });
}

const oldest = { filter: { type: 'all' }, afterCursor: null, offset: NOTES - 3, limit: 3, sortBy: 'created' };

/** A host over a notebook of some pages, folded into its file by a clean quit. */
async function seededHost() {
  const first = await startNativeHost();
  for (let i = 0; i < NOTES; i++) await invokeOnHost(first, 'entry_upsert', { entry: note(i) });
  await endNativeHost(first);
  return startNativeHost(() => {}, { home: first.home });
}

/** A page of the window `label`, started, once the host holds its event stream. */
async function openOn(browser, host, label) {
  const p = await browser.newPage();
  // The stream's headers come once the host holds it: from then on the page hears every event.
  const stream = p.waitForResponse((r) => r.url().includes('/__events?') && r.url().includes(`label=${label}`), WAIT);
  await p.goto(pageUrl(host, label));
  await p.waitForSelector('html[data-started="true"]', WAIT);
  await stream;
  return p;
}

/**
 * Damages the page of the file that holds the oldest note and has a read no
 * window made meet it, so that the notebook closes; answers that page as it
 * was.
 */
async function damageWhileOpen(host) {
  const file = notebookOf(host.home);
  const marked = markedPage(file);
  writeAt(file, marked.offset, Buffer.alloc(marked.bytes.length, 0x5a));
  await assert.rejects(invokeOnHost(host, 'entries_page', oldest, 'dictation'), (e) => e.kind === 'storage');
  return marked;
}

describe('a notebook damaged while the program runs', { skip: !existsSync(EXECUTABLE) && 'the executable is not built' }, () => {
  let host;
  let browser;
  let page;
  // Shared by the two tests: the damaged page as it was, the page's errors.
  let marked;
  const errors = [];
  before(async () => {
    host = await seededHost();
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    if (host) await stopNativeHost(host);
  });

  const focusWindow = (p) => p.evaluate(() => window.dispatchEvent(new Event('focus')));
  const openPage = (label) => openOn(browser, host, label);

  test('every window showing the notebook shows that it cannot open it, without a restart', async () => {
    page = await openPage('main');
    page.on('pageerror', (e) => errors.push(e.message));
    await page.waitForSelector('[data-testid="entry-card"]', WAIT);
    const capture = await openPage('quickcapture');
    marked = await damageWhileOpen(host);

    await page.waitForSelector('[data-testid="notebook-unavailable"]', WAIT);
    assert.equal(await page.textContent('[data-testid="unavailable-line"]'), CANNOT_OPEN);
    await page.waitForSelector('[data-testid="unavailable-reason"]', WAIT);
    assert.match(await page.textContent('[data-testid="unavailable-reason"]'), /damaged while open/);
    assert.equal(await page.$('[data-testid="entry-card"]'), null);

    // The quick-capture window, summoned, says so in place of its card and goes on Escape.
    assert.deepEqual(await capture.evaluate(() => window.__quorvaneTest.invoke('set_global_shortcuts', {
      bindings: [{ action: 'quickCapture', accelerator: 'Alt+Shift+Space' }],
    })), { ok: [] });
    const press = await fetch(`${host.base}/__desk/hotkey`, {
      method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${host.token}` },
      body: JSON.stringify({ accelerator: 'Alt+Shift+Space', pressed: true }),
    });
    assert.equal(press.status, 204);
    await capture.waitForSelector('[data-testid="quickcapture-unavailable"]', WAIT);
    assert.equal(await capture.textContent('[data-testid="quickcapture-unavailable"] [data-testid="unavailable-line"]'), CANNOT_OPEN);
    assert.equal(await capture.$('[data-testid="capture-card"]'), null);
    await capture.keyboard.press('Escape');
    await capture.waitForSelector('[data-testid="quickcapture-unavailable"]', { state: 'detached', ...WAIT });
    await capture.close();
  });

  test('the screen tries again on focus, and once the file is mended the program starts with the notes', async () => {
    assert.ok(page && marked, 'the screen of the test before');
    const file = notebookOf(host.home);
    // Still damaged: the try answers the same failure, the screen stays and the file is left as it is.
    const damagedBytes = readFileSync(file);
    const tried = page.waitForResponse((r) => r.url().endsWith('/__invoke/notebook_open_retry'), WAIT);
    // The detail the screen reads again after that answer: once asked for, the try has settled.
    const settled = page.waitForRequest((r) => r.url().endsWith('/__invoke/notebook_open_failure'), WAIT);
    await focusWindow(page);
    assert.deepEqual(await (await tried).json(), { ok: 'cannotOpen' });
    assert.equal(await page.isVisible('[data-testid="notebook-unavailable"]'), true);
    assert.ok(readFileSync(file).equals(damagedBytes), 'a try again leaves the damaged file as it is');

    await settled;

    // The page put back as it was: the next try opens the notebook, and the program restarts.
    writeAt(file, marked.offset, marked.bytes);
    const restarted = nextAddress(host);
    await focusWindow(page);
    host = await restarted;
    assert.deepEqual(errors, []);
    await page.close();
    page = await openPage('main');
    await page.waitForSelector('[data-testid="main-column"] [data-testid="entry-card"]', WAIT);
    assert.equal(await page.$('[data-testid="notebook-unavailable"]'), null);
    const rows = await invokeOnHost(host, 'entries_page', oldest);
    assert.ok(rows[rows.length - 1].text.startsWith(MARKER), 'the oldest note reads as it was');
    await page.close();
  });
});

describe('a quit after the notebook closed while running', { skip: !existsSync(EXECUTABLE) && 'the executable is not built' }, () => {
  test('the screen answers the quit\'s flush, and the file and its log are left as they were found', async () => {
    const host = await seededHost();
    const browser = await launch();
    try {
      const page = await openOn(browser, host, 'main');
      await page.waitForSelector('[data-testid="entry-card"]', WAIT);
      // A save that stays in the log until a quit would fold it in.
      await invokeOnHost(host, 'entry_upsert', { entry: note(NOTES) });
      await damageWhileOpen(host);
      await page.waitForSelector('[data-testid="notebook-unavailable"]', WAIT);
      const file = notebookOf(host.home);
      const found = { file: readFileSync(file), log: readFileSync(`${file}-wal`) };
      assert.ok(found.log.length > 0, 'the log holds the save');
      // The page's answer is its request; the program may end before it replies.
      const answered = [];
      page.on('request', (r) => r.url().includes('/__invoke/app_flush_done') && answered.push(r.method()));
      assert.equal(await endNativeHost(host), 0);
      assert.deepEqual(answered, ['POST']);
      assert.ok(readFileSync(file).equals(found.file), 'the quit wrote nothing into the file');
      assert.ok(readFileSync(`${file}-wal`).equals(found.log), 'the quit left the log as it was');
    } finally {
      await browser.close();
      await stopNativeHost(host);
    }
  });
});
