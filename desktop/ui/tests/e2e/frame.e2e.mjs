// The main window's frame and its notebook store against the real
// executable's test host: the seeded categories and their counts, the writes
// that start from a fresh read, drafts left by a crash, the quit flush, the
// sidebar's folding, the toasts and the window buttons. Screenshots of the
// frame (light and dark) go to test-results/.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { existsSync } from 'node:fs';
import { launch } from './browser.mjs';
import { EXECUTABLE, endNativeHost, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { eventually, POLL_TIMEOUT_MS } from './poll.mjs';

const available = existsSync(EXECUTABLE);
const skip = !available && 'the executable is not built';
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));

let browser;
before(async () => {
  if (available) browser = await launch();
});
after(async () => browser?.close());

/** A command sent from outside any page, as the window `label`. */
async function call(host, name, args = {}, label = 'main') {
  const res = await fetch(`${host.base}/__invoke/${name}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${host.token}`, 'Content-Type': 'application/json', 'X-Quorvane-Window': label },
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

async function openMain(host, { context, label = 'main', before: prepare } = {}) {
  const page = await (context ?? browser).newPage();
  if (prepare) await prepare(page);
  await page.goto(pageUrl(host, label));
  await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  if (label === 'main') await page.waitForFunction(() => window.__quorvaneTest.stores.data.data.ready, null, { timeout: POLL_TIMEOUT_MS });
  return page;
}

const sidebarNames = (page) => page.$$eval('[data-testid="category-name"]', (els) => els.map((e) => e.textContent));
const toastTexts = (page) => page.$$eval('[data-testid="toast"]', (els) => els.map((e) => e.textContent));

describe('a first launch on an empty notebook', { skip }, () => {
  test('seeds Work, Ideas and Personal in order; a relaunch on the same folder seeds nothing', async () => {
    let host = await startNativeHost();
    const home = host.home;
    try {
      const page = await openMain(host);
      assert.deepEqual(await sidebarNames(page), ['Work', 'Ideas', 'Personal']);
      const listed = await call(host, 'categories_list');
      assert.deepEqual(listed.map((c) => [c.name, c.colorHex, c.shortcut]),
        [['Work', '#E89B17', 'work'], ['Ideas', '#8A5BD6', 'idea'], ['Personal', '#B84FC9', 'personal']]);
      const dots = await page.$$eval('[data-testid="category-dot"]', (els) => els.map((e) => getComputedStyle(e).backgroundColor));
      assert.deepEqual(dots, ['rgb(232, 155, 23)', 'rgb(138, 91, 214)', 'rgb(184, 79, 201)']);
      await page.close();
      assert.equal(await endNativeHost(host), 0);

      host = await startNativeHost(() => {}, { home });
      const again = await openMain(host);
      assert.deepEqual(await sidebarNames(again), ['Work', 'Ideas', 'Personal']);
      assert.equal((await call(host, 'categories_list')).length, 3);
      await again.close();
    } finally {
      stopNativeHost(host);
    }
  });

  test('a "Work" created while the page seeds is passed over, the other two still seeded, and no toast', async () => {
    const host = await startNativeHost();
    try {
      let raced = false;
      const page = await openMain(host, {
        before: (p) =>
          p.route('**/__invoke/category_upsert', async (route) => {
            if (!raced) {
              raced = true;
              // The page's own hook writes "Work" first; its request passes this route untouched.
              const made = await p.evaluate((id) => window.__quorvaneTest.invoke('category_upsert',
                { category: { id, name: 'Work', shortcut: 'job', colorHex: '#123456' } }), crypto.randomUUID().toUpperCase());
              assert.deepEqual(made, { ok: null });
            }
            await route.continue();
          }),
      });
      assert.ok(raced);
      assert.deepEqual(await sidebarNames(page), ['Work', 'Ideas', 'Personal']);
      assert.deepEqual(await toastTexts(page), []);
      await page.close();
    } finally {
      stopNativeHost(host);
    }
  });
});

describe('the frame over a notebook', { skip }, () => {
  let host;
  before(async () => {
    host = await startNativeHost();
  });
  after(() => host && stopNativeHost(host));

  const workId = async () => (await call(host, 'categories_list')).find((c) => c.name === 'Work').id;

  test('counts follow a write from the quick-capture window and its "data_changed", without a reload', async () => {
    const main = await openMain(host);
    const work = await workId();
    const panel = await openMain(host, { label: 'quickcapture' });
    await panel.evaluate(async (categoryId) => {
      const t = window.__quorvaneTest;
      for (let i = 0; i < 3; i++) {
        const now = new Date(Date.now() + i).toISOString();
        await t.invoke('entry_upsert', { entry: { id: crypto.randomUUID().toUpperCase(), kind: 'note', text: `work ${i}`, categoryId,
          dueDate: null, hasTime: false, done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false,
          isLocked: false, createdAt: now, updatedAt: now, embedding: [], embeddingModelVersion: '', sourceRecordingId: null } });
      }
      await t.invoke('data_changed');
    }, work);
    await main.waitForFunction(() => document.querySelector('[data-name="Work"] [data-testid="category-count"]')?.textContent === '3');
    assert.equal(await main.textContent('[data-name="Ideas"] [data-testid="category-count"]'), '0');
    await panel.close();
    await main.close();
  });

  test('pins, ticks and deletes read the stored row first', async () => {
    const note = entryRecord({ text: 'pin and tick me', updatedAt: '2026-01-01T10:00:00.000Z', createdAt: '2026-01-01T10:00:00.000Z' });
    const locked = entryRecord({ text: 'will be locked' });
    await call(host, 'entry_upsert', { entry: note });
    await call(host, 'entry_upsert', { entry: locked });
    const page = await openMain(host);
    const run = (fn, ...args) => page.evaluate(([f, a]) => window.__quorvaneTest.stores.data[f](...a), [fn, args]);

    const shown = await call(host, 'entry_show', { id: note.id });
    assert.equal(await run('setPinned', note.id, true), true);
    const pinned = await call(host, 'entry_get', { id: note.id });
    assert.equal(pinned.isPinned, true);
    assert.equal(pinned.updatedAt, shown.updatedAt);

    assert.equal(await run('toggleDone', note.id, false), true);
    assert.equal((await call(host, 'entry_get', { id: note.id })).updatedAt, shown.updatedAt, 'the stored state writes nothing');
    assert.equal(await run('toggleDone', note.id), true);
    const ticked = await call(host, 'entry_get', { id: note.id });
    assert.equal(ticked.done, true);
    assert.equal(ticked.completedAt, null);

    // Locked after the page drew it (as a sync would).
    await call(host, 'entry_update_if_exists', { id: locked.id, patch: { isLocked: true } });
    assert.equal(await run('deleteEntry', locked.id), false);
    assert.deepEqual(await toastTexts(page), ['Locked. Unlock it first.']);
    assert.notEqual(await call(host, 'entry_get', { id: locked.id }), null);
    await page.close();
  });

  test('drafts left in page storage are written back at load, and the records go', async () => {
    const merged = entryRecord({ text: 'stored text' });
    const newer = entryRecord({ text: 'newer text', updatedAt: '2026-06-01T00:00:00.000Z' });
    await call(host, 'entry_upsert', { entry: merged });
    await call(host, 'entry_upsert', { entry: newer });
    const context = await browser.newContext();
    const first = await openMain(host, { context });
    await first.evaluate(([m, n]) => {
      localStorage.setItem('quorvane.unsavedDrafts.v1', JSON.stringify({
        [m.id]: { text: 'typed before the crash', base: m.updatedAt, baseText: 'stored text' },
        [n.id]: { text: 'an older edit', base: '2026-01-01T00:00:00.000Z' },
      }));
    }, [merged, newer]);
    const merges = [];
    first.on('request', (r) => r.url().includes('/__invoke/entry_save_merging') && merges.push(r.url()));
    await first.reload();
    await first.waitForFunction(() => window.__quorvaneTest?.stores.data.data.ready);
    assert.equal(merges.length, 1);
    assert.equal((await call(host, 'entry_get', { id: merged.id })).text, 'typed before the crash');
    assert.equal((await call(host, 'entry_get', { id: newer.id })).text, 'newer text');
    assert.equal(await first.evaluate(() => localStorage.getItem('quorvane.unsavedDrafts.v1')), null);
    await context.close();
  });

  test('the sidebar folds below 900 px and unfolds above; a fold by the person stays', async () => {
    const page = await openMain(host);
    const folded = () => page.getAttribute('[data-testid="sidebar"]', 'data-collapsed');
    await page.setViewportSize({ width: 1100, height: 720 });
    assert.equal(await folded(), 'false');
    await page.setViewportSize({ width: 860, height: 720 });
    await page.waitForSelector('[data-testid="sidebar"][data-collapsed="true"]');
    await page.waitForFunction(() => document.querySelector('[data-testid="sidebar"]').getBoundingClientRect().width === 68);
    assert.equal(await page.getAttribute('[data-testid="nav-browse"]', 'title'), 'Browse');
    await page.setViewportSize({ width: 1100, height: 720 });
    await page.waitForSelector('[data-testid="sidebar"][data-collapsed="false"]');
    // The chevron rides the widening edge: it is clicked once the sidebar is open.
    await page.waitForFunction(() => document.querySelector('[data-testid="sidebar"]').getBoundingClientRect().width === 232);
    await page.click('[data-testid="sidebar-chevron"]');
    await page.waitForSelector('[data-testid="sidebar"][data-collapsed="true"]');
    await page.setViewportSize({ width: 1200, height: 720 });
    // A resize is handled before the next frame's callbacks run.
    await page.waitForFunction(() => window.innerWidth === 1200);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
    assert.equal(await folded(), 'true');
    await page.close();
  });

  test('four errors show the last three; a toast raised while blurred waits for focus', async () => {
    const page = await browser.newPage();
    await page.clock.install();
    await page.goto(pageUrl(host, 'main'));
    await page.waitForSelector('html[data-started="true"]');
    await page.evaluate(() => {
      for (const n of [1, 2, 3, 4]) window.__quorvaneTest.stores.toast.showError(`error ${n}`);
    });
    assert.deepEqual(await toastTexts(page), ['error 2', 'error 3', 'error 4']);
    assert.equal(await page.$$eval('[role="alert"]', (els) => els.length), 3);
    await page.evaluate(() => window.__quorvaneTest.stores.toast.clearToastsForTests());

    // From here the page's time moves only as the test moves it: an installed
    // clock still runs on with the real one, and a busy machine would take
    // the margins below out of the toast's time.
    await page.clock.pauseAt(Date.now() + 60000);
    await page.evaluate(() => {
      window.dispatchEvent(new Event('blur'));
      window.__quorvaneTest.stores.toast.showError('raised while away');
    });
    await page.clock.runFor(8000);
    assert.deepEqual(await toastTexts(page), ['raised while away']);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.clock.runFor(5900);
    assert.deepEqual(await toastTexts(page), ['raised while away']);
    await page.clock.runFor(200);
    assert.deepEqual(await toastTexts(page), []);
    await page.close();
  });

  test('screenshots of the frame with categories and a toast, light and dark', async () => {
    mkdirSync(OUTPUT, { recursive: true });
    const page = await openMain(host);
    await page.setViewportSize({ width: 1100, height: 720 });
    await page.evaluate(() => window.__quorvaneTest.stores.toast.showError("Couldn't save your changes. Try again."));
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => window.__quorvaneTest.stores.ui.setTheme(t), theme);
      await page.screenshot({ path: join(OUTPUT, `frame-${theme}.png`) });
    }
    const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(bg, 'rgb(14, 23, 38)');
    await page.evaluate(() => window.__quorvaneTest.stores.ui.setTheme('system'));
    await page.close();
  });

  test('the theme button cycles system, light, dark; the sidebar\'s rows navigate', async () => {
    const page = await openMain(host);
    const seen = [];
    for (let i = 0; i < 3; i++) {
      await page.click('[data-testid="theme-button"]');
      seen.push([await page.getAttribute('html', 'data-theme'), await page.getAttribute('[data-testid="theme-button"]', 'aria-label')]);
    }
    assert.deepEqual(seen, [['light', 'Theme: Light'], ['dark', 'Theme: Dark'], [null, 'Theme: System']]);
    const where = () => page.evaluate(() => {
      const { ui } = window.__quorvaneTest.stores.ui;
      return [ui.view, ui.settingsPage, ui.browseCategoryId];
    });
    await page.click('[data-testid="add-category"]');
    assert.deepEqual(await where(), ['settings', 'capture', null]);
    await page.click('[data-name="Ideas"]');
    const ideas = (await call(host, 'categories_list')).find((c) => c.name === 'Ideas').id;
    assert.deepEqual(await where(), ['browse', 'capture', ideas]);
    await page.dblclick('[data-testid="nav-timeline"]');
    assert.deepEqual(await where(), ['timeline', 'capture', null]);
    await page.click('[data-testid="nav-settings"]');
    assert.deepEqual(await where(), ['settings', 'hub', null], 'arriving in Settings starts on the hub');
    assert.equal(await page.evaluate(() => window.__quorvaneTest.stores.ui.takeMenuReclick('timeline')), false,
      'the second half of a double click is not a second click');
    await page.close();
  });

  test('a view opens at the top of the column, whatever the last view left it at', async () => {
    const page = await openMain(host);
    await page.setViewportSize({ width: 1100, height: 600 });
    const column = () => page.$eval('[data-testid="main-column"]', (c) => c.scrollTop);
    await page.click('[data-testid="nav-browse"]');
    await page.waitForSelector('[data-testid="view-browse"]', { timeout: POLL_TIMEOUT_MS });
    await page.$eval('[data-testid="main-column"]', (c) => c.scrollTo({ top: c.scrollHeight }));
    assert.ok((await column()) > 0, 'the Browse view leaves the column scrolled');
    await page.click('[data-testid="nav-dictation"]');
    await page.waitForSelector('[data-testid="dictation-view"]', { timeout: POLL_TIMEOUT_MS });
    assert.equal(await column(), 0);
    // Scrolled down in Dictation, then away and back: it opens at its top again.
    await page.$eval('[data-testid="main-column"]', (c) => c.scrollTo({ top: 300 }));
    await page.click('[data-testid="nav-browse"]');
    await page.click('[data-testid="nav-dictation"]');
    await page.waitForSelector('[data-testid="dictation-view"]', { timeout: POLL_TIMEOUT_MS });
    assert.equal(await column(), 0);
    await page.close();
  });

  test('the capture tip leaves room under the timeline\'s last card, which scrolls out from under it', async () => {
    for (let i = 0; i < 12; i++) {
      const at = new Date(Date.now() - (i + 1) * 3_600_000).toISOString();
      await call(host, 'entry_upsert', { entry: entryRecord({ text: `Room under the tip ${i}`, createdAt: at, updatedAt: at }) });
    }
    await call(host, 'data_changed', {});
    const page = await openMain(host, {
      before: (p) => p.addInitScript(() => localStorage.setItem('quorvane.captureTips.v1', JSON.stringify({ saves: 3, done: false }))),
    });
    await page.setViewportSize({ width: 1100, height: 700 });
    const tip = page.locator('[data-testid="capture-tip"]');
    await page.evaluate(() => window.__quorvaneTest.stores.shortcuts.setGlobalShortcutProblems([]));
    await tip.waitFor({ timeout: POLL_TIMEOUT_MS });
    await page.waitForSelector('[data-testid="entry-card"]', { timeout: POLL_TIMEOUT_MS });
    // Scrolled to the end, the feed's last card sits wholly above the tip.
    await page.waitForFunction(() => {
      const feed = document.querySelector('[data-testid="timeline-feed"]');
      feed.scrollTop = feed.scrollHeight;
      const cards = feed.querySelectorAll('[data-testid="entry-card"]');
      const last = cards[cards.length - 1].getBoundingClientRect();
      const tipBox = document.querySelector('[data-testid="capture-tip"]').getBoundingClientRect();
      return feed.scrollTop + feed.clientHeight >= feed.scrollHeight - 1 && last.bottom <= tipBox.top;
    }, null, { timeout: POLL_TIMEOUT_MS });
    mkdirSync(OUTPUT, { recursive: true });
    await page.screenshot({ path: join(OUTPUT, 'capture-tip-room.png') });
    await page.evaluate(() => localStorage.removeItem('quorvane.captureTips.v1'));
    await page.close();
  });

  test('the capture tip shows once owed and hides while the system refuses the quick-capture or the voice key', async () => {
    let registered;
    const page = await openMain(host, {
      before: (p) => {
        registered = p.waitForResponse((r) => r.url().includes('/__invoke/set_global_shortcuts'), { timeout: POLL_TIMEOUT_MS });
        return p.addInitScript(() => localStorage.setItem('quorvane.captureTips.v1', JSON.stringify({ saves: 3, done: false })));
      },
    });
    const tip = page.locator('[data-testid="capture-tip"]');
    const refuse = (refused) => page.evaluate((r) => window.__quorvaneTest.stores.shortcuts.setGlobalShortcutProblems(r), refused);
    // The host's own registration answers first; from here on the refusals are the test's.
    await registered;
    await refuse([]);
    await tip.waitFor({ timeout: POLL_TIMEOUT_MS });
    for (const action of ['quickCapture', 'startVoice']) {
      await refuse([{ action, accelerator: '', reason: 'taken' }]);
      await tip.waitFor({ state: 'detached', timeout: POLL_TIMEOUT_MS });
      await refuse([]);
      await tip.waitFor({ timeout: POLL_TIMEOUT_MS });
    }
    // A refusal of another key leaves it.
    await refuse([{ action: 'openPalette', accelerator: '', reason: 'taken' }]);
    assert.equal(await tip.count(), 1);
    await page.evaluate(() => localStorage.removeItem('quorvane.captureTips.v1'));
    await page.close();
  });

  test('the title bar\'s buttons send the window operations', async () => {
    const page = await openMain(host);
    const sent = [];
    page.on('response', async (r) => {
      const m = /\/__invoke\/(window:[a-z_]+)$/.exec(decodeURIComponent(r.url()));
      if (m) sent.push([m[1], await r.json()]);
    });
    for (const id of ['window-minimize', 'window-maximize', 'window-close']) await page.click(`[data-testid="${id}"]`);
    const operations = () => sent.filter(([op]) => op !== 'window:is_maximized');
    const ops = await eventually(operations, { until: (list) => list.length >= 3, what: 'the window operations' });
    assert.deepEqual(ops, [['window:minimize', { ok: null }], ['window:toggle_maximize', { ok: null }], ['window:close', { ok: null }]]);
    await page.close();
  });

  test('the window buttons stay on top of every overlay, and the bar\'s free area drags and maximises the window', async () => {
    const note = entryRecord({ text: 'a note under the sheet' });
    await call(host, 'entry_upsert', { entry: note });
    const page = await openMain(host);
    const sent = [];
    page.on('response', (r) => {
      const m = /\/__invoke\/(window:[a-z_]+)$/.exec(decodeURIComponent(r.url()));
      if (m && m[1] !== 'window:is_maximized') sent.push(m[1]);
    });
    const overlays = [
      ['the note sheet', (id) => window.__quorvaneTest.stores.ui.openNote(id), 'detail-sheet'],
      ['the capture card', () => window.__quorvaneTest.stores.ui.openCapture('compose', null), 'capture-card'],
      ['the palette', () => { window.__quorvaneTest.stores.ui.ui.paletteOpen = true; }, 'command-palette'],
    ];
    for (const [what, open, testid] of overlays) {
      await page.evaluate(open, note.id);
      await page.waitForSelector(`[data-testid="${testid}"]`);
      // What a click there reaches is the button itself, not a scrim over it.
      const onTop = await page.$eval('[data-testid="window-minimize"]', (button) => {
        const box = button.getBoundingClientRect();
        return button.contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2));
      });
      assert.ok(onTop, `the window buttons are covered by ${what}`);
      // Nor do the buttons cover the overlay's own controls: its panel lies clear of them.
      const clear = await page.evaluate((id) => {
        const a = document.querySelector(`[data-testid="${id}"]`).getBoundingClientRect();
        const b = document.querySelector('[data-testid="window-controls"]').getBoundingClientRect();
        return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
      }, testid);
      assert.ok(clear, `the window buttons lie over ${what}`);
      if (testid === 'detail-sheet') await page.screenshot({ path: join(OUTPUT, 'frame-window-buttons-over-sheet.png') });
      sent.length = 0;
      await page.click('[data-testid="window-minimize"]', { timeout: POLL_TIMEOUT_MS });
      await eventually(() => sent, { until: (list) => list.includes('window:minimize'), what: `minimise over ${what}` });
      await page.evaluate(() => window.__quorvaneTest.stores.ui.closeOverlays());
      await page.waitForSelector(`[data-testid="${testid}"]`, { state: 'detached' });
    }

    // The free area of the bar: a press that moves drags, a double click maximises; its buttons stay buttons.
    const bar = await page.$eval('[data-testid="titlebar"] .band', (band) => {
      const box = band.getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    });
    sent.length = 0;
    await page.mouse.move(bar.x, bar.y);
    await page.mouse.down();
    await page.mouse.move(bar.x + 12, bar.y + 6, { steps: 3 });
    await page.mouse.up();
    await page.mouse.dblclick(bar.x + 200, bar.y);
    const ops = await eventually(() => sent, { until: (list) => list.length >= 2, what: 'the drag and the double click' });
    assert.deepEqual(ops, ['window:start_dragging', 'window:toggle_maximize']);
    await page.close();
  });
});

describe('quitting', { skip }, () => {
  test('the quit flush writes what an editor held, answers "app_flush_done", and the program ends', async () => {
    const host = await startNativeHost();
    const home = host.home;
    let again;
    try {
      const note = entryRecord({ text: 'before the quit' });
      await call(host, 'entry_upsert', { entry: note });
      const page = await openMain(host);
      // The page's answer is its request; the program may end before it replies.
      const answered = [];
      page.on('request', (r) => r.url().includes('/__invoke/app_flush_done') && answered.push(r.method()));
      await page.evaluate((id) => {
        const { writes } = window.__quorvaneTest.stores;
        writes.registerFlush(() => writes.inTurn(() => window.__quorvaneTest.invoke('entry_update_if_exists',
          { id, patch: { text: 'held by the editor', updatedAt: new Date().toISOString() } }), id));
      }, note.id);
      assert.equal(await endNativeHost(host), 0);
      assert.deepEqual(answered, ['POST']);
      const log = readFileSync(join(home, 'state', 'quorvane', 'logs', 'diagnostic.log'), 'utf8');
      assert.match(log, /app\.quit_requested/);
      await page.close();
      again = await startNativeHost(() => {}, { home });
      assert.equal((await call(again, 'entry_get', { id: note.id })).text, 'held by the editor');
    } finally {
      stopNativeHost(again ?? host);
    }
  });
});
