// The capture card and the quick-capture window against the real
// executable's test host; its clock convention comes from the locale below
// (a 24-hour clock). Screenshots go to test-results/.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { startFakeHost } from './fake-host.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { eventually, POLL_TIMEOUT_MS } from './poll.mjs';

process.env.LANG = 'en_GB.UTF-8';
process.env.LC_TIME = 'en_GB.UTF-8';
delete process.env.LC_ALL;

const available = existsSync(EXECUTABLE);
const skip = !available && 'the executable is not built';
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));
mkdirSync(OUTPUT, { recursive: true });

let browser;
before(async () => {
  browser = await launch();
});
after(async () => browser?.close());

async function openMain(url, { context } = {}) {
  const page = await (context ?? browser).newPage({ viewport: { width: 1100, height: 760 } });
  await page.goto(url);
  await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  await page.waitForFunction(() => window.__quorvaneTest.stores.data.data.ready, null, { timeout: POLL_TIMEOUT_MS });
  return page;
}

/** Every parse the page sent, with its arguments. */
function parsesOf(page) {
  const sent = [];
  page.on('request', (r) => {
    if (r.url().includes('/__invoke/parse_capture')) sent.push(JSON.parse(r.postData()));
  });
  return sent;
}

const pillsOf = (page) =>
  page.$$eval('[data-testid="capture-pill"]', (els) =>
    els.map((p) => ({ role: p.dataset.role, label: p.querySelector('span').textContent, dashed: p.classList.contains('dashed') })),
  );

const tintsOf = (page) =>
  page.$$eval('[data-testid="token-mirror"] .token', (els) => els.map((e) => [e.dataset.role, e.textContent]));

const entryShow = (page, id) => page.evaluate((i) => window.__quorvaneTest.invoke('entry_show', { id: i }), id);

/** The entries saved so far, newest first. */
const savedEntries = (page) =>
  page.evaluate(async () => (await window.__quorvaneTest.invoke('entries_page', { filter: { type: 'all' }, afterCursor: null, limit: 50, sortBy: 'created' })).ok);


async function typeInCard(page, text) {
  await page.waitForSelector('[data-testid="capture-text"]');
  await page.focus('[data-testid="capture-text"]');
  await page.keyboard.type(text);
}

async function waitForPill(page, role, label) {
  await page.waitForFunction(
    ([r, l]) => [...document.querySelectorAll('[data-testid="capture-pill"]')].some((p) => p.dataset.role === r && (l === null || p.querySelector('span').textContent === l)),
    [role, label],
    { timeout: POLL_TIMEOUT_MS },
  );
}

describe('the capture card in the main window', { skip }, () => {
  let host;
  before(async () => (host = await startNativeHost()));
  after(() => host && stopNativeHost(host));

  test('the pink button opens the card; a reminder is read, tinted, saved with its due and shown under Today', async () => {
    const page = await openMain(pageUrl(host, 'main'));
    await page.click('[data-testid="new-note"]');
    const field = page.locator('[data-testid="capture-text"]');
    assert.equal(await field.getAttribute('placeholder'), "What's on your mind? Try: remind me to call Alex tomorrow at 5");
    assert.equal(await field.getAttribute('aria-label'), 'Note text');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'capture-text');
    assert.equal(await page.textContent('[data-testid="capture-hint"]'), 'esc discard · Enter save · Shift+Enter new line');
    await typeInCard(page, 'remind me to call mom tomorrow 5pm');
    await waitForPill(page, 'datetime', 'Tomorrow, 17:00');
    assert.deepEqual(await pillsOf(page), [
      { role: 'type', label: 'Reminder', dashed: false },
      { role: 'datetime', label: 'Tomorrow, 17:00', dashed: true },
    ]);
    const tints = await tintsOf(page);
    assert.ok(tints.some(([role]) => role === 'type'), JSON.stringify(tints));
    assert.ok(tints.some(([role, words]) => role === 'datetime' && /tomorrow/.test(words)), JSON.stringify(tints));
    await page.screenshot({ path: join(OUTPUT, 'capture-card-light.png') });
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    await page.screenshot({ path: join(OUTPUT, 'capture-card-dark.png') });
    await page.evaluate(() => document.documentElement.removeAttribute('data-theme'));

    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="capture-card"]', { state: 'detached' });
    await page.waitForFunction(() =>
      [...document.querySelectorAll('[data-testid="day-group"]')].some((g) =>
        g.querySelector('[data-testid="day-label"]').textContent === 'Today' && /call mom/.test(g.textContent)));
    const [saved] = await savedEntries(page);
    const shown = (await entryShow(page, saved.id)).ok;
    assert.equal(shown.kind, 'reminder');
    assert.equal(shown.hasTime, true);
    const want = await page.evaluate(() => {
      const d = new Date();
      return new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1, 17, 0).toISOString();
    });
    assert.equal(shown.dueDate, want);
    await page.close();
  });

  test('Ctrl+N opens the card; a struck category re-parses at once and never comes back', async () => {
    const page = await openMain(pageUrl(host, 'main'));
    const sent = parsesOf(page);
    await page.keyboard.press('Control+n');
    await typeInCard(page, 'todo work send the invoice');
    await waitForPill(page, 'category', '#Work');
    assert.deepEqual((await pillsOf(page)).map((p) => p.label), ['To-do', '#Work']);
    const before = sent.length;
    await page.click('[aria-label="Remove #Work"]');
    await page.waitForFunction(() => ![...document.querySelectorAll('[data-testid="capture-pill"]')].some((p) => p.dataset.role === 'category'));
    // The veto is a parse input, sent at once without any typing.
    assert.ok(sent.length > before);
    assert.equal(sent.at(-1).configOverrides.overrides.suppressCategory, true);
    await page.keyboard.type(' for work today');
    await eventually(() => sent.at(-1)?.raw === 'todo work send the invoice for work today', { what: 'the parse of the longer text' });
    await page.waitForSelector('[data-testid="capture-card"][data-read="current"]');
    assert.ok(sent.slice(before).every((s) => s.configOverrides.overrides.suppressCategory === true));
    assert.ok(!(await pillsOf(page)).some((p) => p.role === 'category'));
    // Escape throws the card away.
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-testid="capture-card"]', { state: 'detached' });
    await page.close();
  });

  test('a reminder without a time asks for one; skipping saves a note; "Set a time" chooses the next reminder time', async () => {
    const page = await openMain(pageUrl(host, 'main'));
    await page.click('[data-testid="new-note"]');
    await typeInCard(page, 'remind me to call mum');
    await page.waitForSelector('[data-testid="time-prompt"]');
    const prompt = await page.textContent('[data-testid="time-prompt"]');
    assert.match(prompt, /This reminder needs a time/);
    assert.match(prompt, /Set a time/);
    assert.match(prompt, /Or skip — Save keeps it as a note\./);
    assert.equal((await page.textContent('[data-testid="capture-save"]')).trim(), 'Save as note');
    await page.screenshot({ path: join(OUTPUT, 'capture-time-prompt.png') });
    await page.click('[data-testid="capture-save"]');
    await page.waitForSelector('[data-testid="capture-card"]', { state: 'detached' });
    const [note] = await savedEntries(page);
    assert.equal(note.kind, 'note');
    assert.equal(note.text, 'remind me to call mum');

    await page.click('[data-testid="new-note"]');
    await typeInCard(page, 'remind me to call mum');
    await page.click('text=Set a time');
    await page.waitForSelector('[data-testid="due-date"]');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'due-date');
    const want = await page.evaluate(() => {
      const now = new Date();
      const at = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 17, 0);
      if (at <= now) at.setDate(at.getDate() + 1);
      const p = (n) => String(n).padStart(2, '0');
      return `${at.getFullYear()}-${p(at.getMonth() + 1)}-${p(at.getDate())}`;
    });
    assert.equal(await page.inputValue('[data-testid="due-date"]'), want);
    assert.equal(await page.inputValue('[data-testid="due-time"]'), '17:00');
    assert.equal((await page.textContent('[data-testid="capture-save"]')).trim(), 'Save');
    // Striking a chosen time's pill takes the time back and offers to set one again.
    const duePill = page.locator('[data-testid="capture-pill"][data-role="datetime"]');
    await page.click(`[aria-label="Remove ${(await duePill.locator('span').first().textContent())}"]`);
    await page.waitForSelector('[data-testid="due-date"]', { state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Set a time');
    assert.equal((await page.textContent('[data-testid="capture-save"]')).trim(), 'Save as note');
    await page.click('text=Set a time');
    await page.waitForSelector('[data-testid="due-date"]');
    // A day in the past is refused and marked; the chosen time stays.
    await page.fill('[data-testid="due-date"]', '2001-01-01');
    assert.equal(await page.getAttribute('[data-testid="due-date"]', 'aria-invalid'), 'true');
    await page.click('[data-testid="capture-save"]');
    await page.waitForSelector('[data-testid="capture-card"]', { state: 'detached' });
    const [reminder] = await savedEntries(page);
    assert.equal(reminder.kind, 'reminder');
    assert.equal(reminder.hasTime, true);
    assert.equal(new Date(reminder.dueDate).getHours(), 17);
    await page.close();
  });

  test('a leading type shortcut is not saved; Shift+Enter keeps its line; Enter while composing does not save', async () => {
    const page = await openMain(pageUrl(host, 'main'));
    await page.click('[data-testid="new-note"]');
    await typeInCard(page, 'r call bob');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('and alice tomorrow 9am');
    await waitForPill(page, 'type', 'Reminder');
    // An input method composing: its confirming Enter (key code 229) is the method's.
    await page.keyboard.type(' ');
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Input.imeSetComposition', { text: 'か', selectionStart: 1, selectionEnd: 1 });
    await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 });
    await cdp.send('Input.insertText', { text: 'か' });
    await page.waitForTimeout(300);
    assert.equal(await page.locator('[data-testid="capture-card"]').count(), 1);
    assert.equal(await page.inputValue('[data-testid="capture-text"]'), 'r call bob\nand alice tomorrow 9am か');
    await waitForPill(page, 'datetime', null);
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="capture-card"]', { state: 'detached' });
    const [saved] = await savedEntries(page);
    assert.equal(saved.kind, 'reminder');
    assert.equal(saved.text, 'call bob\nand alice tomorrow 9am か');
    await page.close();
  });

  test('the scrim closes only a card with nothing to lose', async () => {
    const page = await openMain(pageUrl(host, 'main'));
    await page.click('[data-testid="new-note"]');
    assert.equal(await page.getAttribute('[data-testid="capture-scrim"]', 'aria-label'), 'Discard and close');
    assert.equal(await page.getAttribute('[data-testid="capture-card"]', 'aria-label'), 'Capture');
    await typeInCard(page, 'not yet');
    await page.mouse.click(20, 700);
    assert.equal(await page.locator('[data-testid="capture-card"]').count(), 1);
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-testid="capture-card"]', { state: 'detached' });
    await page.click('[data-testid="new-note"]');
    await page.waitForSelector('[data-testid="capture-text"]');
    assert.equal(await page.inputValue('[data-testid="capture-text"]'), '');
    await page.mouse.click(20, 700);
    await page.waitForSelector('[data-testid="capture-card"]', { state: 'detached' });
    await page.close();
  });

  test('typed words survive a reload; after a save nothing comes back', async () => {
    const page = await openMain(pageUrl(host, 'main'));
    await page.click('[data-testid="new-note"]');
    await typeInCard(page, 'half a thought');
    // Alt+Enter inserts a line too; a held Enter never saves.
    await page.keyboard.press('Alt+Enter');
    await page.keyboard.type('and more');
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, autoRepeat: true });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
    await page.waitForTimeout(200);
    assert.equal(await page.locator('[data-testid="capture-card"]').count(), 1);
    await page.reload();
    await page.waitForSelector('[data-testid="capture-text"]', { timeout: POLL_TIMEOUT_MS });
    assert.equal(await page.inputValue('[data-testid="capture-text"]'), 'half a thought\nand more');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="capture-card"]', { state: 'detached' });
    await page.reload();
    await page.waitForFunction(() => window.__quorvaneTest?.stores.data.data.ready, null, { timeout: POLL_TIMEOUT_MS });
    await page.waitForTimeout(300);
    assert.equal(await page.locator('[data-testid="capture-card"]').count(), 0);
    await page.close();
  });
});

// The notebook of the real host cannot be made to refuse a write, so the
// refusal comes from the Node stand-in for the host.
describe('a refused save', () => {
  let fake;
  before(async () => {
    fake = await startFakeHost();
    fake.answers.set('categories_list', { ok: [{ id: 'C', name: 'Work', shortcut: 'work', colorHex: '#3366CC' }] });
    fake.answers.set('parse_capture', (args) => ({
      ok: { kind: 'note', categoryId: null, dueDate: null, hasTime: false, message: args.raw, tokens: [], needsTimePrompt: false, strippedText: null },
    }));
    fake.answers.set('entry_upsert', { error: { kind: 'storage', message: 'disk I/O error' } });
  });
  after(() => fake?.close());

  test('keeps the card and its words, also after a reload', async () => {
    const page = await openMain(fake.pageUrl('main'));
    await page.click('[data-testid="new-note"]');
    await typeInCard(page, 'keep me');
    await page.keyboard.press('Enter');
    await page.waitForSelector('text=Couldn\'t save your note. Your text is still here — try again.');
    assert.equal(await page.inputValue('[data-testid="capture-text"]'), 'keep me');
    await page.reload();
    await page.waitForSelector('[data-testid="capture-text"]', { timeout: POLL_TIMEOUT_MS });
    assert.equal(await page.inputValue('[data-testid="capture-text"]'), 'keep me');
    await page.close();
  });
});

describe('the quick-capture window', { skip }, () => {
  let host;
  before(async () => (host = await startNativeHost()));
  after(() => host && stopNativeHost(host));

  const press = () => fetch(`${host.base}/__desk/hotkey`, {
    method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${host.token}` },
    body: JSON.stringify({ accelerator: 'Alt+Shift+Space', pressed: true }),
  });

  /** The quick-capture page, with its log of window requests. */
  async function openPanel() {
    const page = await browser.newPage({ viewport: { width: 600, height: 420 } });
    const log = [];
    page.on('request', (r) => {
      const m = /\/__invoke\/(quick_capture_\w+)/.exec(r.url());
      if (m) log.push({ name: m[1], args: JSON.parse(r.postData() || '{}') });
    });
    const streamOpen = page.waitForResponse((r) => r.url().includes('/__events?') && r.url().includes('label=quickcapture'));
    await page.goto(pageUrl(host, 'quickcapture'));
    await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
    await streamOpen;
    return { page, log };
  }

  test('a summon before the listeners ends hidden; the next one shows the card, which saves, hides and reaches the main window', async () => {
    const main = await openMain(pageUrl(host, 'main'));
    const bound = await main.evaluate(() => window.__quorvaneTest.invoke('set_global_shortcuts', {
      bindings: [{ action: 'quickCapture', accelerator: 'Alt+Shift+Space' }],
    }));
    assert.deepEqual(bound, { ok: [] });
    // Pressed while no quick-capture page listens.
    assert.equal((await press()).status, 204);
    const { page, log } = await openPanel();
    await eventually(() => log.some((c) => c.name === 'quick_capture_hide'), { what: 'the hide once the page listens' });
    assert.equal(await page.locator('[data-testid="capture-card"]').count(), 0);

    log.length = 0;
    assert.equal((await press()).status, 204);
    await page.waitForSelector('[data-testid="capture-card"]');
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgba(0, 0, 0, 0)');
    assert.equal(await page.locator('[data-testid="capture-scrim"]').count(), 0);
    await typeInCard(page, 'todo work buy stamps');
    await waitForPill(page, 'category', '#Work');
    await page.screenshot({ path: join(OUTPUT, 'quick-capture-window.png') });

    // The window follows the card: a second line makes it taller, the zoom scales it.
    const fits = () => log.filter((c) => c.name === 'quick_capture_fit').map((c) => c.args.height);
    await page.waitForFunction(() => document.querySelector('[data-testid="capture-card"]').getBoundingClientRect().height > 0);
    const cardHeight = () => page.evaluate(() => document.querySelector('[data-testid="capture-card"]').getBoundingClientRect().height);
    const fitted = async (zoom) => fits().at(-1) === Math.min(420, Math.ceil(((await cardHeight()) + 48) * zoom));
    await eventually(() => fitted(1), { what: 'a fit to the card' });
    const one = fits().at(-1);
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('and envelopes');
    await page.waitForFunction((h) => document.querySelector('[data-testid="capture-card"]').getBoundingClientRect().height > h, await cardHeight() - 1);
    await eventually(async () => fits().at(-1) > one && (await fitted(1)), { what: 'a fit to the taller card' });
    const two = fits().at(-1);
    assert.ok(two > one, `${two} after ${one}`);
    await page.keyboard.press('Control+=');
    await eventually(() => fitted(1.1), { what: 'a fit at the zoom' });

    const changed = main.waitForResponse((r) => r.url().includes('/__invoke/entries_page'), { timeout: POLL_TIMEOUT_MS });
    const seen = await main.evaluate(() => window.__quorvaneTest.stores.data.data.version);
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="capture-card"]', { state: 'detached' });
    await eventually(() => log.some((c) => c.name === 'quick_capture_hide'), { what: 'the hide after the save' });
    await changed;
    await main.waitForFunction(() => /buy stamps/.test(document.querySelector('[data-testid="main-column"]').textContent), null, { timeout: POLL_TIMEOUT_MS });
    const [saved] = await savedEntries(main);
    assert.equal(saved.kind, 'todo');
    assert.equal(saved.text, 'buy stamps\nand envelopes');
    // The main window heard which note changed, so it reads that one again and not everything.
    const heard = await main.evaluate((v) => {
      const ids = window.__quorvaneTest.stores.data.notesChangedSince(v);
      return ids && [...ids];
    }, seen);
    assert.deepEqual(heard, [saved.id]);
    await main.screenshot({ path: join(OUTPUT, 'quick-capture-reached-main.png') });
    await page.close();
    await main.close();
  });

  // With no speech model a take is refused at once; the cloud's sign-in is
  // offered only by a build that can sign in. This build has no provider ids
  // (and a sign-in cannot complete here), so the build that can is this
  // host's own status answer with a provider configured.
  test('a take with nothing to transcribe offers the cloud\'s sign-in only when this build can sign in, in both windows', async () => {
    const withProvider = (page) => page.route('**/__invoke/auth_status', async (route) => {
      const real = await route.fetch();
      const body = await real.json();
      await route.fulfill({ response: real, json: { ok: { ...body.ok, googleConfigured: true } } });
    });
    for (const label of ['main', 'quickcapture']) {
      for (const [canSignIn, links] of [
        [false, ['Download on-device model', 'Not now']],
        [true, ['Download on-device model', 'Sign in to use cloud', 'Not now']],
      ]) {
        const page = await browser.newPage({ viewport: { width: 700, height: 420 } });
        if (canSignIn) await withProvider(page);
        const streamOpen = page.waitForResponse((r) => r.url().includes('/__events?') && r.url().includes(`label=${label}`));
        await page.goto(pageUrl(host, label));
        await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
        await streamOpen;
        const open = async () => {
          if (label === 'main') return page.click('[data-testid="new-note"]');
          await page.evaluate(() => window.__quorvaneTest.invoke('set_global_shortcuts', {
            bindings: [{ action: 'quickCapture', accelerator: 'Alt+Shift+Space' }],
          }));
          assert.equal((await press()).status, 204);
        };
        await open();
        await page.click('[data-testid="voice-start"]');
        await page.waitForSelector('[data-testid="voice-error"][data-kind="voiceNoTranscriber"]', { timeout: POLL_TIMEOUT_MS });
        await eventually(async () => (await page.$$eval('[data-testid="voice-link"]', (l) => l.length)) === links.length,
          { what: `${links.length} links in the ${label} window` });
        assert.deepEqual(await page.$$eval('[data-testid="voice-link"]', (l) => l.map((x) => x.textContent.trim())), links,
          `the ${label} window, can sign in: ${canSignIn}`);
        await page.close();
      }
    }
  });

  test('the key pressed again hides the window: a card with words waits for the next press, an empty one closes', async () => {
    const { page, log } = await openPanel();
    await page.evaluate(() => window.__quorvaneTest.invoke('set_global_shortcuts', {
      bindings: [{ action: 'quickCapture', accelerator: 'Alt+Shift+Space' }],
    }));
    assert.equal((await press()).status, 204);
    await typeInCard(page, 'half a thought');
    // The page answers a press by hiding the window (keeping the card) or by
    // closing the card, which hides it too: once the hide is asked for, the
    // card's fate is drawn.
    const dismissed = page.waitForResponse((r) => r.url().includes('/__invoke/quick_capture_hide'), { timeout: POLL_TIMEOUT_MS }).catch(() => null);
    assert.equal((await press()).status, 204);
    assert.ok(await dismissed, 'the page hides the window it keeps the words in');
    assert.equal(await page.inputValue('[data-testid="capture-text"]'), 'half a thought');
    // The press that shows the hidden window again ends by fitting it to the card.
    const summoned = page.waitForResponse((r) => r.url().includes('/__invoke/quick_capture_fit'), { timeout: POLL_TIMEOUT_MS }).catch(() => null);
    assert.equal((await press()).status, 204);
    assert.ok(await summoned, 'the page shows the window again, fitted to the card');
    assert.equal(await page.inputValue('[data-testid="capture-text"]'), 'half a thought');
    await page.fill('[data-testid="capture-text"]', '');
    log.length = 0;
    assert.equal((await press()).status, 204);
    await page.waitForSelector('[data-testid="capture-card"]', { state: 'detached' });
    await page.close();
  });
});
