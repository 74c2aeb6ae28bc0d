// The main window given its start-up answers with its page, as the desktop
// shell gives them (a script at the document's start setting
// window.__QUORVANE_START__), against the real executable's test host: the
// page here talks to the host through a stand-in for the web view's message
// handler, and the answers are the host's own, asked for as the shell asks.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { launch } from './browser.mjs';
import { EXECUTABLE, invokeOnHost, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { POLL_TIMEOUT_MS } from './poll.mjs';

const available = existsSync(EXECUTABLE);
const STARTUP_READS = ['host_clock_locale', 'host_languages', 'notebook_open_failure'];
const firstPage = (sortBy) => ({ filter: { type: 'all' }, afterCursor: null, limit: 50, sortBy });

describe('the main window given its start-up answers with its page', { skip: !available && 'the executable is not built' }, () => {
  let host;
  let browser;
  const texts = [];
  before(async () => {
    host = await startNativeHost();
    browser = await launch();
    for (let i = 0; i < 3; i++) {
      const at = new Date(Date.now() - i * 60_000).toISOString();
      const entry = {
        id: crypto.randomUUID().toUpperCase(), kind: 'note', text: `delivered note ${i}`, categoryId: null, dueDate: null,
        hasTime: false, done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
        createdAt: at, updatedAt: at, embedding: [], embeddingModelVersion: '', sourceRecordingId: null,
      };
      await invokeOnHost(host, 'entry_upsert', { entry });
      texts.push(entry.text);
    }
  });
  after(async () => {
    await browser?.close();
    if (host) await stopNativeHost(host);
  });

  // The host's answers, each as the page receives it ({ok} or {error}).
  const ask = async (name, args) => {
    try {
      return { ok: await invokeOnHost(host, name, args) };
    } catch (e) {
      return { error: { kind: e.kind, message: e.message } };
    }
  };
  const answers = async () => ({
    host_clock_locale: await ask('host_clock_locale'),
    host_languages: await ask('host_languages'),
    notebook_open_failure: await ask('notebook_open_failure'),
    entries_page: { created: await ask('entries_page', firstPage('created')), updated: await ask('entries_page', firstPage('updated')) },
  });

  // The page as the web view starts it: its label and the answers set before
  // its own scripts, calls through the message handler (each noted), and what
  // the document held when its scripts had run (DOMContentLoaded). `refused`
  // names files the page is refused (a failed load); the page is then not
  // waited on.
  async function openDelivered(start, refused = null) {
    const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
    if (refused) await page.route(refused, (route) => route.abort());
    await page.addInitScript(({ token, start }) => {
      window.__calls = [];
      window.__QUORVANE__ = { label: 'main', platform: { os: 'linux', modifier: 'ctrl', systemHides: false } };
      window.__QUORVANE_START__ = start;
      window.webkit = {
        messageHandlers: {
          quorvane: {
            postMessage: async ({ name, args }) => {
              window.__calls.push(name);
              const res = await fetch(`/__invoke/${name}`, {
                method: 'POST',
                headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', 'X-Quorvane-Window': 'main' },
                body: JSON.stringify(args),
              });
              return res.text();
            },
          },
        },
      };
      const firstCard = new MutationObserver(() => {
        const cards = [...document.querySelectorAll('[data-testid="entry-card"]')];
        if (cards.length === 0) return;
        firstCard.disconnect();
        window.__atFirstCard = {
          cards: cards.map((c) => c.textContent), held: document.documentElement.hasAttribute('data-held'), calls: [...window.__calls],
        };
      });
      firstCard.observe(document, { childList: true, subtree: true });
      window.addEventListener('load', () => {
        window.__atLoad = { cards: document.querySelectorAll('[data-testid="entry-card"]').length };
      });
      document.addEventListener('DOMContentLoaded', () => {
        window.__atScriptsRun = {
          cards: [...document.querySelectorAll('[data-testid="entry-card"]')].map((c) => c.textContent),
          held: document.documentElement.hasAttribute('data-held'),
          calls: [...window.__calls],
        };
      });
    }, { token: host.token, start });
    await page.goto(pageUrl(host, 'main'));
    if (!refused) await page.waitForSelector('[data-testid="entry-card"]', { timeout: POLL_TIMEOUT_MS });
    return page;
  }
  const shown = (page) => page.$$eval('[data-testid="entry-card"]', (cards) => cards.map((c) => c.textContent));

  test('draws the feed\'s first cards once its root is in, held out of sight until then, in the order answered, without asking the start-up reads', async () => {
    const page = await openDelivered(await answers());
    const at = await page.evaluate(() => window.__atScriptsRun);
    if (at.cards.length === 0) assert.equal(at.held, true, `held while its root is read: ${JSON.stringify(at)}`);
    const first = await page.evaluate(() => window.__atFirstCard);
    assert.equal(first.cards.length, texts.length, `the first page is drawn whole: ${JSON.stringify(first)}`);
    texts.forEach((text, i) => assert.ok(first.cards[i].includes(text), `card ${i} shows "${text}": ${first.cards[i]}`));
    assert.equal(first.held, false, 'the document is let go once drawn');
    for (const name of [...STARTUP_READS, 'entries_page']) assert.ok(!first.calls.includes(name), `${name} is not asked: ${first.calls}`);
    assert.equal(await page.getAttribute('html', 'data-started'), 'true');
    await page.close();
  });

  // The document's load waits for the root's first view, so the engine draws
  // no empty frame before it, which that view would wait behind while the
  // compositor sets up.
  test("holds the document's load until the root has drawn its first view", async () => {
    const page = await openDelivered(await answers());
    await page.waitForFunction(() => window.__atLoad, null, { timeout: POLL_TIMEOUT_MS });
    const atLoad = await page.evaluate(() => window.__atLoad);
    assert.equal(atLoad.cards, texts.length, `the first page is drawn when the document loads: ${JSON.stringify(atLoad)}`);
    await page.close();
  });

  test('with a start-up read refused, and on a reload, asks for them and draws the same cards', async () => {
    const start = await answers();
    start.host_languages = { error: { kind: 'internal', message: 'not read' } };
    const page = await openDelivered(start);
    const at = await page.evaluate(() => window.__atScriptsRun);
    assert.deepEqual(at.cards, [], 'nothing is drawn before the reads are answered');
    assert.equal(at.held, false, 'a page that asks is not held');
    assert.deepEqual(await shown(page).then((cards) => cards.map((c, i) => c.includes(texts[i]))), texts.map(() => true));
    for (const name of STARTUP_READS) assert.ok((await page.evaluate(() => window.__calls)).includes(name), `${name} is asked`);

    // A reload is not the window's first load: the same answers are not used again.
    const whole = await openDelivered(await answers());
    await whole.reload();
    await whole.waitForSelector('[data-testid="entry-card"]', { timeout: POLL_TIMEOUT_MS });
    assert.deepEqual((await whole.evaluate(() => window.__atScriptsRun)).cards, [], 'a reload asks afresh');
    assert.ok((await whole.evaluate(() => window.__calls)).includes('entries_page'));
    await whole.close();
    await page.close();
  });

  test('a root that fails to load lets the document go and sends the page down the asking road', async () => {
    const page = await openDelivered(await answers(), /\/assets\/App-[^/]+\.js$/);
    await page.waitForFunction(() => !document.documentElement.hasAttribute('data-held') && window.__calls.includes('host_clock_locale'),
      null, { timeout: POLL_TIMEOUT_MS });
    await page.close();
  });

  test('a page whose script never runs is let go by the window marker', async () => {
    const page = await openDelivered(await answers(), /\/assets\/index-[^/]+\.js$/);
    assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-held')), true, 'held at first');
    await page.waitForFunction(() => !document.documentElement.hasAttribute('data-held'), null, { timeout: POLL_TIMEOUT_MS });
    assert.deepEqual(await page.evaluate(() => window.__calls), [], 'nothing of the page ran');
    await page.close();
  });
});
