// The timeline against the real executable's test host, with entries made
// through "entry_upsert" at chosen local times (the executable and Chromium
// share this process's TZ). Screenshots go to test-results/.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { POLL_TIMEOUT_MS, pollUntil } from './poll.mjs';

const available = existsSync(EXECUTABLE);
const skip = !available && 'the executable is not built';
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));

let browser;
before(async () => {
  if (available) browser = await launch();
});
after(async () => browser?.close());

async function openMain(host, { context } = {}) {
  const page = await (context ?? browser).newPage({ viewport: { width: 1100, height: 760 } });
  await page.goto(pageUrl(host, 'main'));
  await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  await page.waitForFunction(() => window.__quorvaneTest.stores.data.data.ready, null, { timeout: POLL_TIMEOUT_MS });
  return page;
}

/** Makes entries in the page, `daysAgo` and `hour` read in the page's local time. */
function makeEntries(page, specs) {
  return page.evaluate(async (list) => {
    const made = [];
    for (const s of list) {
      const at = new Date();
      at.setDate(at.getDate() - (s.daysAgo ?? 0));
      at.setHours(s.hour ?? 12, s.minute ?? 0, 0, 0);
      const iso = at.toISOString();
      const entry = {
        id: crypto.randomUUID().toUpperCase(), kind: 'note', text: 'a note', categoryId: null, dueDate: null, hasTime: false,
        done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
        createdAt: iso, updatedAt: iso, embedding: [], embeddingModelVersion: '', sourceRecordingId: null, ...s.over,
      };
      const answer = await window.__quorvaneTest.invoke('entry_upsert', { entry });
      if (answer.error) throw new Error(answer.error.message);
      made.push(entry);
    }
    await window.__quorvaneTest.stores.data.invalidate();
    return made;
  }, specs);
}

/** Until the feed has drawn and placed what it draws when idle: its rows and offset alike two frames and an idle turn apart. */
function feedSettled(page) {
  return page.evaluate(async () => {
    const feed = document.querySelector('[data-testid="timeline-feed"]');
    const shape = () => `${feed.scrollTop}|${[...feed.querySelectorAll('[data-row]')].map((e) => e.dataset.row).join(',')}`;
    const turn = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestIdleCallback(r, { timeout: 500 }))));
    let was = shape();
    for (;;) {
      await turn();
      const now = shape();
      if (now === was) return;
      was = now;
    }
  });
}

const groupsOf = (page) =>
  page.$$eval('[data-testid="day-group"]', (els) =>
    els.map((g) => ({
      label: g.querySelector('[data-testid="day-label"]').textContent,
      date: g.querySelector('[data-testid="day-date"]').textContent,
      texts: [...g.querySelectorAll('[data-testid="card-body"]')].map((b) => b.textContent.trim()),
    })),
  );

describe('an empty notebook', { skip }, () => {
  let host;
  before(async () => (host = await startNativeHost()));
  after(() => host && stopNativeHost(host));

  test('says "Nothing here yet." with the capture line', async () => {
    const page = await openMain(host);
    await page.waitForSelector('[data-testid="timeline-empty"]');
    const text = await page.textContent('[data-testid="timeline-empty"]');
    assert.match(text, /Nothing here yet\./);
    assert.match(text.replace(/\s+/g, ' '), /Capture something — press the pink button, or hold the voice key and talk\./);
    await page.close();
  });

  test('the jump calendar stops 20 years back, picks a day and closes to the month button', async () => {
    const page = await openMain(host);
    const focusedDay = () => page.evaluate(() => document.activeElement?.dataset.day ?? null);
    const todayKey = await page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    });
    const [y, m, d] = todayKey.split('-');
    await page.click('[data-testid="month-button"]');
    await page.getByRole('dialog', { name: 'Jump to a date' }).waitFor();
    await page.waitForFunction((key) => document.activeElement?.dataset.day === key, todayKey);

    for (let i = 0; i < 22; i++) await page.keyboard.press('Shift+PageUp');
    const first = await focusedDay();
    assert.equal(first, `${Number(y) - 20}-${m}-${m === '02' && d === '29' ? '28' : d}`);
    assert.ok(await page.isDisabled('[data-testid="calendar-previous"]'));
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focusedDay(), first);
    const earlier = await page.$$eval('[data-testid="jump-calendar"] button[data-day]', (days, from) =>
      days.filter((b) => b.dataset.day < from).map((b) => b.disabled), first);
    assert.ok(earlier.every(Boolean), 'the days before the reach are disabled');

    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Jump to a date' }).waitFor({ state: 'detached' });
    await page.getByText('Nothing on this day').waitFor();
    assert.match(await page.textContent('[data-testid="month-button"]'), new RegExp(String(Number(y) - 20)));
    assert.ok(await page.$(`[data-testid="week-cell"][data-day="${first}"]`));

    await page.click('[data-testid="month-button"]');
    await page.getByRole('dialog', { name: 'Jump to a date' }).waitFor();
    await page.waitForFunction((key) => document.activeElement?.dataset.day === key, first);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Jump to a date' }).waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'month-button');
    await page.close();
  });
});

describe('a notebook with entries', { skip }, () => {
  let host;
  before(async () => (host = await startNativeHost()));
  after(() => host && stopNativeHost(host));

  test('days group under Today, Yesterday and the weekday; a pin leads only its own day', async () => {
    const page = await openMain(host);
    await makeEntries(page, [
      { daysAgo: 5, hour: 9, over: { text: 'five days ago' } },
      { daysAgo: 1, hour: 8, over: { text: 'yesterday pinned', isPinned: true } },
      { daysAgo: 1, hour: 20, over: { text: 'yesterday late' } },
      { daysAgo: 0, hour: 0, minute: 30, over: { text: 'today early' } },
      { daysAgo: 0, hour: 0, minute: 10, over: { text: '<img src=x onerror=alert(1)> **bold** snake_case' } },
    ]);
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="day-group"]').length === 3);
    const expected = await page.evaluate(() => {
      const day = (n) => {
        const d = new Date();
        d.setDate(d.getDate() - n);
        d.setHours(12, 0, 0, 0);
        return d;
      };
      const upper = (d) => {
        const w = new Intl.DateTimeFormat('en-GB', { weekday: 'short' }).format(d);
        const m = new Intl.DateTimeFormat('en-GB', { month: 'short' }).format(d);
        const y = d.getFullYear() === new Date().getFullYear() ? '' : ` ${d.getFullYear()}`;
        return ` · ${`${w} ${d.getDate()} ${m}`.toUpperCase()}${y}`;
      };
      return {
        five: new Intl.DateTimeFormat('en-GB', { weekday: 'long' }).format(day(5)),
        dates: [upper(day(0)), upper(day(1)), upper(day(5))],
      };
    });
    const groups = await groupsOf(page);
    assert.deepEqual(groups.map((g) => g.label), ['Today', 'Yesterday', expected.five]);
    assert.deepEqual(groups.map((g) => g.date), expected.dates);
    assert.deepEqual(groups[1].texts, ['yesterday pinned', 'yesterday late']);
    // Stored text is never markup: the tag shows as text and only the dialect's bold is drawn.
    const hostile = page.locator('[data-testid="card-body"]', { hasText: 'snake_case' });
    assert.equal(await hostile.textContent(), '<img src=x onerror=alert(1)> bold snake_case');
    assert.equal(await hostile.locator('strong').textContent(), 'bold');
    assert.equal(await hostile.locator('img').count(), 0);
    // The cards stop short of the feed's right edge, where a scrollbar drawn over the content runs.
    const clear = await page.$eval('[data-testid="timeline-feed"]', (feed) =>
      feed.getBoundingClientRect().right - Math.max(...[...feed.querySelectorAll('[data-testid="entry-card"]')].map((c) => c.getBoundingClientRect().right)));
    assert.ok(clear >= 16, `the cards end ${clear} px from the feed's edge`);
    mkdirSync(OUTPUT, { recursive: true });
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => window.__quorvaneTest.stores.ui.setTheme(t), theme);
      await page.screenshot({ path: join(OUTPUT, `timeline-${theme}.png`) });
    }
    await page.evaluate(() => window.__quorvaneTest.stores.ui.setTheme('system'));
    await page.close();
  });

  test('the card menu pins without touching updatedAt and deletes after asking', async () => {
    const page = await openMain(host);
    const [note] = await makeEntries(page, [{ daysAgo: 0, hour: 23, minute: 59, over: { text: 'menu target' } }]);
    const card = page.locator(`[data-testid="entry-card"][data-id="${note.id}"]`);
    await card.click({ button: 'right' });
    const menu = page.getByRole('menu');
    assert.deepEqual(await menu.getByRole('menuitem').allTextContents(), ['Pin', 'Copy', 'Delete'].map((s) => s));
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => window.__quorvaneTest.stores.ui.setTheme(t), theme);
      await page.screenshot({ path: join(OUTPUT, `card-menu-${theme}.png`) });
    }
    await page.evaluate(() => window.__quorvaneTest.stores.ui.setTheme('system'));
    const before = await page.evaluate((id) => window.__quorvaneTest.invoke('entry_show', { id }), note.id);
    await menu.getByRole('menuitem', { name: 'Pin' }).click();
    await card.locator('[data-testid="pin-glyph"]').waitFor();
    // The glyph shows at once; the write lands behind it.
    const after = await pollUntil(page, (id) => window.__quorvaneTest.invoke('entry_show', { id }), note.id,
      { until: (a) => a.ok?.isPinned === true, what: 'the stored pin' });
    assert.equal(after.ok.isPinned, true);
    assert.equal(after.ok.updatedAt, before.ok.updatedAt);
    // Nothing the page still had queued brings the old state back.
    await page.evaluate(() => window.__quorvaneTest.stores.writes.settled());
    const settled = await page.evaluate((id) => window.__quorvaneTest.invoke('entry_show', { id }), note.id);
    assert.deepEqual([settled.ok.isPinned, settled.ok.updatedAt], [true, before.ok.updatedAt]);

    await card.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    const ask = page.getByRole('alertdialog');
    assert.equal(await ask.locator('h2').textContent(), 'Delete this note?');
    assert.equal(await ask.locator('p').textContent(), 'You can recover it from Recently Deleted for 30 days.');
    await ask.getByRole('button', { name: 'Delete' }).click();
    await card.waitFor({ state: 'detached' });
    await page.close();
  });

  test('a menu opened near a corner opens back into the window', async () => {
    const page = await openMain(host);
    const card = page.locator('[data-testid="entry-card"]').first();
    const box = await card.boundingBox();
    await page.mouse.click(box.x + box.width - 2, box.y + 10, { button: 'right' });
    const menu = await page.getByRole('menu').boundingBox();
    assert.ok(menu.x + menu.width <= 1100 - 8 + 0.5, `the menu's right edge ${menu.x + menu.width} stays 8 px inside`);
    await page.keyboard.press('Escape');
    await page.close();
  });

  test('a to-do ticked while its write answers false returns to its stored state', async () => {
    const page = await openMain(host);
    const [todo] = await makeEntries(page, [{ daysAgo: 0, hour: 23, minute: 58, over: { kind: 'todo', text: 'vanishing to-do' } }]);
    const card = page.locator(`[data-testid="entry-card"][data-id="${todo.id}"]`);
    await card.waitFor();
    // The notebook answers that the row was not there to update: the write answers false.
    await page.route('**/__invoke/entry_update_if_exists', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: null }) }));
    const answered = page.waitForResponse('**/__invoke/entry_update_if_exists');
    await card.getByRole('button', { name: 'Mark as done' }).click();
    await answered;
    // The pending tick showed "Mark as open" from the click; the refusal brings the stored state back.
    await card.getByRole('button', { name: 'Mark as done' }).waitFor();
    assert.equal((await page.evaluate((id) => window.__quorvaneTest.invoke('entry_get', { id }), todo.id)).ok.done, false);
    await page.unroute('**/__invoke/entry_update_if_exists');
    await page.close();
  });

  test('copying a dated reminder in Work puts the body and its details line on the clipboard', async () => {
    const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.base });
    // The start-at-login question answered before: the first saved reminder
    // that will ring would otherwise ask it over the timeline.
    await context.addInitScript(() => {
      const stored = JSON.parse(localStorage.getItem('quorvane.settings.v1') ?? '{}');
      localStorage.setItem('quorvane.settings.v1', JSON.stringify({ ...stored, startAtLoginAsked: true }));
    });
    const page = await openMain(host, { context });
    const work = await page.evaluate(() => window.__quorvaneTest.stores.data.data.categories.find((c) => c.name === 'Work').id);
    const due = await page.evaluate(() => {
      const d = new Date();
      d.setDate(d.getDate() + 3);
      d.setHours(12, 0, 0, 0);
      return d.toISOString();
    });
    const [reminder, empty] = await makeEntries(page, [
      { daysAgo: 0, hour: 23, minute: 57, over: { kind: 'reminder', text: 'Call the plumber', categoryId: work, dueDate: due } },
      { daysAgo: 0, hour: 23, minute: 56, over: { text: '' } },
    ]);
    // A mark on the clipboard first: the toast of an earlier copy may still
    // be up, so only a changed clipboard says this copy has landed.
    const MARK = '(nothing copied yet)';
    const copy = async (id) => {
      await page.evaluate((mark) => navigator.clipboard.writeText(mark), MARK);
      await page.locator(`[data-testid="entry-card"][data-id="${id}"]`).click({ button: 'right' });
      await page.getByRole('menuitem', { name: 'Copy' }).click();
      await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="toast"]')].some((t) => t.textContent.includes('Copied')));
      return pollUntil(page, () => navigator.clipboard.readText(), null, { until: (text) => text !== MARK, what: 'the clipboard' });
    };
    const words = await page.evaluate((iso) => window.__quorvaneTest.stores.format?.dueWords?.({ kind: 'reminder', dueDate: iso, hasTime: false }, { hour: 17, minute: 0 }, new Date()) ?? null, due);
    const text = await copy(reminder.id);
    assert.match(text, /^Call the plumber\n\n— Reminder · #Work · Reminds /);
    if (words) assert.equal(text, `Call the plumber\n\n— Reminder · #Work · Reminds ${words}`);
    assert.equal(await copy(empty.id), '— Note');
    await context.close();
  });

});

describe('a long notebook', { skip }, () => {
  let host;
  before(async () => (host = await startNativeHost()));
  after(() => host && stopNativeHost(host));

  test('a tick deep in the feed reads again only the rows near the view and keeps the card in place', async () => {
    const page = await openMain(host);
    // 160 entries over the last 8 days, 20 a day, one to-do among the oldest.
    const specs = [];
    for (let i = 0; i < 160; i++) {
      const over = { text: `entry ${i}` };
      if (i === 150) Object.assign(over, { kind: 'todo', text: 'deep to-do' });
      specs.push({ daysAgo: Math.floor(i / 20), hour: 23 - (i % 20), over });
    }
    await makeEntries(page, specs);
    const reads = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/__invoke/entries_page')) reads.push(JSON.parse(r.postData()));
    });
    const feed = page.locator('[data-testid="timeline-feed"]');
    await page.waitForFunction(() => document.querySelector('[data-testid="timeline-rows"]')?.dataset.total === '160');
    const drawn = await page.locator('[data-testid="entry-card"]').count();
    assert.ok(drawn > 0 && drawn < 60, `only the rows near the view are drawn (${drawn})`);
    // Down to the bottom: the blocks there are read by their place, not page after page.
    await feed.evaluate((el) => (el.scrollTop = el.scrollHeight));
    const todo = page.locator('[data-testid="entry-card"]', { hasText: 'deep to-do' });
    await todo.waitFor();
    assert.ok(reads.every((r) => r.afterCursor === null), 'no read walks from a cursor');
    assert.ok(reads.some((r) => r.offset >= 100), 'the rows at the bottom are read at their offset');
    await todo.scrollIntoViewIfNeeded();
    await feedSettled(page);
    // Where the card stands in the view: rows never drawn above it are
    // estimates, so the scroll offset itself may move to keep it there.
    const inView = () => page.evaluate(() => {
      const card = [...document.querySelectorAll('[data-testid="entry-card"]')].find((c) => /deep to-do/.test(c.textContent));
      return card.getBoundingClientRect().top - document.querySelector('[data-testid="timeline-feed"]').getBoundingClientRect().top;
    });
    const shown = await inView();
    reads.length = 0;
    // The reload can follow the tick's answer while the window's start-up reads are still being answered.
    const reloaded = page.waitForRequest((r) => r.url().endsWith('/__invoke/entries_page'));
    await todo.getByRole('button', { name: 'Mark as done' }).click();
    await todo.getByRole('button', { name: 'Mark as open' }).waitFor();
    await reloaded;
    await page.waitForFunction(() => window.__quorvaneTest.stores.data.data.version > 0 && !document.querySelector('[data-testid="timeline-loading"]'));
    assert.equal(reads.length, 1, 'one read again of the rows near the view');
    assert.ok(reads[0].offset >= 50 && reads[0].limit <= 150, `the read covers the rows near the view (${JSON.stringify(reads[0])})`);
    await feedSettled(page);
    assert.ok(Math.abs((await inView()) - shown) < 2, 'the card stays where it was in the view');
    await page.close();
  });

  test('a feed held at its bottom by a scroll every frame draws its last rows', async () => {
    // The 160 entries of the test before. Reads that end in the frame of a
    // scroll still draw their rows.
    const page = await openMain(host);
    await page.waitForFunction(() => document.querySelector('[data-testid="timeline-rows"]')?.dataset.total === '160');
    await page.evaluate(() => {
      const feed = document.querySelector('[data-testid="timeline-feed"]');
      const last = () => document.querySelector('[data-testid="timeline-rows"] [data-row="159"] [data-testid="entry-card"]');
      const hold = () => {
        feed.scrollTop = feed.scrollHeight;
        if (!last()) requestAnimationFrame(hold);
      };
      hold();
    });
    await page.waitForFunction(() => {
      const feed = document.querySelector('[data-testid="timeline-feed"]');
      const card = document.querySelector('[data-testid="timeline-rows"] [data-row="159"] [data-testid="entry-card"]');
      return card && /entry 159/.test(card.textContent) && card.getBoundingClientRect().top < feed.getBoundingClientRect().bottom;
    });
    // Every placeholder gives way to its card once its block is read.
    await page.waitForFunction(() => !document.querySelector('[data-testid="entry-placeholder"]'));
    await page.close();
  });

  test('the dots mark the days holding entries; a picked day shows only itself; "Updated" regroups', async () => {
    const page = await openMain(host);
    // The week's dots are read in an idle turn after the first frame.
    await page.locator('[data-testid="week-dot"]').first().waitFor();
    const dotted = await page.$$eval('[data-testid="week-cell"]', (cells) =>
      cells.filter((c) => c.querySelector('[data-testid="week-dot"]')).map((c) => c.dataset.day));
    const expected = await page.evaluate(() => {
      const key = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
      const cells = [...document.querySelectorAll('[data-testid="week-cell"]')].map((c) => c.dataset.day);
      const held = new Set();
      for (let n = 0; n < 8; n++) {
        const d = new Date();
        d.setDate(d.getDate() - n);
        held.add(key(d));
      }
      return cells.filter((c) => held.has(c));
    });
    assert.deepEqual(dotted, expected);

    const first = dotted[0];
    await page.click(`[data-testid="week-cell"][data-day="${first}"]`);
    // The feed keeps the whole list drawn until the day's own read answers;
    // when the picked day is the feed's top group (a Monday), that list
    // already shows one group, so only the end of the read says the day's
    // list is the one drawn.
    await page.waitForFunction((day) => {
      const picked = document.querySelector(`[data-testid="week-cell"][data-day="${day}"]`)?.getAttribute('aria-pressed') === 'true';
      const groups = [...document.querySelectorAll('[data-testid="day-group"]')];
      return picked && !document.querySelector('[data-testid="timeline-loading"]') && groups.length === 1 && groups[0].dataset.day === day;
    }, first);
    assert.equal(await page.getAttribute('[data-testid="timeline-rows"]', 'data-total'), '20');

    // A day of the next week holds nothing.
    await page.getByRole('button', { name: 'Next week' }).click();
    await page.locator('[data-testid="week-cell"]').nth(6).click();
    await page.getByText('Nothing on this day').waitFor();
    await page.getByRole('button', { name: 'Back to timeline' }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="timeline-rows"]')?.dataset.total === '160');

    // Updated: a note of five days ago, edited with a later stamp than any other, leads the feed.
    const old = await page.evaluate(async () => {
      const t = window.__quorvaneTest;
      const page = await t.invoke('entries_page', { filter: { type: 'all' }, afterCursor: null, limit: 200, sortBy: 'created' });
      const entry = page.ok.find((e) => e.text === 'entry 100');
      const answer = await t.invoke('entry_upsert', { entry: { ...entry, text: 'entry 100, edited', updatedAt: new Date(Date.now() + 2 * 86_400_000).toISOString() } });
      if (answer.error) throw new Error(answer.error.message);
      return entry.id;
    });
    await page.click('[data-testid="sort-button"]');
    await page.getByRole('menuitemradio', { name: 'Updated' }).click();
    await page.waitForFunction((id) => {
      const first = document.querySelector('[data-testid="day-group"]');
      return first?.querySelector('[data-testid="entry-card"]')?.dataset.id === id;
    }, old);
    assert.equal(await page.textContent('[data-testid="sort-button"]'), 'Updated');
    await page.close();
  });
});
