// Settings against the real executable's test host: the hub and its page
// switch. Screenshots go to test-results/.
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
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));

let browser;
before(async () => {
  if (available) browser = await launch();
});
after(async () => browser?.close());

async function openMain(host, { context, clock = false } = {}) {
  const page = await (context ?? browser).newPage({ viewport: { width: 1100, height: 800 } });
  if (clock) {
    // The page's clock stands still between the steps the test takes: an
    // installed clock left running moves on with the real one.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60000);
  }
  await page.goto(pageUrl(host, 'main'));
  await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  await page.waitForFunction(() => window.__quorvaneTest.stores.data.data.ready, null, { timeout: POLL_TIMEOUT_MS });
  return page;
}

async function openSettingsHub(page) {
  await page.click('[data-testid="nav-settings"]');
  await page.waitForSelector('[data-testid="settings-hub"]');
}

const subtitle = (page, row) => page.textContent(`[data-testid="${row}"] [data-testid="row-subtitle"]`);

async function addCategory(page, name, shortcut, colorHex = '#3B5BDB') {
  await page.evaluate(async (c) => {
    const category = { id: crypto.randomUUID().toUpperCase(), name: c.name, shortcut: c.shortcut, colorHex: c.colorHex, about: '' };
    const answer = await window.__quorvaneTest.invoke('category_upsert', { category });
    if (answer.error) throw new Error(answer.error.message);
    await window.__quorvaneTest.stores.data.loadCategories();
  }, { name, shortcut, colorHex });
}

/** The first start seeds three categories; the cases that count them start from none. */
async function removeCategories(page) {
  await page.evaluate(async () => {
    const t = window.__quorvaneTest;
    for (const c of (await t.invoke('categories_list')).ok) await t.invoke('category_delete', { id: c.id });
    await t.stores.data.loadCategories();
  });
}

describe('the settings hub', { skip }, () => {
  let host;
  before(async () => (host = await startNativeHost()));
  after(() => host && stopNativeHost(host));

  test('rows read the notebook and the table; a page has its title and the back row', async () => {
    const page = await openMain(host);
    await removeCategories(page);
    await openSettingsHub(page);
    assert.equal(await page.textContent('[data-testid="settings-title"]'), 'Settings');
    assert.equal(await subtitle(page, 'hub-capture'), 'Type keywords, no categories yet');
    assert.equal(await subtitle(page, 'hub-shortcuts'), 'Ctrl+K palette, Ctrl+N new note');
    assert.equal(await subtitle(page, 'hub-appearance'), 'System · Plus Jakarta Sans');
    assert.equal(await subtitle(page, 'hub-privacy'), 'What leaves this computer, and when');
    // The running build's version, as "update_status" tells it.
    assert.match(await subtitle(page, 'hub-about'), /^Version \d+\.\d+\.\d+/);
    mkdirSync(OUTPUT, { recursive: true });
    await page.screenshot({ path: join(OUTPUT, 'settings-hub.png') });

    await addCategory(page, 'Work', 'work');
    await page.waitForFunction(() =>
      document.querySelector('[data-testid="hub-capture"] [data-testid="row-subtitle"]')?.textContent === 'Type keywords and 1 category');

    for (const [row, title] of [['hub-reminders', 'Reminders'], ['hub-startup', 'Startup & Updates'], ['hub-sync', 'Sync']]) {
      await page.click(`[data-testid="${row}"]`);
      assert.equal(await page.textContent('[data-testid="settings-title"]'), title);
      await page.click('[data-testid="settings-back"]');
      await page.waitForSelector('[data-testid="settings-hub"]');
    }
    await page.close();
  });

  test('leaving Settings on a page and coming back from the Timeline shows the hub', async () => {
    const page = await openMain(host);
    await openSettingsHub(page);
    await page.click('[data-testid="hub-sync"]');
    await page.waitForSelector('[data-testid="view-settings"][data-page="sync"]');
    await page.click('[data-testid="nav-timeline"]');
    await page.click('[data-testid="nav-settings"]');
    await page.waitForSelector('[data-testid="view-settings"][data-page="hub"]');
    await page.close();
  });

  test('the column goes back to the top on a page change and on a second Settings click', async () => {
    const page = await openMain(host);
    await page.setViewportSize({ width: 1100, height: 420 });
    await openSettingsHub(page);
    const scrolled = () => page.$eval('[data-testid="settings-column"]', (c) => c.scrollTop);
    await page.$eval('[data-testid="settings-column"]', (c) => c.scrollTo({ top: 400 }));
    assert.ok((await scrolled()) > 0);
    await page.click('[data-testid="nav-settings"]');
    await page.waitForFunction(() => document.querySelector('[data-testid="settings-column"]').scrollTop === 0);
    await page.$eval('[data-testid="settings-column"]', (c) => c.scrollTo({ top: 400 }));
    await page.click('[data-testid="hub-acknowledgements"]');
    await page.waitForFunction(() => document.querySelector('[data-testid="settings-column"]').scrollTop === 0);
    await page.close();
  });

  test('"Send feedback" opens a pre-addressed mail, and says where to write when it cannot', async () => {
    const page = await openMain(host);
    await openSettingsHub(page);
    const asked = page.waitForRequest((r) => r.url().includes('/__invoke/open_external'));
    await page.click('[data-testid="hub-feedback"]');
    assert.equal((await asked).postDataJSON().url,
      'mailto:support@quorvane.app?subject=Quorvane%20for%20desktop%20%E2%80%94%20feedback');
    // The headless shell opens nothing and cannot fail; its refusal is given here.
    await page.route('**/__invoke/open_external', (route) => route.fulfill({
      status: 200, contentType: 'application/json', body: JSON.stringify({ error: { kind: 'unknown', message: 'no handler' } }),
    }));
    await page.click('[data-testid="hub-feedback"]');
    await page.getByText("Couldn't open your mail app. Write to support@quorvane.app.").waitFor();
    await page.close();
  });

  test('"Share Quorvane" clicked twice within 4 s keeps the copied line 4 s after the second click', async () => {
    const context = await browser.newContext();
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.base });
    const page = await openMain(host, { context, clock: true });
    await openSettingsHub(page);
    const copied = 'Link copied — quorvane.app';
    await page.click('[data-testid="hub-share"]');
    await page.waitForFunction((t) => document.querySelector('[data-testid="hub-share"] [data-testid="row-subtitle"]').textContent === t, copied);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'https://quorvane.app');
    await page.clock.runFor(3000);
    await page.click('[data-testid="hub-share"]');
    await page.clock.runFor(3500);
    assert.equal(await subtitle(page, 'hub-share'), copied);
    await page.clock.runFor(600);
    assert.equal(await subtitle(page, 'hub-share'), 'Copy the link to quorvane.app');
    await context.close();
  });
});

/** Every command the page sent, with its arguments, in order. */
function requestLog(page) {
  const log = [];
  page.on('request', (r) => {
    const m = /\/__invoke\/([^?]+)/.exec(r.url());
    if (m && r.method() === 'POST') log.push({ name: decodeURIComponent(m[1]), args: r.postDataJSON() });
  });
  return log;
}

const shortcutRow = (page, action) => page.locator(`[data-testid="shortcut-row"][data-action="${action}"]`);

async function openShortcuts(page) {
  await openSettingsHub(page);
  await page.click('[data-testid="hub-shortcuts"]');
  await page.waitForSelector('[data-testid="shortcuts-page"]');
}

describe('about and acknowledgements', { skip }, () => {
  let host;
  before(async () => (host = await startNativeHost()));
  after(() => host && stopNativeHost(host));

  test('About shows a dash until the update status answers, then the version it read', async () => {
    // The window reads the updater's status once at its start: held from before the page loads.
    let answer;
    const answered = new Promise((r) => (answer = r));
    const context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
    await context.route('**/__invoke/update_status', async (route) => {
      await answered;
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: {
        version: '1.0.2', phase: { kind: 'idle' }, lastChecked: null, autoCheck: true, popups: true } }) });
    });
    const page = await openMain(host, { context });
    page.on('close', () => void context.close().catch(() => {}));
    await openSettingsHub(page);
    await page.click('[data-testid="hub-about"]');
    assert.equal(await page.textContent('[data-testid="about-version"]'), '—');
    answer();
    await page.waitForFunction(() => document.querySelector('[data-testid="about-version"]').textContent === '1.0.2');
    await page.click('[data-testid="settings-back"]');
    await page.waitForFunction(() =>
      document.querySelector('[data-testid="hub-about"] [data-testid="row-subtitle"]').textContent === 'Version 1.0.2');
    await page.close();
  });

  test('the acknowledgements name the faces this build embeds, with their licence texts', async () => {
    const page = await openMain(host);
    await openSettingsHub(page);
    await page.click('[data-testid="hub-acknowledgements"]');
    const names = await page.$$eval('[data-testid="acknowledged"] .name', (els) => els.map((e) => e.firstChild.textContent.trim()));
    for (const face of ['Space Grotesk', 'Plus Jakarta Sans', 'JetBrains Mono', 'Geist', 'EB Garamond']) assert.ok(names.includes(face), face);
    const texts = await page.$$eval('[data-testid="licence-text"]', (els) => els.map((e) => e.textContent));
    assert.equal(texts.length, 5);
    for (const text of texts) assert.match(text, /SIL OPEN FONT LICENSE Version 1\.1/);
    await page.close();
  });
});

describe('the shortcuts page', { skip }, () => {
  let host;
  before(async () => (host = await startNativeHost()));
  after(() => host && stopNativeHost(host));

  test('at start the system-wide rows reach the shell, which holds their hot keys and dictation\'s stand-in', async () => {
    const page = await browser.newPage();
    const pushed = page.waitForResponse((r) => r.url().includes('/__invoke/set_global_shortcuts'));
    await page.goto(pageUrl(host, 'main'));
    const sent = (await pushed).request().postDataJSON();
    assert.deepEqual(sent, { bindings: [
      { action: 'startVoice', accelerator: 'Alt+Shift+D' },
      { action: 'quickCapture', accelerator: 'Control+Shift+Space' },
      { action: 'dictate', accelerator: 'RightOption' },
    ] });
    // The test host listens to no single key, so dictation holds its stand-in
    // combination beside the two system-wide rows.
    const state = await page.evaluate(async (token) => (await fetch(`/__desk/state?token=${token}`)).json(), host.token);
    assert.deepEqual(state.hotkeys, ['Alt+Shift+D', 'Control+Shift+Space', 'Alt+Shift+Space']);
    await page.close();
  });

  test('the recorder refuses a taken key and stays armed; a bare key and the stand-in are refused', async () => {
    const page = await openMain(host);
    await openShortcuts(page);
    const newNote = shortcutRow(page, 'newNote');
    await newNote.locator('[data-testid="shortcut-keys"]').click();
    await page.keyboard.press('Control+KeyK');
    assert.equal(await newNote.locator('[data-testid="shortcut-line"]').textContent(), 'Already assigned to Command palette.');
    assert.match(await newNote.locator('[data-testid="shortcut-keys"]').textContent(), /Press keys…/);
    assert.equal(await page.evaluate(() => window.__quorvaneTest.stores.ui.ui.paletteOpen), false);
    await page.keyboard.press('Shift+KeyN');
    assert.equal(await newNote.locator('[data-testid="shortcut-line"]').textContent(),
      'Add Ctrl, Alt or Win — a bare key would fire while you type.');
    mkdirSync(OUTPUT, { recursive: true });
    await page.screenshot({ path: join(OUTPUT, 'settings-shortcuts-refusal.png') });
    await page.keyboard.press('Control+Alt+KeyN');
    assert.equal(await newNote.locator('[data-testid="shortcut-keys"]').textContent(), 'CtrlAltN');
    assert.equal(await page.textContent('[data-testid="shortcuts-changed"]'), '1 changed from default');

    const voice = shortcutRow(page, 'startVoice');
    await voice.locator('[data-testid="shortcut-keys"]').click();
    await page.keyboard.press('Alt+Shift+Space');
    assert.match(await voice.locator('[data-testid="shortcut-line"]').textContent(), /^Alt\+Shift\+Space is kept for dictation\./);
    await page.keyboard.press('Escape');
    assert.equal(await voice.locator('[data-testid="shortcut-keys"]').textContent(), 'AltShiftD');

    await page.click('[data-testid="settings-back"]');
    assert.equal(await subtitle(page, 'hub-shortcuts'), '1 changed from default');
    await page.click('[data-testid="hub-shortcuts"]');
    await page.click('[data-testid="shortcuts-reset-all"]');
    assert.ok(await page.isDisabled('[data-testid="shortcuts-reset-all"]'));
    await page.close();
  });

  test('the dictation row takes right Alt pressed and released alone; elsewhere it is only a modifier', async () => {
    const page = await openMain(host);
    await openShortcuts(page);
    const dictate = shortcutRow(page, 'dictate');
    assert.equal(await dictate.locator('[data-testid="shortcut-keys"]').textContent(), 'Right Alt');
    await dictate.locator('[data-testid="shortcut-keys"]').click();
    await page.keyboard.press('Control+Alt+KeyD');
    assert.equal(await dictate.locator('[data-testid="shortcut-keys"]').textContent(), 'CtrlAltD');
    await dictate.locator('[data-testid="shortcut-keys"]').click();
    assert.match(await dictate.textContent(), /Press a key combination, or right Alt or Fn on its own\./);
    await page.keyboard.down('AltRight');
    await page.keyboard.up('AltRight');
    assert.equal(await dictate.locator('[data-testid="shortcut-keys"]').textContent(), 'Right Alt');
    assert.equal(await page.isDisabled('[data-testid="shortcuts-reset-all"]'), true);

    const goAsk = shortcutRow(page, 'goAsk');
    await goAsk.locator('[data-testid="shortcut-keys"]').click();
    // Elsewhere right Alt is only a modifier held on the way to a key.
    await page.keyboard.down('AltRight');
    assert.equal(await goAsk.locator('[data-testid="shortcut-keys"]').textContent(), 'Press keys… Alt');
    await page.keyboard.up('AltRight');
    await page.keyboard.press('Escape');
    assert.equal(await goAsk.locator('[data-testid="shortcut-keys"]').textContent(), 'Ctrl3');
    await page.close();
  });

  test('a stored Esc override is dropped on restore; a stored clash is kept and shown', async () => {
    const page = await openMain(host);
    await page.evaluate(() => {
      const doc = JSON.parse(localStorage.getItem('quorvane.settings.v1') ?? '{}');
      doc.shortcuts = { newNote: 'escape', goSettings: 'Ctrl+K' };
      localStorage.setItem('quorvane.settings.v1', JSON.stringify(doc));
    });
    await page.reload();
    await page.waitForSelector('[data-testid="app-root"]');
    await openShortcuts(page);
    assert.equal(await shortcutRow(page, 'newNote').locator('[data-testid="shortcut-keys"]').textContent(), 'CtrlN');
    assert.equal(await shortcutRow(page, 'goSettings').locator('[data-testid="shortcut-line"]').textContent(),
      'Already assigned to Command palette.');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quorvane.settings.v1')).shortcuts);
    assert.deepEqual(stored, { goSettings: 'ctrl+k' });
    await page.click('[data-testid="shortcuts-reset-all"]');
    await page.close();
  });

  test('Ctrl+K in a text field opens the palette; K alone types', async () => {
    const page = await openMain(host);
    await page.evaluate(() => {
      const field = document.createElement('input');
      field.dataset.testid = 'a-field';
      document.querySelector('[data-testid="main-column"]').prepend(field);
    });
    await page.click('[data-testid="a-field"]');
    await page.keyboard.press('KeyK');
    assert.equal(await page.inputValue('[data-testid="a-field"]'), 'k');
    assert.equal(await page.evaluate(() => window.__quorvaneTest.stores.ui.ui.paletteOpen), false);
    await page.keyboard.press('Control+KeyK');
    await page.waitForFunction(() => window.__quorvaneTest.stores.ui.ui.paletteOpen);
    await page.close();
  });

  test('a quick-capture key another client holds is shown under its row', async () => {
    // The test host's headless shell records registrations and cannot be
    // refused; the X11 refusal itself is proven against a virtual display by
    // the native shortcut tests. Here the shell's answer is the refusal it gives.
    const page = await browser.newPage();
    await page.route('**/__invoke/set_global_shortcuts', (route) => route.fulfill({
      status: 200, contentType: 'application/json',
      body: JSON.stringify({ ok: [{ action: 'quickCapture', accelerator: 'Control+Shift+Space', reason: 'taken' }] }),
    }));
    await page.goto(pageUrl(host, 'main'));
    await page.waitForSelector('[data-testid="app-root"]');
    await openShortcuts(page);
    assert.equal(await shortcutRow(page, 'quickCapture').locator('[data-testid="shortcut-line"]').textContent(),
      'Another app is already using this shortcut, so it only works inside Quorvane. Choose a different one.');
    await page.close();
  });
});

describe('appearance and zoom', { skip }, () => {
  let host;
  before(async () => (host = await startNativeHost()));
  after(() => host && stopNativeHost(host));

  const base = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const DARK = 'rgb(14, 23, 38)';
  const LIGHT = 'rgb(247, 248, 251)';

  test('"system" follows the OS scheme; "light" stays light whatever it says', async () => {
    const page = await openMain(host);
    await page.emulateMedia({ colorScheme: 'dark' });
    await openSettingsHub(page);
    await page.click('[data-testid="hub-appearance"]');
    assert.equal(await base(page), DARK);
    mkdirSync(OUTPUT, { recursive: true });
    await page.screenshot({ path: join(OUTPUT, 'settings-appearance-dark.png'), fullPage: true });
    await page.getByRole('radiogroup', { name: 'Theme' }).getByRole('radio', { name: 'Light' }).click();
    assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
    assert.equal(await base(page), LIGHT);
    await page.emulateMedia({ colorScheme: 'light' });
    assert.equal(await base(page), LIGHT);
    await page.getByRole('radiogroup', { name: 'Theme' }).getByRole('radio', { name: 'System' }).click();
    await page.emulateMedia({ colorScheme: 'dark' });
    assert.equal(await base(page), DARK);
    await page.close();
  });

  test('the zoom keys step through the levels and tell the web view each factor', async () => {
    const page = await openMain(host);
    const zoomSent = (factor) => page.waitForRequest((r) =>
      decodeURIComponent(r.url()).includes('/__invoke/webview:set_zoom') && r.postDataJSON().factor === factor);
    const scale = () => page.evaluate(() => window.__quorvaneTest.stores.settings.prefs.uiScale);
    const cases = [
      { from: 2, keys: 'Control+Equal', to: 2 },
      { from: 1.1, keys: 'Control+Minus', to: 1 },
      { from: 1.75, keys: 'Control+Digit0', to: 1 },
      { from: 1.25, keys: 'Control+Shift+Equal', to: 1.5 },
      { from: 1.25, keys: 'Control+Alt+Equal', to: 1.25 },
    ];
    for (const c of cases) {
      const applied = zoomSent(c.from);
      await page.evaluate((s) => (window.__quorvaneTest.stores.settings.prefs.uiScale = s), c.from);
      await applied;
      const stepped = c.to !== c.from ? zoomSent(c.to) : null;
      await page.keyboard.press(c.keys);
      assert.equal(await scale(), c.to, `${c.keys} from ${c.from}`);
      await stepped;
    }
    await page.evaluate(() => (window.__quorvaneTest.stores.settings.prefs.uiScale = 1));
    await page.close();
  });

  test('the quick-capture window applies the stored zoom and takes the zoom keys itself', async () => {
    const page = await browser.newPage();
    const zoomSent = (factor) => page.waitForRequest((r) =>
      decodeURIComponent(r.url()).includes('/__invoke/webview:set_zoom') && r.postDataJSON().factor === factor);
    await page.addInitScript(() => localStorage.setItem('quorvane.settings.v1', JSON.stringify({ uiScale: 1.5 })));
    const applied = zoomSent(1.5);
    await page.goto(pageUrl(host, 'quickcapture'));
    await applied;
    const stepped = zoomSent(1.75);
    await page.keyboard.press('Control+Equal');
    await stepped;
    await page.close();
  });

  test('a note face this device does not bundle renders as Plus Jakarta Sans with no row ticked', async () => {
    const page = await openMain(host);
    await page.evaluate(() => window.__quorvaneTest.stores.synced.receiveNoteFont('newYork'));
    await openSettingsHub(page);
    await page.click('[data-testid="hub-appearance"]');
    assert.equal(await page.locator('[data-testid="note-font-tick"]').count(), 0);
    const face = await page.evaluate(() => {
      const probe = document.createElement('div');
      probe.style.fontFamily = 'var(--font-note)';
      document.body.append(probe);
      return getComputedStyle(probe).fontFamily;
    });
    assert.match(face, /^"Plus Jakarta Sans"/);
    await page.click('[data-testid="note-font"][data-font="garamond"]');
    assert.equal(await page.getAttribute('[data-testid="note-font"][aria-checked="true"]', 'data-font'), 'garamond');
    assert.equal(await page.evaluate(() => window.__quorvaneTest.stores.settings.prefs.noteFont), 'garamond');
    await page.click('[data-testid="note-font"][data-font="plusJakarta"]');
    await page.close();
  });
});

async function openCapturePage(page) {
  await openSettingsHub(page);
  await page.click('[data-testid="hub-capture"]');
  await page.waitForSelector('[data-testid="capture-page"]');
}

const editorError = (page) => page.textContent('[data-testid="category-error"]');

async function fillEditor(page, { name, shortcut, colour }) {
  if (name !== undefined) await page.fill('[data-testid="category-name-field"]', name);
  if (shortcut !== undefined) await page.fill('[data-testid="category-shortcut-field"]', shortcut);
  if (colour) await page.getByRole('radio', { name: colour, exact: true }).click();
}

describe('categories and type shortcuts', { skip }, () => {
  let host;
  before(async () => (host = await startNativeHost()));
  after(() => host && stopNativeHost(host));

  test('a new category lands in the list and the sidebar; names and shortcuts are refused in the page\'s words', async () => {
    const page = await openMain(host);
    await openCapturePage(page);
    await page.click('[data-testid="settings-add-category"]');
    await fillEditor(page, { name: 'Errands', shortcut: ' Errand ', colour: 'Blue' });
    mkdirSync(OUTPUT, { recursive: true });
    await page.screenshot({ path: join(OUTPUT, 'settings-category-editor.png') });
    await page.click('[data-testid="category-save"]');
    await page.waitForSelector('[data-testid="settings-category"][data-name="Errands"]');
    const row = page.locator('[data-testid="settings-category"][data-name="Errands"]');
    await page.waitForFunction(() => document.querySelector('[data-testid="settings-category"][data-name="Errands"] [data-testid="settings-category-count"]')?.textContent === 'No notes');
    assert.equal(await row.locator('[data-testid="settings-category-shortcut"]').textContent(), 'errand');
    await page.waitForSelector('[data-testid="category-row"][data-name="Errands"]');
    const listed = await page.evaluate(async () => (await window.__quorvaneTest.invoke('categories_list')).ok.find((c) => c.name === 'Errands'));
    assert.equal(listed.colorHex, '#3B5BDB');
    assert.equal(listed.shortcut, 'errand');

    // A type keyword the person chose is taken; a default nobody chose is free.
    const chose = (word) => page.evaluate((value) => window.__quorvaneTest.invoke('settings_set', { key: 'todoShortcut', value }), word);
    await chose('tasks');
    await page.click('[data-testid="settings-add-category"]');
    for (const [fields, line] of [
      [{ name: '  ', shortcut: 'x' }, "Name can't be empty."],
      [{ name: 'New', shortcut: '  ' }, "Shortcut can't be empty."],
      [{ name: 'New', shortcut: 'two words' }, 'One word, no spaces.'],
      [{ name: 'New', shortcut: 'tasks' }, '“tasks” is already taken.'],
      [{ name: 'New', shortcut: 'errand' }, '“errand” is already taken.'],
      [{ name: ' Work ', shortcut: 'job' }, 'You already have a category with this name.'],
    ]) {
      await fillEditor(page, fields);
      await page.click('[data-testid="category-save"]');
      await page.waitForFunction((l) => document.querySelector('[data-testid="category-error"]')?.textContent === l, line);
      assert.equal(await editorError(page), line);
    }
    await page.getByRole('button', { name: 'Cancel' }).click();
    await chose('todo');

    // Renaming keeps its own shortcut free to itself.
    await page.getByRole('button', { name: 'Edit Errands' }).click();
    await fillEditor(page, { name: 'Errands and chores' });
    await page.click('[data-testid="category-save"]');
    await page.waitForSelector('[data-testid="settings-category"][data-name="Errands and chores"]');
    await page.close();
  });

  test('the date order caption names the order typed dates read in under Automatic and gives an example for the order in force', async () => {
    const page = await openMain(host);
    await openCapturePage(page);
    const caption = () => page.textContent('[data-testid="date-order-caption"]');
    const region = await page.evaluate(() => {
      const parts = new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'numeric', year: 'numeric' }).formatToParts(new Date());
      return parts.filter((p) => ['day', 'month', 'year'].includes(p.type)).map((p) => p.type[0]).join('');
    });
    assert.match(await caption(), new RegExp(`^Dates typed as numbers read ${region.toUpperCase()} here\\. `));
    const radios = page.getByRole('radiogroup', { name: 'Date order' });
    for (const [order, example] of [['MDY', '3/2 → March 2'], ['YMD', '2026/3/2 → 2 March 2026'], ['DMY', '3/2 → 3 February']]) {
      await radios.getByRole('radio', { name: order }).click();
      assert.equal(await caption(), example);
    }
    await radios.getByRole('radio', { name: 'Automatic' }).click();
    await page.close();
  });

  test('the reminder type shortcut cannot take a category\'s word; a free one is stored and checked by the native side', async () => {
    const page = await openMain(host);
    await openCapturePage(page);
    const reminder = page.locator('[data-testid="type-shortcut"][data-key="reminderShortcut"]');
    await page.getByRole('button', { name: 'Rename the reminder shortcut' }).click();
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'type-shortcut-field');
    await page.fill('[data-testid="type-shortcut-field"]', 'Work');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="type-shortcut-error"]');
    assert.equal(await page.textContent('[data-testid="type-shortcut-error"]'), '“work” is already taken.');
    await page.fill('[data-testid="type-shortcut-field"]', 'rem');
    await page.keyboard.press('Enter');
    await reminder.locator('[data-testid="type-shortcut-word"]').waitFor();
    assert.equal(await reminder.locator('[data-testid="type-shortcut-word"]').textContent(), 'rem');
    const taken = await page.evaluate(async () =>
      (await window.__quorvaneTest.invoke('shortcut_is_taken', { shortcut: 'REM', categoryId: null, typeKeyword: null })).ok);
    assert.equal(taken, true);
    await page.getByRole('button', { name: 'Rename the reminder shortcut' }).click();
    await page.fill('[data-testid="type-shortcut-field"]', 'r');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__quorvaneTest.stores.settings.prefs.reminderShortcut === 'r');
    await page.close();
  });

  test('three quick moves up write three orders in turn and read the list once after the last', async () => {
    const page = await openMain(host);
    await addCategory(page, `Moved ${Date.now()}`, `moved${Date.now()}`);
    await openCapturePage(page);
    const names = () => page.$$eval('[data-testid="settings-category"]', (rows) => rows.map((r) => r.dataset.name));
    const before = await names();
    const last = before[before.length - 1];
    const log = requestLog(page);
    const reread = page.waitForResponse((r) => r.url().includes('/__invoke/categories_list'));
    // The first write is held until all three clicks are in, as quick clicks
    // land while it runs; the others wait in the page's queue behind it.
    let release;
    const clicked = new Promise((r) => (release = r));
    await page.route('**/__invoke/categories_reorder', async (route) => {
      await clicked;
      await route.continue();
    });
    for (let i = 0; i < 3; i++) await page.getByRole('button', { name: `Move ${last} up` }).click();
    release();
    const expected = [...before];
    expected.splice(expected.length - 1, 1);
    expected.splice(Math.max(0, before.length - 4), 0, last);
    assert.deepEqual(await names(), expected);
    await reread;
    const sent = log.filter((c) => c.name === 'categories_reorder' || c.name === 'categories_list').map((c) => c.name);
    assert.deepEqual(sent, ['categories_reorder', 'categories_reorder', 'categories_reorder', 'categories_list']);
    const reorders = log.filter((c) => c.name === 'categories_reorder');
    const byId = await page.evaluate(async () => (await window.__quorvaneTest.invoke('categories_list')).ok.map((c) => c.name));
    assert.deepEqual(byId, expected);
    assert.equal(reorders[2].args.ids.length, before.length);
    await page.close();
  });

  test('deleting a category asks first, and its notes lose the category', async () => {
    const page = await openMain(host);
    await addCategory(page, 'Chores', 'chore');
    const id = await page.evaluate(async () => {
      const t = window.__quorvaneTest;
      const c = (await t.invoke('categories_list')).ok.find((x) => x.name === 'Chores');
      const at = new Date().toISOString();
      const entry = {
        id: crypto.randomUUID().toUpperCase(), kind: 'note', text: 'sweep the floor', categoryId: c.id, dueDate: null, hasTime: false,
        done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
        createdAt: at, updatedAt: at, embedding: [], embeddingModelVersion: '', sourceRecordingId: null,
      };
      await t.invoke('entry_upsert', { entry });
      await t.stores.data.invalidate();
      return c.id;
    });
    await page.waitForSelector('[data-testid="category-chip"]');
    await openCapturePage(page);
    await page.getByRole('button', { name: 'Edit Chores' }).click();
    await page.click('[data-testid="category-delete"]');
    assert.equal(await page.getAttribute('[data-testid="category-delete-ask"]', 'aria-label'), 'Delete “Chores”?');
    assert.match(await page.textContent('[data-testid="category-delete-ask"]'), /Notes keep their text but return to Inbox\./);
    await page.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await page.inputValue('[data-testid="category-name-field"]'), 'Chores');
    await page.click('[data-testid="category-delete"]');
    await page.click('[data-testid="category-delete-confirm"]');
    await page.waitForSelector('[data-testid="settings-category"][data-name="Chores"]', { state: 'detached' });
    await page.waitForSelector('[data-testid="category-row"][data-name="Chores"]', { state: 'detached' });
    await page.click('[data-testid="nav-timeline"]');
    await page.getByText('sweep the floor').waitFor();
    assert.equal(await page.locator('[data-testid="category-chip"]').count(), 0);
    assert.ok(id);
    await page.close();
  });
});

describe('recently deleted', { skip }, () => {
  let host;
  before(async () => (host = await startNativeHost()));
  after(() => host && stopNativeHost(host));

  async function makeNote(page, text) {
    return page.evaluate(async (body) => {
      const t = window.__quorvaneTest;
      const at = new Date().toISOString();
      const entry = {
        id: crypto.randomUUID().toUpperCase(), kind: 'note', text: body, categoryId: null, dueDate: null, hasTime: false,
        done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
        createdAt: at, updatedAt: at, embedding: [], embeddingModelVersion: '', sourceRecordingId: null,
      };
      await t.invoke('entry_upsert', { entry });
      await t.stores.data.invalidate();
      return entry.id;
    }, text);
  }

  async function deleteFromCard(page, id) {
    const card = page.locator(`[data-testid="entry-card"][data-id="${id}"]`);
    await card.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Delete' }).click();
    await card.waitFor({ state: 'detached' });
  }

  async function openTrash(page) {
    await openSettingsHub(page);
    await page.click('[data-testid="hub-recently-deleted"]');
    await page.waitForSelector('[data-testid="recently-deleted-page"]');
  }

  test('an empty trash says so', async () => {
    const page = await openMain(host);
    await openTrash(page);
    await page.waitForSelector('[data-testid="trash-empty"]');
    assert.equal(await page.textContent('[data-testid="trash-empty"]'), 'No recently deleted notes');
    await page.close();
  });

  test('a note deleted from its card is listed with its days and plain text, and Recover puts it back', async () => {
    const page = await openMain(host);
    const id = await makeNote(page, 'buy **oat** milk');
    await deleteFromCard(page, id);
    await openTrash(page);
    const row = page.locator('[data-testid="trash-row"]');
    await row.waitFor();
    assert.equal(await row.locator('[data-testid="trash-days"]').textContent(), '30 days left');
    assert.equal(await row.locator('[data-testid="trash-text"]').textContent(), 'buy oat milk');
    await row.getByRole('button', { name: 'Recover' }).click();
    await page.waitForSelector('[data-testid="trash-empty"]');
    await page.click('[data-testid="nav-timeline"]');
    await page.locator(`[data-testid="entry-card"][data-id="${id}"]`).waitFor();
    await page.close();
  });

  test('a Recover that brings nothing back says so, though the row is gone', async () => {
    const page = await openMain(host);
    const id = await makeNote(page, 'recovered elsewhere');
    await deleteFromCard(page, id);
    await openTrash(page);
    const row = page.locator('[data-testid="trash-row"]');
    await row.waitFor();
    // Another window brought it back first: this page still lists it.
    assert.equal((await page.evaluate((i) => window.__quorvaneTest.invoke('deleted_recover', { id: i }), id)).ok, true);
    await row.getByRole('button', { name: 'Recover' }).click();
    const line = page.locator('[data-testid="trash-line"]');
    await line.waitFor();
    assert.equal(await line.textContent(), "Couldn't recover — it's no longer in Recently Deleted.");
    await page.waitForSelector('[data-testid="trash-empty"]');
    await page.close();
  });

  test('Delete Now asks with how far it reaches, and the row goes', async () => {
    const page = await openMain(host);
    const id = await makeNote(page, 'gone for good');
    await deleteFromCard(page, id);
    await openTrash(page);
    const row = page.locator('[data-testid="trash-row"]');
    await row.getByRole('button', { name: 'Delete Now' }).click();
    const ask = page.locator('[data-testid="trash-ask"]');
    await ask.waitFor();
    assert.match(await ask.textContent(), /Delete this note now\?/);
    assert.equal(await ask.locator('[data-testid="trash-reach"]').textContent(), "It can't be recovered.");
    await ask.getByRole('button', { name: 'Cancel' }).click();
    await row.getByRole('button', { name: 'Delete Now' }).click();
    await page.click('[data-testid="trash-delete-confirm"]');
    await page.waitForSelector('[data-testid="trash-empty"]');
    const left = await page.evaluate(async () => (await window.__quorvaneTest.invoke('deleted_entries')).ok.length);
    assert.equal(left, 0);
    await page.close();
  });
});
