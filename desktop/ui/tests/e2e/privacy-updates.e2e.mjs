// Synced settings across windows, Settings ▸ Privacy, the Updates panel and
// news, against the real executable's test host. Each host serves several
// cases in turn, so the file starts as few processes as it can; the case
// that wipes everything goes last on its host.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { startFakeHost } from './fake-host.mjs';
import {
  EXECUTABLE, keyringAvailable, pageUrl, signInWithApplePaste, startNativeHost, startSignedInCapableHost, stopNativeHost,
} from './native.mjs';
import { eventually, POLL_TIMEOUT_MS, pollUntil } from './poll.mjs';
import { SERVICE_FAKE, startServiceFake } from './service-fake.mjs';

const available = existsSync(EXECUTABLE);
const skip = !available && 'the executable is not built';
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));

let browser;
before(async () => {
  browser = await launch();
  mkdirSync(OUTPUT, { recursive: true });
});
after(async () => browser?.close());

async function openPage(url, label = 'main') {
  const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
  await page.goto(url);
  await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  if (label === 'main') await page.waitForFunction(() => window.__quorvaneTest.stores.data.data.ready, null, { timeout: POLL_TIMEOUT_MS });
  return page;
}

const openSettingsPage = (page, id) => page.evaluate((p) => window.__quorvaneTest.stores.ui.openSettings(p), id);
const themeOf = (page) => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
const text = (page, testid) => page.locator(`[data-testid="${testid}"]`).innerText();

describe('one signed-out host', { skip }, () => {
  let host;
  before(async () => {
    host = await startNativeHost();
  });
  after(() => host && stopNativeHost(host));

  test('two windows see a theme change in each other, and a new window takes it from the native file', async () => {
    const one = await openPage(pageUrl(host, 'main'));
    const two = await openPage(pageUrl(host, 'main'));
    await openSettingsPage(one, 'appearance');
    await one.getByRole('radiogroup', { name: 'Theme' }).getByRole('radio', { name: 'Dark' }).click();
    await pollUntil(two, () => document.documentElement.getAttribute('data-theme'), null, { until: (t) => t === 'dark' });
    await openSettingsPage(two, 'appearance');
    await two.getByRole('radiogroup', { name: 'Theme' }).getByRole('radio', { name: 'Light' }).click();
    await pollUntil(one, () => document.documentElement.getAttribute('data-theme'), null, { until: (t) => t === 'light' });
    await one.reload();
    await one.waitForSelector('html[data-started="true"]');
    assert.equal(await themeOf(one), 'light');
    // A window with nothing stored of its own opens on what the native side keeps.
    const fresh = await openPage(pageUrl(host, 'main'));
    await pollUntil(fresh, () => document.documentElement.getAttribute('data-theme'), null, { until: (t) => t === 'light' });
    await Promise.all([one.close(), two.close(), fresh.close()]);
  });

  test('the Updates panel of a copy that does not update itself: the version, a plain line, no check, no automatic checks; the notes as a list', async () => {
    const page = await openPage(pageUrl(host, 'main'));
    await openSettingsPage(page, 'startup');
    const version = JSON.parse(readFileSync(new URL('../../package.json', import.meta.url), 'utf8')).version;
    await pollUntil(page, () => document.querySelector('[data-testid="updates-version"]')?.textContent, null, { until: (v) => v === version });
    // A build folder is updated by whoever built it: said before any check, and never as a failure.
    await pollUntil(page, () => document.querySelector('[data-testid="updates-checked"]')?.textContent, null,
      { until: (v) => v === 'This copy is updated by whoever installed it.' });
    assert.equal(await page.isDisabled('[data-testid="updates-check"]'), true);
    const auto = page.getByRole('switch', { name: 'Check for updates automatically' });
    assert.deepEqual([await auto.isDisabled(), await auto.getAttribute('aria-checked')], [true, 'false']);
    assert.equal(await page.getByRole('switch', { name: 'Show update pop-ups' }).isDisabled(), true);
    assert.equal(await page.locator('[data-testid="updates-line"]').count(), 0);
    assert.doesNotMatch(await page.textContent('[data-testid="updates-panel"]'), /Couldn't update|Not checked yet/);
    // Its footer agrees: it never says the copy updates itself.
    assert.equal((await page.textContent('[data-testid="updates-panel"] [data-testid="panel-footer"]')).trim(),
      "Quorvane for desktop is not in any store — this copy doesn't update itself.");
    await page.click('[data-testid="updates-notes-toggle"]');
    assert.match(await text(page, 'updates-notes'), new RegExp(`^What's new in ${version.replaceAll('.', '\\.')}`));
    // The notes' "- " lines are a list, not raw dashes.
    const items = await page.$$eval('[data-testid="updates-notes-body"] ul > li', (li) => li.map((x) => x.textContent));
    assert.ok(items.length >= 2, `list items: ${JSON.stringify(items)}`);
    assert.ok(items.every((x) => !x.startsWith('- ')));
    assert.doesNotMatch(await text(page, 'updates-notes'), /^- /m);
    await page.locator('[data-testid="updates-panel"]').screenshot({ path: join(OUTPUT, 'updates-not-self-updating.png') });
    await page.close();
  });

  test('Privacy signed out: the sync row, DELETE arming the wipe, export cancelled, then Delete all data ends in onboarding', async () => {
    const page = await openPage(pageUrl(host, 'main'));
    await page.evaluate(async () => {
      const iso = new Date().toISOString();
      const entry = {
        id: crypto.randomUUID().toUpperCase(), kind: 'note', text: 'a note to lose', categoryId: null, dueDate: null, hasTime: false,
        done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
        createdAt: iso, updatedAt: iso, embedding: [], embeddingModelVersion: '', sourceRecordingId: null,
      };
      const answer = await window.__quorvaneTest.invoke('entry_upsert', { entry });
      if (answer.error) throw new Error(answer.error.message);
    });
    await openSettingsPage(page, 'privacy');
    await page.waitForSelector('[data-testid="privacy-sync-value"]:has-text("Off — you have not agreed")');
    assert.match(await text(page, 'privacy-dictation-line'), /stays on this computer/);

    await page.click('[data-testid="privacy-export"]');
    await page.waitForSelector('[data-testid="privacy-file-line"]');
    assert.equal(await text(page, 'privacy-file-line'), 'Export cancelled.');

    await page.click('[data-testid="privacy-delete-all"]');
    const confirm = page.locator('[data-testid="privacy-wipe-confirm"]');
    for (const typed of ['DELET', 'delete', 'DELETE please']) {
      await page.fill('[data-testid="privacy-wipe-field"]', typed);
      assert.equal(await confirm.isDisabled(), true, typed);
    }
    await page.fill('[data-testid="privacy-wipe-field"]', ' DELETE ');
    await confirm.click();
    await page.waitForSelector('[data-testid="onboarding"]', { timeout: POLL_TIMEOUT_MS });
    const count = await page.evaluate(async () =>
      (await window.__quorvaneTest.invoke('entries_count', { filter: { type: 'all' }, sortBy: 'created' })).ok);
    assert.equal(count, 0);
    await page.close();
  });
});

const canSignIn = keyringAvailable();

describe('a host with a save answer and the service fake', { skip: (skip || (!existsSync(SERVICE_FAKE) && 'the service fake is not built')) }, () => {
  let host;
  let fake;
  let folder;
  const NEWS = {
    messages: [
      { id: 'b', texts: { en: 'Second of a pair' }, platforms: ['desktop'], starts_at: '2026-01-01T00:00:00Z', ends_at: '2099-01-01T00:00:00Z' },
      { id: 'a', texts: { en: '<img src=x onerror="window.__ran=1">' }, titles: { en: 'Heads up' }, platforms: ['desktop'],
        link: { url: 'http://quorvane.app/plain', labels: { en: 'Read' } }, starts_at: '2026-01-01T00:00:00Z', ends_at: '2099-01-01T00:00:00Z' },
      { id: 'dated', texts: { en: 'A date alone' }, platforms: ['desktop'], starts_at: '2026-01-01', ends_at: '2099-01-01T00:00:00Z' },
    ],
  };
  before(async () => {
    fake = await startServiceFake();
    const res = await fetch(`${fake.base}/__fake/news`, { method: 'POST', body: JSON.stringify({ status: 200, body: JSON.stringify(NEWS) }) });
    assert.equal(res.status, 204);
    folder = mkdtempSync(join(tmpdir(), 'quorvane-export-'));
    const dialog = join(folder, 'notes.json');
    // With a keyring of its own the host can also be signed in, for the case that wipes it last.
    host = canSignIn
      ? await startSignedInCapableHost(fake.base, () => {}, { dialog })
      : await startNativeHost(() => {}, { dialog, args: ['--api-base', fake.base] });
  });
  after(() => {
    if (host) stopNativeHost(host);
    host?.keyring?.stop();
    fake?.child.kill('SIGTERM');
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('news from "/v1/news" shows on the Timeline as text, in its order; export says where it went', async () => {
    const page = await openPage(pageUrl(host, 'main'));
    await page.waitForSelector('[data-testid="news-card"][data-id="a"]', { timeout: POLL_TIMEOUT_MS });
    assert.equal(await text(page, 'news-title'), 'Heads up');
    assert.equal(await text(page, 'news-text'), '<img src=x onerror="window.__ran=1">');
    assert.equal(await page.locator('[data-testid="news-card"] img').count(), 0);
    assert.equal(await page.locator('[data-testid="news-link"]').count(), 0, 'plain http gives no button');
    assert.equal(await page.evaluate(() => window.__ran ?? null), null);
    await page.click('[data-testid="news-close"]');
    await page.waitForSelector('[data-testid="news-card"][data-id="b"]');
    assert.equal(await text(page, 'news-title'), 'From Quorvane');

    await openSettingsPage(page, 'privacy');
    await page.click('[data-testid="privacy-export"]');
    await page.waitForSelector('[data-testid="privacy-file-line"]');
    assert.equal(await text(page, 'privacy-file-line'), `Exported to ${join(folder, 'notes.json')}`);
    assert.ok(existsSync(join(folder, 'notes.json')));
    await page.close();
  });

  test('signed in with sync on, the Privacy row says so, and Delete all data pauses sync before it wipes', {
    skip: !canSignIn && 'no dbus-daemon or gnome-keyring-daemon',
  }, async () => {
    const page = await openPage(pageUrl(host, 'main'));
    await signInWithApplePaste(page, fake.base);
    const call = (name, args) => page.evaluate(async ([n, a]) => {
      const answer = await window.__quorvaneTest.invoke(n, a);
      if (answer.error) throw new Error(`${n}: ${answer.error.message}`);
      return answer.ok;
    }, [name, args]);
    const { session } = await call('settings_sync_status');
    await call('sync_set_consent', { granted: true, session });
    assert.equal((await call('sync_set_enabled', { enabled: true })).outcome, 'first');
    const pulls = async () => (await (await fetch(`${fake.base}/__fake/requests`)).json())
      .filter((r) => r.method === 'GET' && r.path === '/v1/sync/pull').length;
    // The only device of the account: every pull the relay sees is this host's.
    await eventually(async () => {
      await call('sync_nudge');
      return pulls();
    }, { timeout: 60000, until: (n) => n > 0, what: 'a pull from this host' });

    await openSettingsPage(page, 'privacy');
    await page.waitForSelector('[data-testid="privacy-sync-value"]:has-text("Encrypted, to Quorvane\'s server")', { timeout: 60000 });

    const order = [];
    let pullsAtPause = null;
    await page.route('**/__invoke/sync_set_enabled', async (route) => {
      const answer = await route.fetch();
      pullsAtPause = await pulls();
      order.push(`pause ${route.request().postData()}`);
      await route.fulfill({ response: answer });
    });
    await page.route('**/__invoke/data_wipe', async (route) => {
      order.push('wipe');
      await route.continue();
    });
    await page.click('[data-testid="privacy-delete-all"]');
    await page.waitForSelector('[data-testid="privacy-wipe-sync"]');
    await page.fill('[data-testid="privacy-wipe-field"]', 'DELETE');
    await page.click('[data-testid="privacy-wipe-confirm"]');
    await page.waitForSelector('[data-testid="onboarding"]', { timeout: 60000 });
    assert.equal(order.length, 2);
    assert.match(order[0], /^pause .*"enabled":false/);
    assert.equal(order[1], 'wipe');
    assert.equal(await pulls(), pullsAtPause, 'no pull after the pause');
    await page.close();
  });
});

describe('an update waiting, on the Node fake host', () => {
  // A newer package the native updater would take must be signed with the
  // release key, which tests do not hold; so the host that says an update
  // is ready is the stand-in.
  let host;
  before(async () => {
    host = await startFakeHost();
    const status = (phase) => ({ version: '1.0.2', phase, lastChecked: Date.now(), autoCheck: true, popups: true, updatesItself: true });
    host.answers.set('update_status', { ok: status({ kind: 'idle' }) });
    host.answers.set('update_check', { ok: status({ kind: 'ready', version: '1.0.3', notes: 'Quicker start.' }) });
  });
  after(() => host?.close());

  test('after "Check for Updates" the panel says the version is available and the sidebar offers the restart', async () => {
    const page = await openPage(host.pageUrl('main'));
    await openSettingsPage(page, 'startup');
    await page.click('[data-testid="updates-check"]');
    await page.waitForSelector('[data-testid="updates-line"]:has-text("Version 1.0.3 is available.")');
    await page.waitForSelector('[data-testid="sidebar-restart-update"]');
    assert.equal(await text(page, 'updates-restart'), 'Restart to Update');
    await page.click('[data-testid="updates-notes-toggle"]');
    assert.match(await text(page, 'updates-notes'), /^What's new in 1\.0\.3\s+Quicker start\.$/);
    await page.close();
  });
});
