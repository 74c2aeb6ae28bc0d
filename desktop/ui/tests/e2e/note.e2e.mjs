// The open note against the real executable's test host. "Another device" is
// a second page, in a browser context of its own and loaded as the
// quick-capture window, that writes the notebook and then says so with
// "data_changed", as a sync would. Screenshots go to test-results/.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { EXECUTABLE, endNativeHost, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { eventually, POLL_TIMEOUT_MS } from './poll.mjs';

const available = existsSync(EXECUTABLE);
const skip = !available && 'the executable is not built';
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));

let browser;
before(async () => {
  if (available) {
    browser = await launch();
    mkdirSync(OUTPUT, { recursive: true });
  }
});
after(async () => browser?.close());

async function call(host, name, args = {}) {
  const res = await fetch(`${host.base}/__invoke/${name}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${host.token}`, 'Content-Type': 'application/json', 'X-Quorvane-Window': 'main' },
    body: JSON.stringify(args),
  });
  const answer = await res.json();
  if ('error' in answer) throw Object.assign(new Error(answer.error.message), answer.error);
  return answer.ok;
}

function entryRecord(over = {}) {
  const now = new Date().toISOString();
  return {
    id: crypto.randomUUID().toUpperCase(), kind: 'note', text: 'a note', categoryId: null, dueDate: null, hasTime: false,
    done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
    createdAt: now, updatedAt: now, embedding: [], embeddingModelVersion: '', sourceRecordingId: null, ...over,
  };
}

async function made(host, over) {
  const e = entryRecord(over);
  await call(host, 'entry_upsert', { entry: e });
  return e;
}

async function openMain(host, { context } = {}) {
  const page = await (context ?? browser).newPage({ viewport: { width: 1200, height: 800 } });
  await page.goto(pageUrl(host, 'main'));
  await ready(page);
  return page;
}

async function ready(page) {
  await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  await page.waitForFunction(() => window.__quorvaneTest.stores.data.data.ready, null, { timeout: POLL_TIMEOUT_MS });
}

/** Changes settings the way a relaunch reads them. */
async function withSettings(page, change) {
  await page.evaluate((c) => {
    const doc = JSON.parse(localStorage.getItem('quorvane.settings.v1') ?? '{}');
    localStorage.setItem('quorvane.settings.v1', JSON.stringify({ ...doc, ...c }));
  }, change);
  await page.reload();
  await ready(page);
}

/** The second device: its own storage, the quick-capture label, and a nudge after each write. */
async function otherDevice(host) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(pageUrl(host, 'quickcapture'));
  await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  const write = (name, args) =>
    page.evaluate(async ([n, a]) => {
      const answer = await window.__quorvaneTest.invoke(n, a);
      if (answer.error) throw new Error(answer.error.message);
      await window.__quorvaneTest.invoke('data_changed');
      return answer.ok;
    }, [name, args]);
  return {
    setText: (id, text) => write('entry_update_if_exists', { id, patch: { text, updatedAt: new Date().toISOString() } }),
    remove: (id) => write('entry_delete', { id }),
    recover: (id) => write('deleted_recover', { id }),
    /** Recovers the note and changes its text before anyone hears of it. */
    recoverChanged: (id, text) =>
      page.evaluate(async ([i, t]) => {
        await window.__quorvaneTest.invoke('deleted_recover', { id: i });
        await window.__quorvaneTest.invoke('entry_update_if_exists', { id: i, patch: { text: t, updatedAt: new Date().toISOString() } });
        await window.__quorvaneTest.invoke('data_changed');
      }, [id, text]),
    close: () => context.close(),
  };
}

async function openCard(page, id) {
  await page.click(`[data-testid="entry-card"][data-id="${id}"]`);
  await page.waitForSelector('[data-testid="editor-rich"]');
}

const shownText = (page) => page.textContent('[data-testid="editor-rich"]');
const stored = async (host, id) => (await call(host, 'entry_show', { id }))?.text;

async function typeAtEnd(page, words) {
  await page.click('[data-testid="editor-rich"]');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(words);
}

/** Waits until the stored text is `text` (a save lands after its pause). */
async function storedBecomes(host, id, text, ms = POLL_TIMEOUT_MS) {
  const until = Date.now() + ms;
  for (;;) {
    const now = await stored(host, id);
    if (now === text) return;
    if (Date.now() > until) assert.equal(now, text);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Holds the page's write queue until `releaseQueue`: every write queued meanwhile waits behind it. */
function holdQueue(page) {
  return page.evaluate(() => {
    const held = new Promise((r) => (window.__releaseQueue = r));
    void window.__quorvaneTest.stores.writes.inTurn(() => held);
  });
}

/** Lets the held queue go and waits for everything queued behind the hold. */
function releaseQueue(page) {
  return page.evaluate(() => {
    window.__releaseQueue();
    return window.__quorvaneTest.stores.writes.settled();
  });
}

describe('the open note', { skip }, () => {
  let host;
  before(async () => (host = await startNativeHost()));
  after(() => host && stopNativeHost(host));

  test('a card opens the sheet; typing and closing within the pause sends one merging save', async () => {
    const note = await made(host, { text: 'Plan the week' });
    const page = await openMain(host);
    const saves = [];
    page.on('request', (r) => r.url().includes('/__invoke/entry_save_merging') && saves.push(r.url()));
    await openCard(page, note.id);
    const sheet = await page.$('[data-testid="detail-sheet"]');
    assert.equal(await sheet.getAttribute('aria-label'), 'Entry detail');
    assert.equal((await sheet.boundingBox()).width, Math.min(760, 1200 - 260));
    await page.screenshot({ path: join(OUTPUT, 'note-sheet.png') });
    await typeAtEnd(page, ' ahead');
    await page.click('[data-testid="detail-scrim"]', { position: { x: 20, y: 400 } });
    await page.waitForSelector('[data-testid="detail-sheet"]', { state: 'detached' });
    await storedBecomes(host, note.id, 'Plan the week ahead');
    await page.waitForTimeout(1200);
    assert.equal(saves.length, 1);
    await page.close();
  });

  test('the page mode replaces the view and has a Back row', async () => {
    const note = await made(host, { text: 'In page mode' });
    const page = await openMain(host);
    await withSettings(page, { detailMode: 'page' });
    await openCard(page, note.id);
    assert.ok(await page.$('[data-testid="detail-page"]'));
    assert.equal(await page.$('[data-testid="detail-sheet"]'), null);
    await page.screenshot({ path: join(OUTPUT, 'note-page.png') });
    await page.click('[data-testid="detail-back"]');
    await page.waitForSelector('[data-testid="view-timeline"]');
    await page.evaluate(() => localStorage.clear());
    await page.close();
  });

  test('opening a note while a write of it is queued waits for the write and shows its result', async () => {
    const note = await made(host, { text: 'old words' });
    const page = await openMain(host);
    await page.evaluate((id) => {
      const { writes, ui } = window.__quorvaneTest.stores;
      void writes.inTurn(async () => {
        await new Promise((r) => setTimeout(r, 400));
        await window.__quorvaneTest.invoke('entry_update_if_exists', { id, patch: { text: 'queued words' } });
      }, id);
      ui.openNote(id);
    }, note.id);
    await page.waitForSelector('[data-testid="editor-rich"]');
    assert.equal(await shownText(page), 'queued words');
    await page.close();
  });

  test('Ctrl+Shift+X strikes, Ctrl+B and the toolbar\'s Bold embolden, as the MD view shows', async () => {
    for (const [how, want] of [['Control+Shift+X', '~~word~~'], ['Control+B', '**word**'], ['toolbar', '**word**']]) {
      const note = await made(host, { text: 'word' });
      const page = await openMain(host);
      await openCard(page, note.id);
      await page.click('[data-testid="editor-rich"]');
      await page.keyboard.press('Control+A');
      if (how === 'toolbar') await page.click('[data-testid="editor-toolbar"] button[aria-label="Bold"]');
      else await page.keyboard.press(how);
      await page.click('[data-testid="editor-md"]');
      assert.equal(await page.inputValue('[data-testid="editor-raw"]'), want, how);
      await page.close();
    }
  });

  test('another device\'s text after this visit saved: "Show latest" and "Keep mine" do what they say', async () => {
    for (const answer of ['Show latest', 'Keep mine']) {
      const note = await made(host, { text: 'Trip' });
      const page = await openMain(host);
      const other = await otherDevice(host);
      await openCard(page, note.id);
      await typeAtEnd(page, ' to Rome');
      await storedBecomes(host, note.id, 'Trip to Rome');
      await other.setText(note.id, 'Trip to Oslo');
      const bar = await page.waitForSelector('[data-testid="bar-newer"]');
      assert.match(await bar.textContent(), /Updated on another device\./);
      assert.equal(await shownText(page), 'Trip to Rome');
      if (answer === 'Show latest') await page.screenshot({ path: join(OUTPUT, 'note-bar-newer.png') });
      await page.click(`[data-testid="bar-newer"] button:text("${answer}")`);
      await page.waitForSelector('[data-testid="bar-newer"]', { state: 'detached' });
      const want = answer === 'Show latest' ? 'Trip to Oslo' : 'Trip to Rome';
      assert.equal(await shownText(page), want);
      await storedBecomes(host, note.id, want);
      await other.close();
      await page.close();
    }
  });

  test('deleted elsewhere with unsaved words it is read-only; recovered unchanged, the words are saved', async () => {
    const note = await made(host, { text: 'Keep this' });
    const page = await openMain(host);
    const other = await otherDevice(host);
    await openCard(page, note.id);
    // The queue is held so the words stay unsaved while the note goes.
    await holdQueue(page);
    await typeAtEnd(page, ' safe');
    await other.remove(note.id);
    const line = await page.waitForSelector('[data-testid="gone-line"]');
    assert.equal(await line.textContent(), "This note was deleted. What you typed isn't saved.");
    assert.equal(await page.getAttribute('[data-testid="editor-rich"]', 'contenteditable'), 'false');
    await page.screenshot({ path: join(OUTPUT, 'note-gone.png') });
    await releaseQueue(page);
    await other.recover(note.id);
    await page.waitForSelector('[data-testid="gone-line"]', { state: 'detached' });
    await storedBecomes(host, note.id, 'Keep this safe');
    await other.close();
    await page.close();
  });

  test('recovered with changes over unsaved words: "This note is back with changes." and "Keep mine" saves them', async () => {
    const note = await made(host, { text: 'Back again' });
    const page = await openMain(host);
    const other = await otherDevice(host);
    await openCard(page, note.id);
    await holdQueue(page);
    await typeAtEnd(page, ' mine');
    await other.remove(note.id);
    await page.waitForSelector('[data-testid="gone-line"]');
    await releaseQueue(page);
    await other.recoverChanged(note.id, 'Back again theirs');
    const bar = await page.waitForSelector('[data-testid="bar-came-back"]');
    assert.match(await bar.textContent(), /This note is back with changes\./);
    assert.equal(await shownText(page), 'Back again mine');
    assert.equal(await page.getAttribute('[data-testid="editor-rich"]', 'contenteditable'), 'false');
    await page.screenshot({ path: join(OUTPUT, 'note-bar-came-back.png') });
    assert.equal(await stored(host, note.id), 'Back again theirs');
    await page.click('[data-testid="bar-came-back"] button:text("Keep mine")');
    await storedBecomes(host, note.id, 'Back again mine');
    await other.close();
    await page.close();
  });

  test('the date panel: no "Clear date" on a reminder; a to-do clears, adds a date, reads full-width digits and refuses 31 February', async () => {
    const due = new Date(2026, 2, 2, 9, 30).toISOString();
    const reminder = await made(host, { kind: 'reminder', text: 'Call', dueDate: due, hasTime: true });
    const todo = await made(host, { kind: 'todo', text: 'File taxes', dueDate: due, hasTime: true, alarmEnabled: true, alarmDate: due });
    const page = await openMain(host);
    await openCard(page, reminder.id);
    assert.equal(await page.$('[data-testid="clear-date"]'), null);
    await page.evaluate((id) => window.__quorvaneTest.stores.ui.openNote(id), todo.id);
    await page.waitForFunction(() => document.querySelector('[data-testid="clear-date"]'));
    await page.click('[data-testid="clear-date"]');
    await page.waitForSelector('[data-testid="add-date"]');
    const cleared = await eventually(() => call(host, 'entry_show', { id: todo.id }),
      { until: (row) => row.dueDate === null, what: 'the cleared date saved' });
    assert.deepEqual([cleared.hasTime, cleared.alarmEnabled, cleared.alarmDate], [false, false, null]);
    await page.click('[data-testid="add-date"]');
    const added = await page.evaluate(async (id) => {
      await window.__quorvaneTest.stores.writes.settled();
      return (await window.__quorvaneTest.invoke('entry_show', { id })).ok;
    }, todo.id);
    const expected = await page.evaluate(() => {
      const now = new Date();
      const t = JSON.parse(localStorage.getItem('quorvane.settings.v1') ?? '{}').reminderTime ?? { hour: 17, minute: 0 };
      const at = new Date(now.getFullYear(), now.getMonth(), now.getDate(), t.hour, t.minute);
      if (at <= now) at.setDate(at.getDate() + 1);
      return new Date(at.getFullYear(), at.getMonth(), at.getDate(), 12).toISOString();
    });
    assert.equal(added.dueDate, expected);
    assert.equal(added.hasTime, false);

    for (const order of ['dmy', 'mdy', 'ymd']) {
      await call(host, 'entry_update_if_exists', { id: todo.id, patch: { dueDate: due, hasTime: true } });
      await withSettings(page, { dateOrder: order });
      await page.evaluate((id) => window.__quorvaneTest.stores.ui.openNote(id), todo.id);
      await page.waitForSelector('[data-testid="due-day"]');
      await page.fill('[data-testid="due-day"]', '２０２６/０３/０２');
      await page.press('[data-testid="due-day"]', 'Enter');
      await page.evaluate(() => window.__quorvaneTest.stores.writes.settled());
      const row = await call(host, 'entry_show', { id: todo.id });
      const d = new Date(row.dueDate);
      assert.deepEqual([d.getFullYear(), d.getMonth() + 1, d.getDate()], [2026, 3, 2], order);
    }
    await page.fill('[data-testid="due-day"]', '31/02/2026');
    await page.press('[data-testid="due-day"]', 'Enter');
    assert.equal(await page.getAttribute('[data-testid="due-day"]', 'aria-invalid'), 'true');
    await page.screenshot({ path: join(OUTPUT, 'note-date-invalid.png') });
    await page.click('[data-testid="editor-rich"]');
    assert.match(await page.inputValue('[data-testid="due-day"]'), /2026/);
    assert.notEqual(await page.inputValue('[data-testid="due-day"]'), '31/02/2026');
    await page.close();
  });

  test('a date with no time shows no time field until one is added; the time added is stored', async () => {
    const noon = new Date(2026, 2, 2, 12, 0).toISOString();
    const todo = await made(host, { kind: 'todo', text: 'Renew passport', dueDate: noon, hasTime: false });
    const page = await openMain(host);
    await page.evaluate((id) => window.__quorvaneTest.stores.ui.openNote(id), todo.id);
    await page.waitForSelector('[data-testid="due-day"]');
    assert.equal(await page.locator('[data-testid="due-time"]').count(), 0);
    assert.equal((await page.textContent('[data-testid="due-time-add"]')).trim(), 'Add time');
    await page.click('[data-testid="due-time-add"]');
    await page.waitForSelector('[data-testid="due-time"]:focus');
    await page.fill('[data-testid="due-time"]', '09:45');
    const row = await eventually(() => call(host, 'entry_show', { id: todo.id }),
      { until: (r) => r.hasTime === true, what: 'the time saved' });
    const at = new Date(row.dueDate);
    assert.deepEqual([at.getFullYear(), at.getMonth() + 1, at.getDate(), at.getHours(), at.getMinutes()], [2026, 3, 2, 9, 45]);
    assert.equal(await page.inputValue('[data-testid="due-time"]'), '09:45');
    await page.close();
  });

  test('Escape with the kind menu open leaves the note open; Delete asks in the kind\'s words and closes the sheet', async () => {
    const reminder = await made(host, { kind: 'reminder', text: 'Ring Bo', dueDate: new Date(Date.now() + 86400000).toISOString(), hasTime: true });
    const page = await openMain(host);
    await openCard(page, reminder.id);
    await page.click('[data-testid="kind-button"]');
    await page.waitForSelector('[data-testid="kind-menu"]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-testid="kind-menu"]', { state: 'detached' });
    assert.ok(await page.$('[data-testid="detail-sheet"]'));
    await page.click('[data-testid="more-button"]');
    await page.click('[data-testid="more-menu"] button:text("Delete")');
    const ask = await page.waitForSelector('[data-testid="delete-ask"]');
    assert.equal((await ask.textContent()).replace(/\s+/g, ' ').match(/Delete this reminder\? You can recover it from Recently Deleted for 30 days\./)?.[0],
      'Delete this reminder? You can recover it from Recently Deleted for 30 days.');
    await page.click('[data-testid="delete-ask"] button.danger');
    await page.waitForSelector('[data-testid="detail-sheet"]', { state: 'detached' });
    assert.equal(await call(host, 'entry_show', { id: reminder.id }), null);
    await page.close();
  });

  test('Escape closes the sheet wherever focus went: after a menu\'s own Escape, and with focus left on the page', async () => {
    const note = await made(host, { text: 'Escape twice' });
    const page = await openMain(host);
    const ways = [
      ['the kind menu closed by its Escape', async () => {
        await page.click('[data-testid="kind-button"]');
        await page.waitForSelector('[data-testid="kind-menu"]');
        await page.keyboard.press('Escape');
        await page.waitForSelector('[data-testid="kind-menu"]', { state: 'detached' });
      }],
      ['focus taken out of the sheet', () => page.evaluate(() => document.activeElement?.blur())],
    ];
    for (const [what, leave] of ways) {
      await openCard(page, note.id);
      await leave();
      assert.ok(await page.$('[data-testid="detail-sheet"]'), `the sheet is still open after ${what}`);
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-testid="detail-sheet"]', { state: 'detached' });
    }
    await page.close();
  });


  test('Escape with the caret in the text closes the note at once and saves what was typed, in both views; the style menu takes its Escape first', async () => {
    let page;
    const ways = [
      ['the formatted text', async () => {
        await typeAtEnd(page, ' then Escape');
      }],
      ['the raw Markdown', async () => {
        await page.click('[data-testid="editor-rich"]');
        await page.click('[data-testid="editor-md"]');
        await page.waitForSelector('[data-testid="editor-raw"]:focus');
        await page.keyboard.press('Control+End');
        await page.keyboard.type(' then Escape');
      }],
      ['the formatted text after the style menu closed by its own Escape', async () => {
        await typeAtEnd(page, ' then Escape');
        await page.click('[data-testid="style-button"]');
        await page.waitForSelector('[data-testid="style-menu"]');
        await page.keyboard.press('Escape');
        await page.waitForSelector('[data-testid="style-menu"]', { state: 'detached' });
        assert.ok(await page.$('[data-testid="detail-sheet"]'), 'the menu\'s Escape left the note open');
        await page.click('[data-testid="editor-rich"]');
      }],
    ];
    const notes = [];
    for (const [where] of ways) notes.push(await made(host, { text: `Typed in ${where}` }));
    page = await openMain(host);
    for (const [i, [where, type]] of ways.entries()) {
      const note = notes[i];
      await openCard(page, note.id);
      await type();
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-testid="detail-sheet"]', { state: 'detached', timeout: POLL_TIMEOUT_MS });
      await storedBecomes(host, note.id, `Typed in ${where} then Escape`);
    }
    await page.close();
  });
  test('the "More actions" tooltip stays inside the window beside its button at the right edge', async () => {
    const note = await made(host, { text: 'Edge of the window' });
    const page = await openMain(host);
    await openCard(page, note.id);
    await page.hover('[data-testid="more-button"]');
    await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-testid="more-tip"]')).opacity === '1');
    const [tip, width] = await page.$eval('[data-testid="more-tip"]', (t) => [t.getBoundingClientRect().toJSON(), window.innerWidth]);
    assert.equal(await page.textContent('[data-testid="more-tip"]'), 'More actions');
    assert.ok(tip.left >= 0 && tip.right <= width, `the tip spans ${tip.left}..${tip.right} of ${width}`);
    await page.screenshot({ path: join(OUTPUT, 'note-more-actions-tip.png') });
    await page.close();
  });

  test('the copy of a reminder never rings: no bell and no time on its card or in the note, its date plain; the reminder keeps both', async () => {
    const due = new Date(Date.now() + 2 * 86_400_000);
    due.setHours(9, 30, 0, 0);
    const reminder = await made(host, {
      kind: 'reminder', text: 'Call the dentist', dueDate: due.toISOString(), hasTime: true, alarmEnabled: true, alarmDate: due.toISOString(),
    });
    const page = await openMain(host);
    // The start-at-login question a reminder raises was answered before.
    await withSettings(page, { startAtLoginAsked: true });
    // This window's merging save over a base the stored text has moved from: the stored version becomes a copy.
    const copyId = await page.evaluate(async (r) => {
      const { saveMerging, invalidate } = window.__quorvaneTest.stores.data;
      const saved = await saveMerging({ ...r, text: 'Call the dentist at half nine', updatedAt: new Date().toISOString() }, { ...r, text: 'Call the dentist about' });
      await invalidate();
      return saved.copy.id;
    }, reminder);
    const card = (id) => page.locator(`[data-testid="entry-card"][data-id="${id}"]`);
    await card(copyId).locator('[data-testid="conflict-label"]').waitFor();
    assert.deepEqual((await call(host, 'entry_show', { id: copyId })).hasTime, true, 'the copy keeps the version it preserves');
    const dueLine = async (within) => ({
      tone: await within.locator('[data-testid="due-line"]').getAttribute('data-tone'),
      bells: await within.locator('[data-icon="bell"]').count(),
      words: (await within.locator('[data-testid="due-line"]').textContent()).trim(),
    });
    const ofCopy = await dueLine(card(copyId));
    assert.deepEqual([ofCopy.tone, ofCopy.bells], ['plain', 0]);
    assert.doesNotMatch(ofCopy.words, /\d:\d\d/);
    const ofReminder = await dueLine(card(reminder.id));
    assert.deepEqual([ofReminder.tone, ofReminder.bells], ['willFire', 1]);
    assert.match(ofReminder.words, /\d:30/);
    await page.screenshot({ path: join(OUTPUT, 'note-conflict-copy-card.png') });

    await openCard(page, copyId);
    await page.waitForSelector('[data-testid="conflict-section"]:has-text("This copy has no reminder time. Keep the other one to keep the reminder.")');
    const panel = page.locator('[data-testid="date-panel"]');
    assert.deepEqual(await dueLine(panel), { tone: 'plain', bells: 0, words: ofCopy.words });
    assert.equal(await panel.locator('[data-testid="due-time"], [data-testid="due-time-add"], .alerts').count(), 0);
    await page.screenshot({ path: join(OUTPUT, 'note-conflict-copy-open.png') });
    await page.close();
  });

  test('a merging save over a stale base keeps both: the copy\'s caption, the notice card, OK, and the step to the other version', async () => {
    const note = await made(host, { text: 'Party plan' });
    const page = await openMain(host);
    const other = await otherDevice(host);
    await openCard(page, note.id);
    // The save waits in the queue while the other device's text lands underneath it.
    await holdQueue(page);
    await typeAtEnd(page, ' for Friday');
    await page.evaluate(() => document.activeElement.blur());
    await other.setText(note.id, 'Party plan for Saturday');
    await releaseQueue(page);
    await storedBecomes(host, note.id, 'Party plan for Friday');
    await page.click('[data-testid="detail-scrim"]', { position: { x: 20, y: 400 } });
    const notice = await page.waitForSelector('[data-testid="conflict-notice"]');
    assert.match(await notice.textContent(), /Both versions kept/);
    const label = await page.waitForSelector('[data-testid="entry-card"] [data-testid="conflict-label"]');
    assert.match(await label.textContent(), /^Conflict copy · from another device, \S/);
    await page.screenshot({ path: join(OUTPUT, 'note-conflict-notice.png') });
    const copyId = await page.$eval('[data-testid="conflict-label"]', (el) => el.closest('[data-testid="entry-card"]').dataset.id);
    await page.click('[data-testid="conflict-notice"] button:text("OK")');
    await page.waitForSelector('[data-testid="conflict-notice"]', { state: 'detached' });
    await page.reload();
    await ready(page);
    await page.waitForSelector('[data-testid="conflict-label"]');
    assert.equal(await page.$('[data-testid="conflict-notice"]'), null);

    await openCard(page, copyId);
    await page.waitForSelector('[data-testid="conflict-section"]');
    await page.screenshot({ path: join(OUTPUT, 'note-conflict-section.png') });
    await page.click('[data-testid="show-other-version"]');
    await page.waitForFunction((id) => window.__quorvaneTest.stores.ui.ui.detailEntryId === id, note.id);
    await page.waitForFunction(() => document.querySelector('[data-testid="editor-rich"]')?.textContent === 'Party plan for Friday');
    await page.click('[data-testid="detail-back"]');
    await page.waitForFunction((id) => window.__quorvaneTest.stores.ui.ui.detailEntryId === id, copyId);
    await page.waitForFunction(() => document.querySelector('[data-testid="editor-rich"]')?.textContent === 'Party plan for Saturday');
    await other.close();
    await page.close();
  });
});

describe('quitting while typing', { skip }, () => {
  test('SIGTERM within the pause after the last key: after a restart the note holds the typed words', async () => {
    let host = await startNativeHost();
    const home = host.home;
    try {
      const note = await made(host, { text: 'Draft' });
      const page = await openMain(host);
      await openCard(page, note.id);
      await typeAtEnd(page, ' typed last');
      assert.equal(await endNativeHost(host), 0);
      await page.close();
      host = await startNativeHost(() => {}, { home });
      assert.equal(await stored(host, note.id), 'Draft typed last');
    } finally {
      stopNativeHost(host);
    }
  });
});

// The sync fixture beside the executable's build: it installs sync on a data
// folder and records a conflict copy as a merge on another device would.
const SYNC_FIXTURE = process.env.QUORVANE_SYNC_FIXTURE ??
  join(dirname(EXECUTABLE), '..', 'tools', 'sync-fixture', 'quorvane-sync-fixture');
const fixtureSkip = skip || (!existsSync(SYNC_FIXTURE) && 'the sync fixture is not built');

function fixture(...args) {
  const run = spawnSync(SYNC_FIXTURE, args, { encoding: 'utf8' });
  assert.equal(run.status, 0, `quorvane-sync-fixture ${args.join(' ')}: ${run.stderr}`);
}

describe('a conflict copy another device made', { skip: fixtureSkip }, () => {
  test('a synced notebook with one text conflict row shows the copy\'s label and the notice, as an own save\'s copy does', async () => {
    let host = await startNativeHost();
    const home = host.home;
    try {
      const original = await made(host, { text: 'Party plan for Friday' });
      const copy = await made(host, { text: 'Party plan for Saturday' });
      assert.equal(await endNativeHost(host), 0);
      const data = join(home, 'data', 'quorvane');
      fixture('install', data);
      fixture('conflict', data, original.id, copy.id);
      host = await startNativeHost(() => {}, { home });

      assert.deepEqual((await call(host, 'sync_conflicts')).rows.map((r) => [r.copyId, r.original, r.kind]),
        [[copy.id, original.id, 'text']]);
      const page = await openMain(host);
      const notice = await page.waitForSelector('[data-testid="conflict-notice"]');
      assert.match(await notice.textContent(), /Both versions kept/);
      const label = await page.waitForSelector(`[data-testid="entry-card"][data-id="${copy.id}"] [data-testid="conflict-label"]`);
      assert.match(await label.textContent(), /^Conflict copy · from another device, \S/);
      assert.equal(await page.$(`[data-testid="entry-card"][data-id="${original.id}"] [data-testid="conflict-label"]`), null);
      await page.screenshot({ path: join(OUTPUT, 'note-conflict-from-another-device.png') });
      await page.close();
    } finally {
      stopNativeHost(host);
    }
  });
});
