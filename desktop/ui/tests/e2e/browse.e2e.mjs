// Browse against the real executable's test host and a real notebook: the
// search field's pause on the page's own clock, the count lines, clearing,
// the lenses' empty states and orders, and a category's day-grouped feed.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { POLL_TIMEOUT_MS } from './poll.mjs';

const available = existsSync(EXECUTABLE);
const skip = !available && 'the executable is not built';

let browser;
before(async () => {
  if (available) browser = await launch();
});
after(async () => browser?.close());

async function openBrowse(host, { clock = false, at = null } = {}) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
  // The page's day is the fixture's own, however near midnight the run falls.
  if (at !== null) await page.clock.setFixedTime(at);
  if (clock) {
    // The page's clock stands still between the steps the test takes.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60000);
  }
  await page.goto(pageUrl(host, 'main'));
  await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  await page.waitForFunction(() => window.__quorvaneTest.stores.data.data.ready, null, { timeout: POLL_TIMEOUT_MS });
  await page.click('[data-testid="nav-browse"]');
  await page.waitForSelector('[data-testid="view-browse"]');
  return page;
}

/** Entries made through "entry_upsert"; `over` sets any field. */
function makeEntries(page, specs) {
  return page.evaluate(async (list) => {
    for (const [i, s] of list.entries()) {
      const iso = new Date(Date.now() - (s.minutesAgo ?? i) * 60000).toISOString();
      const entry = {
        id: crypto.randomUUID().toUpperCase(), kind: 'note', text: 'a note', categoryId: null, dueDate: null, hasTime: false,
        done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
        createdAt: iso, updatedAt: iso, embedding: [], embeddingModelVersion: '', sourceRecordingId: null, ...s,
      };
      delete entry.minutesAgo;
      const answer = await window.__quorvaneTest.invoke('entry_upsert', { entry });
      if (answer.error) throw new Error(answer.error.message);
    }
    await window.__quorvaneTest.stores.data.invalidate();
  }, specs);
}

/** The bodies of the page's calls of one command, in order. */
function callsOf(page, name) {
  const bodies = [];
  page.on('request', (r) => {
    if (r.url().includes(`/__invoke/${name}`)) bodies.push(JSON.parse(r.postData() ?? '{}'));
  });
  return bodies;
}

const texts = (page, selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent.trim()));

describe('an empty notebook', { skip }, () => {
  let host;
  before(async () => (host = await startNativeHost()));
  after(() => host && stopNativeHost(host));

  test('the empty lenses say so', async () => {
    const page = await openBrowse(host);
    await page.click('[role="tab"]:has-text("Reminders"), button:has-text("Reminders")');
    await page.waitForSelector('[data-testid="browse-lens-reminders"] [data-testid="browse-empty"]');
    assert.match(await page.textContent('[data-testid="browse-empty"]'), /No reminders yet/);
    await page.click('[role="tab"]:has-text("To-dos"), button:has-text("To-dos")');
    await page.waitForSelector('[data-testid="browse-lens-todos"] [data-testid="browse-empty"]');
    assert.match(await page.textContent('[data-testid="browse-empty"]'), /No to-dos yet/);
    await page.close();
  });

  test('the empty states draw their own illustrations at their sizes, on a plate of each theme', async () => {
    const output = fileURLToPath(new URL('../../test-results/', import.meta.url));
    mkdirSync(output, { recursive: true });
    const page = await openBrowse(host);
    const places = [
      ['reminders', async () => page.click('[role="tab"]:has-text("Reminders"), button:has-text("Reminders")'), 'art-reminders', [231, 140]],
      ['todos', async () => page.click('[role="tab"]:has-text("To-dos"), button:has-text("To-dos")'), 'art-todos', [122, 140]],
      ['timeline', async () => page.evaluate(() => window.__quorvaneTest.stores.ui.showView('timeline')), 'art-empty-day', [160, 110]],
      ['ask', async () => page.evaluate(() => window.__quorvaneTest.stores.ui.showView('ask')), 'art-ask', [160, 153]],
    ];
    for (const [where, reach, testid, [width, height]] of places) {
      await reach();
      const art = page.locator(`[data-testid="${testid}"]`);
      await art.waitFor({ timeout: POLL_TIMEOUT_MS });
      assert.deepEqual([await art.getAttribute('width'), await art.getAttribute('height')], [String(width), String(height)], where);
      const plates = {};
      for (const theme of ['light', 'dark']) {
        await page.evaluate((t) => window.__quorvaneTest.stores.ui.setTheme(t), theme);
        // The plate is the window's sunken surface of the theme in force, never a fixed grey.
        const [fill, token] = await page.evaluate((id) => {
          const probe = document.createElement('span');
          probe.style.color = 'var(--surface-sunken)';
          document.body.append(probe);
          const wanted = getComputedStyle(probe).color;
          probe.remove();
          return [getComputedStyle(document.querySelector(`[data-testid="${id}"] .plate`)).fill, wanted];
        }, testid);
        assert.equal(fill, token, `${where} in ${theme}`);
        plates[theme] = fill;
        await art.screenshot({ path: join(output, `empty-art-${where}-${theme}.png`) });
      }
      assert.notEqual(plates.light, plates.dark, where);
      await page.evaluate(() => window.__quorvaneTest.stores.ui.setTheme('system'));
    }
    await page.close();
  });
});

describe('a notebook with notes', { skip }, () => {
  let host;
  let page;
  const workTodayAt = Date.now() - 60000;
  const isoAt = (ms) => new Date(ms).toISOString();
  before(async () => {
    host = await startNativeHost();
    page = await openBrowse(host);
    const work = await page.evaluate(() => window.__quorvaneTest.stores.data.data.categories.find((c) => c.name === 'Work').id);
    const future = (days) => new Date(Date.now() + days * 86400000).toISOString();
    await makeEntries(page, [
      ...Array.from({ length: 150 }, (_, i) => ({ text: `garden bed ${i}` })),
      { text: 'a kettle for the office' },
      { kind: 'reminder', text: 'undated reminder' },
      { kind: 'reminder', text: 'later reminder', dueDate: future(9) },
      { kind: 'reminder', text: 'sooner reminder', dueDate: future(2) },
      { text: 'work today', categoryId: work, createdAt: isoAt(workTodayAt), updatedAt: isoAt(workTodayAt) },
      {
        text: 'work three days ago', categoryId: work,
        createdAt: isoAt(workTodayAt - 3 * 86400000), updatedAt: isoAt(workTodayAt - 3 * 86400000),
      },
    ]);
    await page.close();
  });
  after(() => host && stopNativeHost(host));

  test('typing "ab", a pause of 100 ms and "c" sends one search, for "abc", 220 ms after the last key', async () => {
    const p = await openBrowse(host, { clock: true });
    const searches = callsOf(p, 'entries_search');
    await p.focus('[data-testid="browse-search"]');
    await p.keyboard.type('ab');
    await p.clock.runFor(100);
    await p.keyboard.type('c');
    await p.clock.runFor(219);
    assert.deepEqual(searches, []);
    await p.clock.runFor(1);
    await p.waitForSelector('[data-testid="browse-results"]');
    assert.deepEqual(searches, [{ query: 'abc' }]);
    await p.close();
  });

  test('counts read "Showing 100 of 150" and "1 note"; clearing brings back the lens at once with no tap', async () => {
    const p = await openBrowse(host);
    await p.fill('[data-testid="browse-search"]', 'garden');
    await p.waitForSelector('[data-testid="browse-count"]');
    assert.equal(await p.textContent('[data-testid="browse-count"]'), 'Showing 100 of 150');
    assert.equal((await texts(p, '[data-testid="browse-matches"] [data-testid="card-snippet"]')).length, 100);
    await p.fill('[data-testid="browse-search"]', 'kettle');
    await p.waitForFunction(() => document.querySelector('[data-testid="browse-count"]')?.textContent === '1 note');
    const tap = p.waitForRequest((r) => r.url().includes('/__invoke/telemetry_record') &&
      JSON.parse(r.postData() ?? '{}').metric === 'browse_tap');
    await p.click('[data-testid="browse-clear"]');
    assert.equal(await p.$('[data-testid="browse-results"]'), null);
    assert.ok(await p.$('[data-testid^="browse-lens-"]'));
    assert.deepEqual(JSON.parse((await tap).postData()), { metric: 'browse_tap', bucket: 'none' });
    await p.close();
  });

  test('a range at the very start draws no empty plain part; matches never show a fix, a misspelling does', async () => {
    const p = await openBrowse(host);
    await p.fill('[data-testid="browse-search"]', 'garden');
    await p.waitForSelector('[data-testid="browse-matches"] [data-testid="card-snippet"]');
    const first = await p.$eval('[data-testid="card-snippet"]', (el) =>
      [...el.childNodes].filter((n) => n.nodeType !== Node.COMMENT_NODE).map((n) => [n.nodeName, n.textContent]));
    assert.deepEqual(first[0], ['MARK', 'garden']);
    assert.equal(await p.$('[data-testid="browse-fix"]'), null);
    await p.fill('[data-testid="browse-search"]', 'gardn');
    await p.waitForSelector('[data-testid="browse-fix"]');
    assert.deepEqual(await texts(p, '[data-testid="browse-line"], [data-testid="browse-fix"]'),
      ['No matches for “gardn”', 'Did you mean “garden”?']);
    await p.click('[data-testid="browse-fix"]');
    assert.equal(await p.inputValue('[data-testid="browse-search"]'), 'garden');
    assert.equal(await p.evaluate(() => document.activeElement?.dataset.testid), 'browse-search');
    await p.waitForSelector('[data-testid="browse-count"]');
    await p.close();
  });

  // The executable answers "cancelled" only for a search a newer one or a
  // notebook switch overtook, which the page cannot time: that one answer is
  // replaced on its way back, everything else is the real host.
  test('a cancelled search keeps the previous results on screen', async () => {
    const p = await openBrowse(host);
    await p.fill('[data-testid="browse-search"]', 'garden');
    await p.waitForSelector('[data-testid="browse-count"]');
    await p.route('**/__invoke/entries_search', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":{"outcome":"cancelled"}}' }));
    const answered = p.waitForResponse((r) => r.url().includes('/__invoke/entries_search'));
    await p.fill('[data-testid="browse-search"]', 'kettle');
    await answered;
    await p.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
    assert.equal(await p.textContent('[data-testid="browse-count"]'), 'Showing 100 of 150');
    await p.close();
  });

  // The notebook's upcoming filter holds dated reminders only; the order of
  // undated rows after dated ones is the unit tests' (reminder order).
  test('upcoming reminders are drawn soonest first', async () => {
    const p = await openBrowse(host);
    await p.click('button:has-text("Reminders")');
    await p.waitForSelector('[data-testid="browse-upcoming"] [data-testid="card-body"]');
    const order = await texts(p, '[data-testid="browse-upcoming"] [data-testid="card-body"]');
    assert.deepEqual(order, ['sooner reminder', 'later reminder']);
    await p.close();
  });

  test('a category card opens with the back button "Categories" and its feed grouped by day', async () => {
    const p = await openBrowse(host, { at: workTodayAt });
    await p.click('button:has-text("Categories")');
    await p.click('[data-testid="category-card"]:has-text("Work")');
    await p.waitForSelector('[data-testid="category-day"]');
    assert.equal((await p.textContent('[data-testid="category-back"]')).trim(), 'Categories');
    const days = await p.$$eval('[data-testid="category-day"]', (els) =>
      els.map((d) => [...d.querySelectorAll('[data-testid="card-body"]')].map((b) => b.textContent.trim())));
    assert.deepEqual(days, [['work today'], ['work three days ago']]);
    assert.match(await p.textContent('[data-testid="category-day"] h3'), /Today/);
    await p.close();
  });
});
