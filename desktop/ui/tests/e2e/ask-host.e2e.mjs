// The Ask view against the real executable's test host and a real notebook,
// for what needs no model: structural answers, the sign-in request of a
// signed-out question, the save offer of a typed command, the first run and
// the host's reading of a long question.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { POLL_TIMEOUT_MS, pollUntil } from './poll.mjs';

const built = existsSync(EXECUTABLE);
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));

describe('the Ask view against the executable', { skip: !built && 'the executable is not built' }, () => {
  let browser;
  let host;
  before(async () => {
    browser = await launch();
    mkdirSync(OUTPUT, { recursive: true });
    host = await startNativeHost();
  });
  after(async () => {
    await browser?.close();
    if (host) stopNativeHost(host);
  });

  async function openAsk(on = host, settings = null) {
    const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
    if (settings) await page.context().addInitScript((doc) => localStorage.setItem('quorvane.settings.v1', doc), JSON.stringify(settings));
    await page.goto(pageUrl(on, 'main'));
    await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
    await page.click('[data-testid="nav-ask"]');
    await page.waitForSelector('[data-testid="ask-hero"]');
    return page;
  }

  test('the length line counts code points from 450, and a long typed command, read whole, shows none', async () => {
    const page = await openAsk();
    const line = () => page.$$eval('[data-testid="question-limit"]', (l) => l.map((x) => x.textContent).join(''));
    const cases = [
      ['é'.repeat(449), ''],
      ['é'.repeat(450), '50 characters left'],
      ['é'.repeat(501), 'Only the first 500 characters of a question are read.'],
    ];
    for (const [draft, expected] of cases) {
      await page.fill('[data-testid="ask-input"]', draft);
      if (expected) await page.waitForSelector('[data-testid="question-limit"]');
      else await page.waitForSelector('[data-testid="question-limit"]', { state: 'detached' });
      assert.equal(await line(), expected);
    }
    // The host reads this as a typed command: the line goes, though it is longer still.
    const command = `remind me to ${'call the plumber about the boiler '.repeat(18)}tomorrow`.slice(0, 600);
    const read = page.waitForResponse((r) => r.url().includes('/__invoke/ask_is_typed_command'));
    await page.fill('[data-testid="ask-input"]', command);
    assert.deepEqual(await (await read).json(), { ok: true });
    await page.waitForSelector('[data-testid="question-limit"]', { state: 'detached' });
    assert.equal(await line(), '');
    await page.close();
  });

  const invoke = (page, name, args) => page.evaluate(([n, a]) => window.__quorvaneTest.invoke(n, a), [name, args]);
  const note = (over) => ({
    id: crypto.randomUUID().toUpperCase(), kind: 'note', text: '', categoryId: null, dueDate: null, hasTime: false, done: false,
    completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
    createdAt: new Date(Date.now() - 3 * 86_400_000).toISOString(), updatedAt: new Date(Date.now() - 3 * 86_400_000).toISOString(),
    embedding: [], embeddingModelVersion: '', sourceRecordingId: null, ...over,
  });
  const lastCard = (page, branch) => page.waitForSelector(`[data-testid="ask-turn"]:last-child [data-testid="answer-card"][data-branch="${branch}"]`, { timeout: POLL_TIMEOUT_MS });
  const lastBody = (page) => page.$$eval('[data-testid="answer-body"]', (b) => b[b.length - 1].textContent.replace(/\s+/g, ' ').trim());

  test('an empty notebook is a first run, never "Nothing found"', async () => {
    const empty = await startNativeHost();
    try {
      const page = await openAsk(empty);
      await page.click('[data-testid="starter-chip"]:has-text("Summarize my week")');
      await lastCard(page, 'firstRun');
      const body = await lastBody(page);
      assert.match(body, /Ask reads only what you've captured\. Write your first note and it'll have something to read\.$/);
      assert.doesNotMatch(body, /Nothing found/);
      await page.close();
    } finally {
      stopNativeHost(empty);
    }
  });

  test('a structural question lists the notebook\'s own rows with no service mark; in a copy without sign-in a summary says what Ask answers here', async () => {
    const page = await openAsk();
    const todo = note({ kind: 'todo', text: 'Renew the boiler insurance', dueDate: new Date(Date.now() - 2 * 86_400_000).toISOString(), hasTime: false });
    const plain = note({ text: 'Boiler serviced by Sam' });
    for (const entry of [todo, plain]) assert.deepEqual(await invoke(page, 'entry_upsert', { entry }), { ok: null });
    await invoke(page, 'data_changed', {});
    await page.click('[data-testid="starter-chip"]:has-text("What\'s overdue?")');
    await lastCard(page, 'list');
    assert.deepEqual(await page.$$eval('[data-testid="answer-list"] article', (a) => a.map((x) => x.textContent.includes('Renew the boiler insurance'))), [true]);
    const lead = await page.textContent('[data-testid="ask-turn"]:last-child .lead');
    const coverage = await page.textContent('[data-testid="ask-turn"]:last-child [data-testid="coverage-line"]');
    assert.equal(await page.textContent('[data-testid="ask-live"]'), `${lead}\n${coverage}`);
    // Read from the notebook here: not the service's answer, so not its mark.
    assert.equal(await page.locator('[data-testid="ask-turn"]:last-child [data-testid="answer-mark"]').count(), 0);
    // A count of the whole notebook is made from every note: none of them is "0 relevant" to it.
    await page.fill('[data-testid="ask-input"]', 'How many notes do I have?');
    await page.press('[data-testid="ask-input"]', 'Enter');
    await lastCard(page, 'stats');
    const counted = await page.textContent('[data-testid="ask-turn"]:last-child [data-testid="coverage-line"]');
    assert.match(counted, /^Searched (\d+) notes · \1 relevant$/);

    // This test host is a copy with no sign-in: one line says what Ask answers here, and no button leads anywhere.
    await page.fill('[data-testid="ask-input"]', 'Summarize my week');
    await page.press('[data-testid="ask-input"]', 'Enter');
    await lastCard(page, 'signIn');
    const noSignIn = "This copy can't sign in, so Ask answers only what it reads straight from your notes — what's due, open, overdue or done — and not questions in your own words, which Quorvane's service answers for a signed-in account.";
    assert.equal(await lastBody(page), noSignIn);
    const card = page.locator('[data-testid="ask-turn"]:last-child [data-testid="answer-card"]');
    assert.equal(await card.locator('button:has-text("Sign in")').count(), 0);
    assert.equal(await card.locator('[data-testid="answer-mark"]').count(), 0);
    assert.equal((await page.textContent('[data-testid="ask-live"]')).split('\n')[0], noSignIn);
    await page.screenshot({ path: join(OUTPUT, 'ask-no-sign-in-here.png') });
    await page.close();
  });

  test('with the English pack not in this copy an open question is answered by the basic engine, with no pack sentence', async () => {
    const page = await openAsk();
    const plain = note({ text: 'The boiler pressure drops every winter' });
    assert.deepEqual(await invoke(page, 'entry_upsert', { entry: plain }), { ok: null });
    await invoke(page, 'data_changed', {});
    const asked = page.waitForResponse((r) => r.url().includes('/__invoke/ask_answer'));
    await page.fill('[data-testid="ask-input"]', 'what did I write about the boiler?');
    await page.press('[data-testid="ask-input"]', 'Enter');
    const answer = (await (await asked).json()).ok;
    assert.equal(answer?.notice, null);
    // Signed out, the same answer as with the pack: the sign-in request, and no sentence about packs before it.
    await lastCard(page, 'signIn');
    const body = await lastBody(page);
    assert.doesNotMatch(body, /search pack|Reinstall|MiniLM/);
    assert.equal(await page.textContent('[data-testid="ask-offer"] p'), 'Ask is using the basic search engine — download the search pack for the full one');
    await page.screenshot({ path: join(OUTPUT, 'ask-basic-engine-answer.png') });
    await page.close();
  });

  test('Ask\'s chips, buttons and history drawer are drawn with the window\'s tokens, in both themes', async () => {
    const page = await openAsk();
    // How a control is drawn, beside the tokens it should be drawn with in the theme in force.
    const look = (selector) => page.evaluate((sel) => {
      const token = (name) => {
        const probe = document.createElement('span');
        probe.style.color = `var(${name})`;
        document.body.append(probe);
        const value = getComputedStyle(probe).color;
        probe.remove();
        return value;
      };
      const s = getComputedStyle(document.querySelector(sel));
      const clear = (c) => c === 'rgba(0, 0, 0, 0)' || c === 'transparent';
      return {
        font: s.fontFamily === getComputedStyle(document.body).fontFamily,
        border: s.borderTopStyle === 'none' ? 'none' : s.borderTopColor === token('--separator') ? 'separator' : s.borderTopColor,
        fill: clear(s.backgroundColor) ? 'clear' : s.backgroundColor === token('--surface') ? 'surface'
          : s.backgroundColor === token('--fill-emphasis') ? 'emphasis' : s.backgroundColor,
        text: s.color === token('--text-primary') ? 'primary' : s.color,
      };
    }, selector);
    const bordered = { font: true, border: 'separator', fill: 'clear' };
    const bare = { font: true, border: 'none', fill: 'clear' };
    const views = [
      ['the empty view', async () => {}, [
        ['a starter chip', '[data-testid="starter-chip"]', { font: true, border: 'separator', fill: 'surface' }],
        ['the history button', '[data-testid="ask-history-button"]', bare],
        ['Speak', '[data-testid="ask-speak"]', bordered],
        ['Open', '[data-testid="ask-offer"] button', bordered],
      ]],
      ['the history drawer', async () => {
        await page.click('[data-testid="starter-chip"]:has-text("What\'s overdue?")');
        await page.waitForSelector('[data-testid="answer-card"]', { timeout: POLL_TIMEOUT_MS });
        await page.click('[data-testid="ask-history-button"]');
        await page.waitForSelector('[data-testid="ask-history-row"]', { timeout: POLL_TIMEOUT_MS });
      }, [
        ['New chat', '[data-testid="ask-new-chat"]', bordered],
        ['the question asked', '[data-testid="ask-question-text"]', { fill: 'emphasis', text: 'primary' }],
        // The open conversation's row carries the emphasis fill, so only its font and border are fixed.
        ['a row', '[data-testid="ask-history-row"]', { font: true, border: 'none' }],
        ['a row\'s delete', '[data-testid="ask-history-delete"]', bare],
      ]],
    ];
    for (const [view, reach, controls] of views) {
      await reach();
      for (const theme of ['light', 'dark']) {
        await page.evaluate((t) => window.__quorvaneTest.stores.ui.setTheme(t), theme);
        for (const [what, selector, want] of controls) {
          const seen = await look(selector);
          const named = Object.fromEntries(Object.keys(want).map((k) => [k, seen[k]]));
          assert.deepEqual(named, want, `${what} in ${view}, ${theme}`);
        }
        await page.screenshot({ path: join(OUTPUT, `ask-${view === 'the empty view' ? 'empty' : 'history'}-${theme}.png`) });
      }
    }
    await page.evaluate(() => window.__quorvaneTest.stores.ui.setTheme('system'));
    await page.close();
  });

  test('each landed answer is scrolled into view below the earlier ones', async () => {
    const own = await startNativeHost();
    try {
      const page = await browser.newPage({ viewport: { width: 1100, height: 620 } });
      await page.goto(pageUrl(own, 'main'));
      await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
      for (let i = 0; i < 4; i++) {
        const entry = note({ kind: 'todo', text: `Overdue errand ${i + 1}`, dueDate: new Date(Date.now() - (i + 2) * 86_400_000).toISOString() });
        assert.deepEqual(await invoke(page, 'entry_upsert', { entry }), { ok: null });
      }
      await invoke(page, 'data_changed', {});
      await page.click('[data-testid="nav-ask"]');
      await page.waitForSelector('[data-testid="ask-hero"]');
      // The last turn is wholly in view when it fits, else its question is at the top.
      const inView = () => page.waitForFunction(() => {
        const thread = document.querySelector('[data-testid="ask-thread"]');
        const turns = thread.querySelectorAll('[data-testid="ask-turn"]');
        const view = thread.getBoundingClientRect();
        const box = turns[turns.length - 1].getBoundingClientRect();
        if (box.height > view.height) return Math.abs(box.top - view.top) <= 1;
        return box.top >= view.top - 1 && box.bottom <= view.bottom + 1;
      }, null, { timeout: POLL_TIMEOUT_MS });
      for (let asked = 1; asked <= 3; asked++) {
        await page.fill('[data-testid="ask-input"]', "What's overdue?");
        await page.press('[data-testid="ask-input"]', 'Enter');
        await page.waitForFunction((n) => document.querySelectorAll('[data-testid="ask-turn"] [data-testid="answer-card"]').length === n, asked, { timeout: POLL_TIMEOUT_MS });
        await inView();
      }
      // Three answers do not fit: the thread really scrolled.
      assert.ok(await page.$eval('[data-testid="ask-thread"]', (t) => t.scrollTop > 0 && t.scrollHeight > t.clientHeight));
      await page.close();
    } finally {
      stopNativeHost(own);
    }
  });

  test('a typed command offers to save it; the pill writes the note, Undo deletes it, and an edited note is kept', async () => {
    // The start-at-login question a first saved reminder raises is answered already: it would cover the view.
    const page = await openAsk(host, { onboardingDone: true, startAtLoginAsked: true });
    // The screen-reader check is answered for this page so the Undo stays until the test uses it.
    await page.route('**/__invoke/assistive_tech_running', (r) => r.fulfill({ json: { ok: true } }));
    const countOf = async () => (await invoke(page, 'entries_count', { filter: { type: 'all' }, sortBy: 'created' })).ok;
    const before = await countOf();
    const countReaches = (n) => pollUntil(page, () => window.__quorvaneTest.invoke('entries_count', { filter: { type: 'all' }, sortBy: 'created' }),
      null, { until: (a) => a.ok === n, what: `the count of ${n} notes` });
    await page.fill('[data-testid="ask-input"]', 'remind me to call Sam tomorrow at 9am');
    await page.press('[data-testid="ask-input"]', 'Enter');
    await page.waitForSelector('[data-testid="ask-turn"]:last-child [data-testid="save-pill"]', { timeout: POLL_TIMEOUT_MS });
    assert.equal(await page.textContent('[data-testid="save-pill"]'), 'Save as reminder');
    assert.equal(await page.getAttribute('[data-testid="save-pill"]', 'aria-label'), 'Save as reminder: call Sam tomorrow at 9am');
    await page.click('[data-testid="save-pill"]');
    await page.waitForSelector('[data-testid="save-undo"]');
    await countReaches(before + 1);
    await page.click('[data-testid="save-undo"]');
    await page.waitForSelector('[data-testid="save-pill"]');
    await countReaches(before);

    // Saved again, then edited before the Undo: the edit is kept.
    await page.click('[data-testid="save-pill"]');
    await page.waitForSelector('[data-testid="save-undo"]');
    await countReaches(before + 1);
    // The row the pill wrote, found by its text: the notebook holds the earlier tests' rows too.
    const rows = (await invoke(page, 'entries_page', { filter: { type: 'all' }, afterCursor: null, limit: 50, sortBy: 'updated' })).ok;
    const saved = rows.find((r) => r.text.startsWith('call Sam'));
    assert.ok(saved, `no saved row among ${JSON.stringify(rows.map((r) => [r.kind, r.text, r.updatedAt]))}`);
    assert.equal(saved.kind, 'reminder');
    await invoke(page, 'entry_update_if_exists', { id: saved.id, patch: { text: 'call Sam about the boiler', updatedAt: new Date(Date.now() + 1000).toISOString() } });
    await page.click('[data-testid="save-undo"]');
    await page.waitForSelector('[data-testid="saved-line"] [data-testid="save-undo"]', { state: 'detached' });
    assert.equal((await invoke(page, 'entry_get', { id: saved.id })).ok?.text, 'call Sam about the boiler');
    await page.close();
  });
});
