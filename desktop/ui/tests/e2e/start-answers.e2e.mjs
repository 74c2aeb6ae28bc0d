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
  // the document held when its scripts had run (DOMContentLoaded).
  async function openDelivered(start) {
    const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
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
      document.addEventListener('DOMContentLoaded', () => {
        window.__atScriptsRun = {
          cards: [...document.querySelectorAll('[data-testid="entry-card"]')].map((c) => c.textContent),
          held: document.documentElement.hasAttribute('data-held'),
          calls: [...window.__calls],
        };
      });
    }, { token: host.token, start });
    await page.goto(pageUrl(host, 'main'));
    await page.waitForSelector('[data-testid="entry-card"]', { timeout: POLL_TIMEOUT_MS });
    return page;
  }
  const shown = (page) => page.$$eval('[data-testid="entry-card"]', (cards) => cards.map((c) => c.textContent));

  test('draws the feed\'s first cards as its script first runs, in the order answered, without asking the start-up reads', async () => {
    const page = await openDelivered(await answers());
    const at = await page.evaluate(() => window.__atScriptsRun);
    assert.equal(at.cards.length, texts.length, `the cards are drawn before DOMContentLoaded: ${JSON.stringify(at)}`);
    texts.forEach((text, i) => assert.ok(at.cards[i].includes(text), `card ${i} shows "${text}": ${at.cards[i]}`));
    assert.equal(at.held, false, 'the document is let go once drawn');
    for (const name of [...STARTUP_READS, 'entries_page']) assert.ok(!at.calls.includes(name), `${name} is not asked: ${at.calls}`);
    assert.equal(await page.getAttribute('html', 'data-started'), 'true');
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
});
