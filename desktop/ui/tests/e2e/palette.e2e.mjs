// The command palette against the real executable's test host: Ctrl+K, the
// filter, the no-match line, Escape handing focus back, and its screenshots.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { POLL_TIMEOUT_MS } from './poll.mjs';

const available = existsSync(EXECUTABLE);
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));

describe('the command palette', { skip: !available && 'the executable is not built' }, () => {
  let host;
  let browser;
  before(async () => {
    host = await startNativeHost();
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    if (host) stopNativeHost(host);
  });

  test('Ctrl+K opens it; "set" leaves Settings, "zzz" matches nothing; Escape closes it and focus returns', async () => {
    const page = await browser.newPage();
    await page.goto(pageUrl(host, 'main'));
    await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
    await page.waitForSelector('[data-testid="palette-button"]');
    await page.focus('[data-testid="palette-button"]');
    await page.keyboard.press('Control+k');
    const dialog = page.getByRole('dialog', { name: 'Command palette' });
    await dialog.waitFor();
    const field = page.getByRole('textbox', { name: 'Type a command' });
    assert.equal(await field.getAttribute('placeholder'), 'Type a command…');
    assert.ok(await field.evaluate((el) => el === document.activeElement));
    const rows = () => page.$$eval('[data-testid="palette-row"] span', (els) => els.map((e) => e.textContent));
    assert.ok((await rows()).includes('Dictation'));

    await field.fill('set');
    assert.deepEqual(await rows(), ['Settings']);
    await field.fill('zzz');
    assert.equal(await page.textContent('[data-testid="palette-none"]'), 'No commands match “zzz”.');

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-testid')), 'palette-button');

    // Enter runs the highlighted row; the highlight wraps upwards from the first.
    await page.keyboard.press('Control+k');
    await field.fill('i');
    await page.keyboard.press('ArrowUp');
    const last = (await rows()).at(-1);
    assert.equal(last, 'Toggle sidebar');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => window.__quorvaneTest.stores.ui.ui.sidebarCollapsed), true);
    await page.close();
  });

  test('screenshots of the palette, light and dark', async () => {
    mkdirSync(OUTPUT, { recursive: true });
    const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
    await page.goto(pageUrl(host, 'main'));
    await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
    await page.waitForSelector('[data-testid="palette-button"]');
    await page.keyboard.press('Control+k');
    await page.getByRole('dialog', { name: 'Command palette' }).waitFor();
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => window.__quorvaneTest.stores.ui.setTheme(t), theme);
      await page.screenshot({ path: join(OUTPUT, `palette-${theme}.png`) });
    }
    await page.evaluate(() => window.__quorvaneTest.stores.ui.setTheme('system'));
    await page.close();
  });
});
