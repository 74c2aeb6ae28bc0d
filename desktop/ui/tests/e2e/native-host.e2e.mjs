// The same checks against the real native test host, when the executable has
// been built (build/desktop/quorvane with --headless --test-host); skipped
// otherwise, while a built executable that will not start fails them. The data, state and cache folders live in a temporary folder.
import assert from 'node:assert/strict';
import { chownSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { DIRECTIVES, launch, tryInlineScript } from './browser.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { POLL_TIMEOUT_MS } from './poll.mjs';

const available = existsSync(EXECUTABLE);
let host;
let browser;

describe('the native test host', { skip: !available && 'the executable is not built' }, () => {
  before(async () => {
    host = await startNativeHost();
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    if (host) stopNativeHost(host);
  });

  const openPage = async (label) => {
    const page = await browser.newPage();
    await page.goto(pageUrl(host, label));
    await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
    return page;
  };
  const get = (path) => fetch(`${host.base}${path}`, { headers: { Authorization: `Bearer ${host.token}` } });

  test('serves the index with the policy in its order, scripts as JavaScript, missing assets as 404', async () => {
    for (const path of ['/', '/settings/sync']) {
      const res = await get(path);
      assert.equal(res.status, 200);
      assert.match(res.headers.get('content-type'), /^text\/html/);
      assert.deepEqual(res.headers.get('content-security-policy').split('; ').map((d) => d.split(' ')[0]), DIRECTIVES);
    }
    const index = await (await get('/')).text();
    const script = /src="(\/assets\/[^"]+\.js)"/.exec(index);
    assert.ok(script, 'the index names its hashed script');
    assert.match((await get(script[1])).headers.get('content-type'), /^text\/javascript/);
    assert.equal((await get('/assets/missing.js')).status, 404);
    assert.equal((await fetch(`${host.base}/`)).status, 401);
  });

  test('refuses a window operation from the pill page and accepts it from the main page', async () => {
    const pill = await openPage('dictation');
    const refused = await pill.evaluate(() => window.__quorvaneTest.invoke('window:minimize'));
    assert.deepEqual(refused, { error: { kind: 'notAllowed', message: 'window:minimize is not allowed in window dictation' } });
    const main = await openPage('main');
    assert.ok('ok' in (await main.evaluate(() => window.__quorvaneTest.invoke('window:minimize'))));
    await pill.close();
    await main.close();
  });

  test('a command the notebook refuses reaches the page as {kind, message}', async () => {
    const page = await openPage('main');
    const args = { filter: { type: 'all' }, afterCursor: null, sortBy: 'created' };
    const refused = await page.evaluate((a) => window.__quorvaneTest.invoke('entries_page', { ...a, limit: -1 }), args);
    assert.deepEqual(refused, { error: { kind: 'invalidArgument', message: 'invalid limit: -1 is negative' } });
    const answered = await page.evaluate((a) => window.__quorvaneTest.invoke('entries_page', { ...a, limit: 5 }), args);
    assert.deepEqual(answered, { ok: [] });
    await page.close();
  });

  test('the page starts as the dictation pill, marked and transparent', async () => {
    const page = await openPage('dictation');
    assert.equal(await page.getAttribute('html', 'data-window'), 'dictation');
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgba(0, 0, 0, 0)');
    await page.close();
  });

  test('each window loads only its own root, and the main window the views it does not show only after its first paint', async () => {
    // Every script and style sheet the page asked for, and when, on its own clock.
    const loaded = (page) => page.evaluate(() => ({
      painted: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? null,
      files: performance.getEntriesByType('resource')
        .filter((r) => /\/assets\/.+\.(js|css)$/.test(new URL(r.name).pathname))
        .map((r) => ({ path: new URL(r.name).pathname, at: r.startTime })),
    }));
    // Whether any script a page loaded draws the timeline's empty state, a
    // part of the main window's first page and of no other window's.
    const drawsTimeline = async (files) => {
      for (const f of files.filter((x) => x.path.endsWith('.js')))
        if ((await (await get(f.path)).text()).includes('timeline-empty')) return true;
      return false;
    };
    const main = await openPage('main');
    await main.waitForSelector('[data-testid="timeline-empty"], [data-testid="entry-card"]', { timeout: POLL_TIMEOUT_MS });
    // The views are read once the first frame is up, so that switching to one is instant.
    await main.waitForFunction(() => performance.getEntriesByType('resource').some((r) => /\/SettingsView-/.test(r.name)),
      null, { timeout: POLL_TIMEOUT_MS });
    const first = await loaded(main);
    assert.ok(first.painted !== null, 'the main page reports its first paint');
    const early = first.files.filter((f) => f.at < first.painted).map((f) => f.path);
    for (const view of ['SettingsView', 'BrowseView', 'AskView', 'DictationView', 'EntryDetail', 'OnboardingFlow'])
      assert.ok(!early.some((path) => path.includes(`/${view}-`)), `${view} is not loaded before the first paint: ${early.join(' ')}`);
    assert.equal(await drawsTimeline(first.files.filter((f) => f.at < first.painted)), true);
    await main.close();
    for (const label of ['dictation', 'quickcapture']) {
      const page = await openPage(label);
      assert.equal(await drawsTimeline((await loaded(page)).files), false, `the ${label} page loads none of the main window's root`);
      await page.close();
    }
    // The pill is drawn with its own style sheet.
    const pill = await openPage('dictation');
    assert.ok((await loaded(pill)).files.some((f) => /\/DictationPill-.+\.css$/.test(f.path)), 'the pill loads its own style sheet');
    await pill.close();
  });

  test('a system-wide key pressed through the host summons the quick-capture page; without the token it is refused', async () => {
    const page = await browser.newPage();
    // The stream's headers come once the host holds it: from then on the page hears every event.
    const streamOpen = page.waitForResponse((r) => r.url().includes('/__events?') && r.url().includes('label=quickcapture'));
    await page.goto(pageUrl(host, 'quickcapture'));
    await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
    await streamOpen;
    const failures = await page.evaluate(() => window.__quorvaneTest.invoke('set_global_shortcuts', {
      bindings: [{ action: 'quickCapture', accelerator: 'Alt+Shift+Space' }],
    }));
    assert.deepEqual(failures, { ok: [] });
    const press = (headers) => fetch(`${host.base}/__desk/hotkey`, {
      method: 'POST', headers: { 'Content-Type': 'application/json', ...headers },
      body: JSON.stringify({ accelerator: 'Alt+Shift+Space', pressed: true }),
    });
    assert.equal((await press({})).status, 401);
    assert.equal((await press({ Authorization: `Bearer ${host.token}` })).status, 204);
    await page.waitForSelector('[data-testid="capture-card"][data-mode="compose"]', { timeout: POLL_TIMEOUT_MS });
    await page.close();
  });

  test('an inline script added to the page is blocked by the policy it is served with', async () => {
    const page = await openPage('dictation');
    const outcome = await tryInlineScript(page);
    assert.equal(outcome.ran, false);
    assert.match(outcome.directive, /^script-src/);
    await page.close();
  });
});

describe('the native test host with a notebook it cannot open', { skip: !available && 'the executable is not built' }, () => {
  let damaged;
  const saves = mkdtempSync(join(tmpdir(), 'quorvane-e2e-saves-'));
  const archive = join(saves, 'diagnostics.zip');
  before(async () => {
    damaged = await startNativeHost((home) => {
      // Not an SQLite file: the notebook cannot open, whatever the free space.
      mkdirSync(join(home, 'data', 'quorvane'), { recursive: true, mode: 0o700 });
      writeFileSync(join(home, 'data', 'quorvane', 'quorvane.db'), 'this is not a notebook\n'.repeat(512));
    }, { dialog: archive });
  });
  after(() => {
    if (damaged) stopNativeHost(damaged);
    rmSync(saves, { recursive: true, force: true });
  });

  test('the page shows the cannot-open screen in the device language', async () => {
    const fr = await launch(['--lang=fr-CA', '--accept-lang=fr-CA']);
    try {
      const page = await fr.newPage();
      await page.goto(pageUrl(damaged, 'main'));
      await page.waitForSelector('[data-testid="unavailable-line"]', { timeout: POLL_TIMEOUT_MS });
      assert.equal(await page.textContent('[data-testid="unavailable-line"]'),
        'Quorvane ne peut pas ouvrir tes notes pour le moment. Redémarre cet appareil, puis rouvre Quorvane.');
      // Unlike a full disk, a notebook that cannot open offers the update and diagnostics buttons.
      assert.ok(await page.$$eval('[data-testid="notebook-unavailable"] button', (b) => b.length) > 0);
    } finally {
      await fr.close();
    }
  });
  test('the page says the file is damaged and where it is, and leaves it as it was', async () => {
    const own = await launch();
    try {
      const notebook = join(damaged.home, 'data', 'quorvane', 'quorvane.db');
      const before = readFileSync(notebook);
      const page = await own.newPage();
      await page.goto(pageUrl(damaged, 'main'));
      await page.waitForSelector('[data-testid="unavailable-reason"]', { timeout: POLL_TIMEOUT_MS });
      assert.match(await page.textContent('[data-testid="unavailable-reason"]'), /the notebook file is damaged and is left as it is/);
      assert.equal(await page.textContent('[data-testid="unavailable-path"]'), `Your notes are in ${notebook}`);
      assert.deepEqual(readFileSync(notebook), before);
    } finally {
      await own.close();
    }
  });
  // The host's file dialogs answer the archive path, so the save runs to the end.
  test('saving diagnostics explains first, then writes the archive and names where', async () => {
    const own = await launch();
    try {
      const page = await own.newPage();
      await page.goto(pageUrl(damaged, 'main'));
      await page.getByRole('button', { name: 'Save diagnostics…' }).click();
      const ask = page.getByRole('dialog', { name: 'Before you save diagnostics' });
      await page.keyboard.press('Escape');
      await ask.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: 'Save diagnostics…' }).click();
      await ask.getByRole('button', { name: 'Choose where to save' }).click();
      await page.waitForSelector('[data-testid="diagnostics-result"], [data-testid="toast"]', { timeout: POLL_TIMEOUT_MS });
      const result = await page.$eval('[data-testid="diagnostics-result"]', (e) => e.textContent).catch(() => null);
      const toast = await page.$eval('[data-testid="toast"]', (e) => e.textContent).catch(() => null);
      assert.equal(result, `Saved to ${archive}`, `toast: ${toast}`);
      assert.equal(readFileSync(archive).subarray(0, 4).toString('latin1'), 'PK\x03\x04');
      assert.equal(await page.getByRole('button', { name: 'Save diagnostics…' }).isEnabled(), true);
    } finally {
      await own.close();
    }
  });
});

describe('the native test host with a notebook that opens only after it is mended', { skip: !available && 'the executable is not built' }, () => {
  let blocked;
  let own;
  // A folder where the notebook file belongs: it cannot open, even for root.
  const notebookAt = (home) => join(home, 'data', 'quorvane', 'quorvane.db');
  before(async () => {
    blocked = await startNativeHost((home) => mkdirSync(join(notebookAt(home), 'in-the-way'), { recursive: true, mode: 0o700 }));
    own = await launch();
  });
  after(async () => {
    await own?.close();
    if (blocked) stopNativeHost(blocked);
  });

  // A successful retry restarts the program in place (same process), whose
  // test host then prints its new address.
  const nextAddress = () => new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => {
      blocked.child.stdout.off('data', hear);
      reject(new Error(`no restart within 30 s: ${out}`));
    }, 30000);
    const hear = (d) => {
      out += d;
      const m = /QUORVANE_TEST_HOST (\S+)/.exec(out);
      if (!m) return;
      clearTimeout(timer);
      blocked.child.stdout.off('data', hear);
      const url = new URL(m[1]);
      resolve({ base: url.origin, token: url.searchParams.get('token') });
    };
    blocked.child.stdout.on('data', hear);
  });
  const focusWindow = (page) => page.evaluate(() => window.dispatchEvent(new Event('focus')));

  test('a focus after the notebook is mended leaves the cannot-open screen for the main window', async () => {
    const page = await own.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(pageUrl(blocked, 'main'));
    await page.waitForSelector('[data-testid="unavailable-line"]', { timeout: POLL_TIMEOUT_MS });

    // Still blocked: the try answers the same failure and the screen stays.
    const tried = page.waitForResponse((r) => r.url().endsWith('/__invoke/notebook_open_retry'), { timeout: POLL_TIMEOUT_MS });
    await focusWindow(page);
    assert.deepEqual(await (await tried).json(), { ok: 'cannotOpen' });
    assert.equal(await page.isVisible('[data-testid="notebook-unavailable"]'), true);

    // A fresh screen, so that no try of the page is still settling.
    await page.reload();
    await page.waitForSelector('[data-testid="unavailable-line"]', { timeout: POLL_TIMEOUT_MS });
    rmSync(notebookAt(blocked.home), { recursive: true, force: true });
    const restarted = nextAddress();
    await focusWindow(page);
    const again = await restarted;
    assert.deepEqual(errors, []);

    await page.goto(pageUrl(again, 'main'));
    await page.waitForSelector('[data-testid="main-column"]', { timeout: POLL_TIMEOUT_MS });
    assert.equal(await page.$('[data-testid="notebook-unavailable"]'), null);
    await page.close();
  });
});

// Run as a user without privileges (as root, any folder may be changed):
// a data folder root owns, as a run under sudo leaves it, reaches the
// closed-notebook page with the system's words.
const unprivileged = typeof process.getuid === 'function' && process.getuid() === 0 && existsSync('/usr/bin/setpriv');
describe('the native test host over a data folder another user owns', {
  skip: (!available && 'the executable is not built') || (!unprivileged && 'needs root to run the host as another user'),
}, () => {
  let refused;
  let own;
  before(async () => {
    refused = await startNativeHost((home) => {
      chownSync(home, 65534, 65534);
      mkdirSync(join(home, 'data'));
      chownSync(join(home, 'data'), 65534, 65534);
      mkdirSync(join(home, 'data', 'quorvane'), { mode: 0o755 });
    }, { wrap: ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'] });
    own = await launch();
  });
  after(async () => {
    await own?.close();
    if (refused) stopNativeHost(refused);
  });

  test('the page says the folder cannot be made private and why', async () => {
    const page = await own.newPage();
    await page.goto(pageUrl(refused, 'main'));
    await page.waitForSelector('[data-testid="unavailable-reason"]', { timeout: POLL_TIMEOUT_MS });
    assert.equal(await page.textContent('[data-testid="unavailable-line"]'),
      "Quorvane can't open your notes right now. Restart this device, then reopen Quorvane.");
    assert.equal(await page.textContent('[data-testid="unavailable-reason"]'),
      `cannot make the folder private: Operation not permitted (it belongs to another user): ${join(refused.home, 'data', 'quorvane')}`);
    await page.close();
  });
});
