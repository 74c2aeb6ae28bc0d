import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { DIRECTIVES, launch, tryInlineScript } from './browser.mjs';
import { POLICY, startFakeHost } from './fake-host.mjs';
import { eventually } from './poll.mjs';

let host;
let browser;
before(async () => {
  host = await startFakeHost();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await host?.close();
});

async function openPage(label, { delayScripts = 0 } = {}) {
  const page = await browser.newPage();
  if (delayScripts)
    await page.route('**/assets/*.js', async (route) => {
      await new Promise((r) => setTimeout(r, delayScripts));
      await route.continue();
    });
  await page.goto(host.pageUrl(label), { waitUntil: delayScripts ? 'commit' : 'load' });
  if (!delayScripts) await page.waitForSelector('html[data-started="true"]');
  return page;
}

describe('serving', () => {
  test('documents are the index with the policy in its order; missing assets are 404', async () => {
    const get = (path) => fetch(`${host.base}${path}`, { headers: { Authorization: `Bearer ${host.token}` } });
    for (const path of ['/', '/settings/sync']) {
      const res = await get(path);
      assert.equal(res.status, 200);
      assert.match(res.headers.get('content-type'), /^text\/html/);
      const policy = res.headers.get('content-security-policy');
      assert.equal(policy, POLICY);
      assert.deepEqual(policy.split('; ').map((d) => d.split(' ')[0]), DIRECTIVES);
      assert.match(await res.text(), /<div id="app"><\/div>/);
    }
    const index = await (await get('/')).text();
    const script = /src="(\/assets\/index-[^"]+\.js)"/.exec(index)[1];
    assert.match((await get(script)).headers.get('content-type'), /^text\/javascript/);
    assert.equal((await get('/assets/missing.js')).status, 404);
    assert.equal((await fetch(`${host.base}/`)).status, 401);
  });
});

describe('window roles', () => {
  test('the dictation window is marked and transparent before the interface script runs', async () => {
    const page = await openPage('dictation', { delayScripts: 800 });
    await page.waitForSelector('#app', { state: 'attached' });
    const early = await page.evaluate(() => ({
      marker: document.documentElement.dataset.window,
      started: document.documentElement.dataset.started ?? null,
      background: getComputedStyle(document.body).backgroundColor,
    }));
    assert.equal(early.started, null, 'the module script must not have run yet');
    assert.equal(early.marker, 'dictation');
    await page.waitForSelector('html[data-started="true"]');
    // The pill itself stays hidden until a take; its page's root is there at once.
    await page.waitForSelector('[data-testid="dictation-root"]', { state: 'attached' });
    const bg = await page.evaluate(() => [getComputedStyle(document.documentElement).backgroundColor, getComputedStyle(document.body).backgroundColor]);
    assert.deepEqual(bg, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
    await page.close();
  });

  test('an inline script is blocked by the policy', async () => {
    const page = await openPage('dictation');
    const outcome = await tryInlineScript(page);
    assert.equal(outcome.ran, false);
    assert.match(outcome.directive, /^script-src/);
    await page.close();
  });

  test('a window operation from the pill is refused; from main it is accepted', async () => {
    const pill = await openPage('dictation');
    const refused = await pill.evaluate(() => window.__quorvaneTest.invoke('window:minimize'));
    assert.equal(refused.error?.kind, 'notAllowed');
    const events = await pill.evaluate(() => window.__quorvaneTest.invoke('event:emit', { event: 'voice:drain', payload: null }));
    assert.deepEqual(events, { ok: null });
    const main = await openPage('main');
    assert.deepEqual(await main.evaluate(() => window.__quorvaneTest.invoke('window:minimize')), { ok: null });
    assert.equal(await main.textContent('[data-testid="new-note-hint"]'), 'Ctrl+N writes a new note');
    await pill.close();
    await main.close();
  });

  test('the quick-capture window hides itself when no card is open, and shows one on a summon', async () => {
    const before = host.calls.length;
    const page = await openPage('quickcapture');
    await eventually(() => host.calls.slice(before).some((c) => c.name === 'quick_capture_hide' && c.label === 'quickcapture'),
      { what: 'the quick-capture window hiding itself' });
    host.emit('quickcapture', 'quickcapture:summon', { mode: 'compose' });
    await page.waitForSelector('[data-testid="capture-card"][data-mode="compose"]');
    await page.close();
  });
});

describe('failures', () => {
  test('a rejected command reaches the page as {kind, message}', async () => {
    host.answers.set('entries_count', { error: { kind: 'storage', message: 'disk I/O error' } });
    const page = await openPage('main');
    const got = await page.evaluate(() => window.__quorvaneTest.invoke('entries_count', { filter: { type: 'all' }, sortBy: 'created' }));
    assert.deepEqual(got, { error: { kind: 'storage', message: 'disk I/O error' } });
    await page.close();
  });

  test('a busy failure never shows its message, and no failure shows [object Object]', async () => {
    host.answers.set('sync_now', { error: { kind: 'busy', message: 'the notebook is being emptied' } });
    host.answers.set('auth_status', { error: { weird: { nested: true } } });
    const page = await openPage('main');
    await page.evaluate(() => window.__quorvaneTest.toastFailureOf('sync_now'));
    await page.evaluate(() => window.__quorvaneTest.toastFailureOf('auth_status'));
    const toasts = await page.$$eval('[data-testid="toast"]', (els) => els.map((e) => e.textContent));
    assert.equal(toasts.length, 2);
    assert.equal(toasts[0], "That didn't work. Try again.");
    assert.ok(toasts.every((t) => !t.includes('being emptied') && !t.includes('[object Object]')), toasts.join(' | '));
    await page.close();
  });
});
