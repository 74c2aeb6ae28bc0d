// The AI cleanup panels against the real executable's test host, with the
// fake provider on loopback for the provider form (no test reaches an
// outside address).
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { launch } from './browser.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { startLoopbackProgram } from './service-fake.mjs';
import { POLL_TIMEOUT_MS } from './poll.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));
const PROVIDER_FAKE = join(here, '..', '..', '..', '..', 'build', 'tests', 'provider_fake', 'quorvane-provider-fake');
const built = existsSync(EXECUTABLE) && existsSync(PROVIDER_FAKE);
const KEY = 'sk-e2e-0123456789abcdefghij';

async function startProviderFake() {
  const running = await startLoopbackProgram(PROVIDER_FAKE);
  return { child: running.child, origin: new URL(running.base).origin };
}

let browser;
before(async () => {
  browser = await launch();
  mkdirSync(OUTPUT, { recursive: true });
});
after(async () => browser?.close());

const text = (page, id) => page.textContent(`[data-testid="${id}"]`);

async function openPanel(url) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 1600 } });
  await page.goto(url);
  await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  await page.click('[data-testid="nav-settings"]');
  await page.click('[data-testid="hub-dictation"]');
  await page.waitForSelector('[data-testid="cleanup-model-line"]:not(:empty)', { timeout: POLL_TIMEOUT_MS });
  return page;
}

describe('the AI cleanup panels against the executable', { skip: !built && 'the executable or the provider fake is not built' }, () => {
  let provider;
  let host;
  before(async () => {
    provider = await startProviderFake();
    host = await startNativeHost();
  });
  after(() => {
    if (host) stopNativeHost(host);
    provider?.child.kill('SIGTERM');
  });

  test('without the model the switch cannot turn on, and the row offers the download in GB', async () => {
    const page = await openPanel(pageUrl(host, 'main'));
    assert.match(await text(page, 'cleanup-model-line'), /^\d+\.\d\d GB download$/);
    assert.equal(await text(page, 'cleanup-unavailable'), 'Download the model below to turn it on.');
    assert.equal(await page.isDisabled('[data-testid="cleanup-panel"] [role="switch"]'), true);
    // The switch is drawn as every switch is: its track in the line colour, no box of a button around it.
    const drawn = await page.evaluate(() => {
      const probe = document.createElement('span');
      probe.style.background = 'var(--line)';
      document.body.append(probe);
      const track = getComputedStyle(probe).backgroundColor;
      probe.remove();
      const s = getComputedStyle(document.querySelector('[data-testid="cleanup-panel"] [role="switch"]'));
      return { background: s.backgroundColor === track, border: s.borderTopWidth };
    });
    assert.deepEqual(drawn, { background: true, border: '0px' });
    await page.locator('[data-testid="cleanup-panel"]').screenshot({ path: join(OUTPUT, 'cleanup-switch.png') });
    await page.close();
  });

  test('a provider address over plain http elsewhere is refused with its line; one on this computer saves and turns cleanup on', async () => {
    const page = await openPanel(pageUrl(host, 'main'));
    await page.click('[data-testid="cleanup-panel"] [role="radio"]:has-text("Your AI provider")');
    await page.waitForSelector('[data-testid="cleanup-provider-form"]', { timeout: POLL_TIMEOUT_MS });
    await page.selectOption('[data-testid="cleanup-provider"]', 'custom');
    await page.fill('[data-testid="cleanup-provider-url"]', 'http://example.com/v1');
    await page.fill('[data-testid="cleanup-provider-model"]', 'fake-model');
    await page.fill('[data-testid="cleanup-provider-key"]', KEY);
    await page.click('[data-testid="cleanup-provider-save"]');
    await page.waitForSelector('[data-testid="cleanup-problem-url"]', { timeout: POLL_TIMEOUT_MS });
    assert.equal(await text(page, 'cleanup-problem-url'), 'Use an https:// address. Only an app on this computer can use http://.');

    await page.fill('[data-testid="cleanup-provider-url"]', `${provider.origin}/v1`);
    assert.equal(await page.locator('[data-testid="cleanup-problem-url"]').count(), 0);
    await page.click('[data-testid="cleanup-provider-save"]');
    await page.waitForFunction(() => document.querySelector('[data-testid="cleanup-provider-saved"]')?.textContent?.trim() === 'Saved.',
      null, { timeout: POLL_TIMEOUT_MS });
    assert.equal(await page.inputValue('[data-testid="cleanup-provider-key"]'), '');
    assert.equal(await page.getAttribute('[data-testid="cleanup-provider-key"]', 'placeholder'), 'Saved in your keyring');
    assert.equal(await page.getAttribute('[data-testid="cleanup-panel"] [role="switch"]', 'aria-checked'), 'true');
    const stored = await page.evaluate(() => Object.entries(localStorage));
    assert.deepEqual(Object.fromEntries(stored.filter(([k]) => k.startsWith('quorvane.dictation.'))), {
      'quorvane.dictation.aiCleanup.v1': 'true',
      'quorvane.dictation.cleanupWith.v1': 'byok',
    });
    assert.equal(stored.some(([, v]) => v.includes(KEY)), false);
    await page.close();
  });
});
