// Ask across a restart of the real executable's test host. The web view's
// page storage outlives the program; here each start has a port (an origin)
// of its own, so the test carries the storage over to the new origin, as
// the web view keeps it. The notebook stays in the host's home.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { POLL_TIMEOUT_MS } from './poll.mjs';

const built = existsSync(EXECUTABLE);
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));
const WAIT = { timeout: POLL_TIMEOUT_MS };

describe('Ask after a restart of the executable', { skip: !built && 'the executable is not built' }, () => {
  let browser;
  const hosts = [];
  before(async () => {
    browser = await launch();
    mkdirSync(OUTPUT, { recursive: true });
  });
  after(async () => {
    await browser?.close();
    for (const host of hosts) stopNativeHost(host);
  });

  /** The main window of `host`, its page storage seeded with `stored` before any page script runs. */
  async function openMain(host, stored = null) {
    const context = await browser.newContext({ viewport: { width: 1100, height: 900 } });
    if (stored) {
      await context.addInitScript((items) => {
        for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
      }, stored);
    }
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(pageUrl(host, 'main'));
    await page.waitForSelector('html[data-started="true"]', WAIT);
    return { page, errors, close: () => context.close() };
  }

  /** The Ask view of `host`'s main window, on its empty screen. */
  async function openAsk(host, stored = null) {
    const opened = await openMain(host, stored);
    await opened.page.click('[data-testid="nav-ask"]');
    await opened.page.waitForSelector('[data-testid="ask-hero"]');
    return opened;
  }

  const storageOf = (page) => page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));

  /** Stops `host` keeping its home, and starts the program again on it. */
  async function restart(host) {
    await stopNativeHost(host, { keepHome: true });
    hosts.splice(hosts.indexOf(host), 1);
    const again = await startNativeHost(() => {}, { home: host.home });
    hosts.push(again);
    return again;
  }

  const invoke = (page, name, args) => page.evaluate(([n, a]) => window.__quorvaneTest.invoke(n, a), [name, args]);
  /** A to-do written three days ago, due two days ago, done or not. */
  async function addTodo(page, text, done) {
    const at = new Date(Date.now() - 3 * 86_400_000).toISOString();
    const entry = {
      id: crypto.randomUUID().toUpperCase(), kind: 'todo', text, categoryId: null,
      dueDate: new Date(Date.now() - 2 * 86_400_000).toISOString(), hasTime: false, done, completedAt: done ? new Date().toISOString() : null,
      alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false, createdAt: at, updatedAt: at,
      embedding: [], embeddingModelVersion: '', sourceRecordingId: null,
    };
    assert.deepEqual(await invoke(page, 'entry_upsert', { entry }), { ok: null });
  }

  async function ask(page, question) {
    const answers = await page.locator('[data-testid="answer-card"]').count();
    await page.fill('[data-testid="ask-input"]', question);
    await page.press('[data-testid="ask-input"]', 'Enter');
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="answer-card"]').length > n, answers, WAIT);
  }

  test('the history drawer opens after a restart with the questions asked before it', async () => {
    const first = await startNativeHost();
    hosts.push(first);
    const before = await openAsk(first);
    await addTodo(before.page, 'Renew the boiler insurance', false);
    await addTodo(before.page, 'Book the chimney sweep', true);
    await invoke(before.page, 'data_changed', {});
    await ask(before.page, "What's overdue?");
    await before.page.click('[data-testid="ask-history-button"]');
    await before.page.click('[data-testid="ask-new-chat"]');
    await ask(before.page, 'What did I finish this week?');
    const stored = await storageOf(before.page);
    await before.close();

    const second = await restart(first);
    const after = await openAsk(second, stored);
    await after.page.click('[data-testid="ask-history-button"]');
    await after.page.waitForSelector('[data-testid="ask-history"]', WAIT);
    const rows = await after.page.$$eval('[data-testid="ask-history-row"]', (r) => r.map((x) => x.textContent.trim()));
    assert.deepEqual(rows, ['What did I finish this week?', "What's overdue?"]);
    await after.page.screenshot({ path: join(OUTPUT, 'ask-history-after-restart.png') });
    // A kept conversation opens from the drawer.
    await after.page.click('[data-testid="ask-history-row"]:has-text("What\'s overdue?")');
    await after.page.waitForSelector('[data-testid="ask-question-text"]:has-text("What\'s overdue?")', WAIT);
    assert.deepEqual(after.errors, []);
    await after.close();
  });

  test('a conversation reopened after a restart shows each answer as it was first shown: the list\'s lead and rows, the figure, the line of a copy without sign-in', async () => {
    /** What each turn's card shows, in order. */
    const shown = (page) => page.$$eval('[data-testid="ask-turn"]', (turns) => turns.map((turn) => {
      const card = turn.querySelector('[data-testid="answer-card"]');
      const text = (selector) => card?.querySelector(selector)?.textContent.replace(/\s+/g, ' ').trim() ?? null;
      return {
        branch: card?.dataset.branch ?? null, lead: text('.lead'), figure: text('.figure'), caption: text('.caption'),
        line: text('[data-testid="answer-no-sign-in"]'), prose: text('[data-testid="answer-prose"]'),
        rows: [...(card?.querySelectorAll('[data-testid="entry-card"]') ?? [])].map((e) => e.dataset.id),
      };
    }));
    const first = await startNativeHost();
    hosts.push(first);
    // The start-at-login question a first reminder raises was answered before.
    const before = await openAsk(first, { 'quorvane.settings.v1': JSON.stringify({ onboardingDone: true, startAtLoginAsked: true }) });
    const soon = new Date(Date.now() + 2 * 60_000).toISOString();
    const reminder = {
      id: crypto.randomUUID().toUpperCase(), kind: 'reminder', text: 'remind me to call mom in 2 minutes', categoryId: null,
      dueDate: soon, hasTime: true, done: false, completedAt: null, alarmEnabled: true, alarmDate: soon, isPinned: false, isLocked: false,
      createdAt: new Date().toISOString(), updatedAt: new Date().toISOString(), embedding: [], embeddingModelVersion: '', sourceRecordingId: null,
    };
    assert.deepEqual(await invoke(before.page, 'entry_upsert', { entry: reminder }), { ok: null });
    await invoke(before.page, 'data_changed', {});
    const listed = before.page.waitForResponse((r) => r.url().includes('/__invoke/ask_answer'), WAIT);
    await ask(before.page, "What's on my plate today?");
    // The list's text, written for the model, carries the annotator's dates; the card never shows it.
    assert.match((await (await listed).json()).ok.text, /\(= /);
    await ask(before.page, 'How many notes do I have?');
    await ask(before.page, 'Summarize my week');
    const asked = await shown(before.page);
    assert.deepEqual(asked.map((t) => t.branch), ['list', 'stats', 'signIn']);
    assert.deepEqual(asked[0].rows, [reminder.id]);
    assert.equal(asked[1].figure, '1');
    assert.match(asked[2].line, /^This copy can't sign in/);
    const stored = await storageOf(before.page);
    await before.close();

    const second = await restart(first);
    const after = await openAsk(second, stored);
    await after.page.click('[data-testid="ask-history-button"]');
    await after.page.click('[data-testid="ask-history-row"]:has-text("What\'s on my plate today?")');
    // The rows are read again from the notebook; wait for the list to have them.
    await after.page.waitForSelector('[data-testid="answer-card"][data-branch="list"] [data-testid="entry-card"]', WAIT);
    assert.deepEqual(await shown(after.page), asked);
    assert.doesNotMatch(await after.page.textContent('[data-testid="ask-thread"]'), /\(= /);
    await after.page.screenshot({ path: join(OUTPUT, 'ask-reopened-as-answered.png') });
    assert.deepEqual(after.errors, []);
    await after.close();
  });

  test('the starter chips and the line above the input speak the last asked language across a restart; the box stays English', async () => {
    const chips = (page) => page.$$eval('[data-testid="starter-chip"]', (c) => c.map((x) => x.textContent.trim()));
    const newChat = async (page) => {
      await page.click('[data-testid="ask-history-button"]');
      await page.click('[data-testid="ask-new-chat"]');
      await page.waitForSelector('[data-testid="ask-hero"]');
    };
    const first = await startNativeHost();
    hosts.push(first);
    const before = await openAsk(first);
    await ask(before.page, 'Was ist überfällig?');
    const stored = await storageOf(before.page);
    await before.close();

    const second = await restart(first);
    const after = await openAsk(second, stored);
    assert.ok((await chips(after.page)).includes('Was ist überfällig?'), 'German chips after a German question');
    await after.page.waitForSelector('[data-testid="ask-offer"]');
    assert.match(await after.page.textContent('[data-testid="ask-offer"] p'), /^Ask nutzt die einfache Suche/);
    assert.equal(await after.page.getAttribute('[data-testid="ask-input"]', 'placeholder'), 'Ask your notes…');
    // An English question takes them back to English.
    await ask(after.page, "What's overdue?");
    await newChat(after.page);
    assert.deepEqual((await chips(after.page)).includes("What's overdue?"), true);
    assert.match(await after.page.textContent('[data-testid="ask-offer"] p'), /^Ask is using the basic search engine/);
    await after.close();
  });
});
