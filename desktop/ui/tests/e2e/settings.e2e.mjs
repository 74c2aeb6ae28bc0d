// Settings against the real executable's test host: the hub and its page
// switch. Screenshots go to test-results/.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';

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
  if (clock) await page.clock.install();
  await page.goto(pageUrl(host, 'main'));
  await page.waitForSelector('html[data-started="true"]', { timeout: 15000 });
  await page.waitForFunction(() => window.__quorvaneTest.stores.data.data.ready, null, { timeout: 15000 });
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
    assert.equal(await subtitle(page, 'hub-about'), 'Version and website');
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
