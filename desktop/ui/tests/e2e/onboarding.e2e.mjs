// The first-run flow against the real executable's test host: a fresh
// profile, so the page starts on a first launch. Screenshots go to test-results/.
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
mkdirSync(OUTPUT, { recursive: true });

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('quorvane.settings.v1') ?? '{}'));
const pageName = (page) => page.getAttribute('[data-testid="onboarding"]', 'data-page');

describe('onboarding on a first launch', { skip: !available && 'the executable is not built' }, () => {
  let host;
  let browser;
  before(async () => {
    host = await startNativeHost();
    browser = await launch([], { onboarded: false });
  });
  after(async () => {
    await browser?.close();
    if (host) stopNativeHost(host);
  });

  async function firstLaunch(options = {}) {
    const context = await browser.newContext({ viewport: { width: 1100, height: 760 }, ...options });
    const page = await context.newPage();
    await page.goto(pageUrl(host, 'main'));
    await page.waitForSelector('[data-testid="onboarding"]', { timeout: POLL_TIMEOUT_MS });
    return { context, page };
  }

  test('four pages, Skip only between the first and the last, the real parser in the demo, no shortcut but zoom', async () => {
    const { context, page } = await firstLaunch();
    assert.equal(await page.locator('[data-testid="app-root"]').count(), 0);
    const seen = [];
    for (;;) {
      const name = await pageName(page);
      seen.push(name);
      const skip = await page.locator('[data-testid="onboarding-skip"]').count();
      assert.equal(skip, name === 'welcome' || name === 'account' ? 0 : 1, name);
      if (name === 'writing') {
        // The first line is read by the native parser as it is typed.
        await page.waitForSelector('[data-testid="demo-pill"][data-role="type"]:text("Reminder")', { timeout: POLL_TIMEOUT_MS });
        await page.keyboard.press('Control+n');
        await page.keyboard.press('Escape');
        assert.equal(await page.locator('[data-testid="capture-card"]').count(), 0);
        await page.keyboard.press('Control+=');
        await page.waitForFunction(() => JSON.parse(localStorage.getItem('quorvane.settings.v1')).uiScale === 1.1);
        await page.keyboard.press('Control+0');
        // Reminders ring only while the program runs: the page promises no more.
        assert.equal((await page.textContent('[data-testid="kind-reminder"]')).replace(/\s+/g, ' ').trim(),
          'Reminder — About time. Alerts you at a moment while Quorvane is running, even with its window closed. Needs a date.');
      }
      if (name === 'account') assert.match(await page.textContent('[data-testid="account-state"]'), /^No sign-in provider is configured in this build\.$/);
      await page.screenshot({ path: join(OUTPUT, `onboarding-${name}.png`) });
      const button = (await page.textContent('[data-testid="onboarding-next"]')).trim();
      assert.equal(button, name === 'account' ? 'Start using Quorvane' : 'Continue');
      await page.click('[data-testid="onboarding-next"]');
      if (name === 'account') break;
      await page.waitForFunction((was) => document.querySelector('[data-testid="onboarding"]')?.dataset.page !== was, name);
    }
    assert.deepEqual(seen, ['welcome', 'writing', 'voice', 'account']);
    await page.waitForSelector('[data-testid="app-root"]');
    assert.equal(await page.locator('[data-testid="onboarding"]').count(), 0);
    assert.equal((await stored(page)).onboardingDone, true);
    // The frame's title bar took over the window's buttons: one set, and the
    // room a note sheet leaves for them.
    assert.equal(await page.locator('[data-testid="window-controls"]').count(), 1);
    assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--window-controls-bottom')), '48px');
    await context.close();
  });

  test('with reduced motion the three examples appear parsed at once, with their captions', async () => {
    const { context, page } = await firstLaunch({ reducedMotion: 'reduce' });
    await page.click('[data-testid="onboarding-next"]');
    await page.waitForSelector('[data-testid="typing-demo"][data-reduced="true"]');
    assert.deepEqual(await page.$$eval('[data-testid="demo-line"]', (els) => els.map((e) => e.textContent)), [
      'remind me to call mom tomorrow 5pm', 'todo work send the invoice fri 9am', 'idea an app that tracks flights',
    ]);
    assert.equal(await page.locator('[data-testid="demo-caption"]').count(), 3);
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="demo-row"]')[1]?.querySelector('[data-role="category"]'));
    const kinds = await page.$$eval('[data-testid="demo-row"]', (rows) => rows.map((r) => r.querySelector('[data-role="type"]')?.textContent));
    assert.deepEqual(kinds, ['Reminder', 'To-do', 'Note']);
    assert.equal(await page.getAttribute('[data-testid="typing-demo"]', 'role'), 'img');
    await context.close();
  });

  test('with the voice key working by press, the voice page says so', async () => {
    const context = await browser.newContext();
    await context.addInitScript(() => {
      if (localStorage.getItem('quorvane.settings.v1') === null)
        localStorage.setItem('quorvane.settings.v1', JSON.stringify({ voiceKeyMode: 'press' }));
    });
    const page = await context.newPage();
    await page.goto(pageUrl(host, 'main'));
    await page.waitForSelector('[data-testid="onboarding"]', { timeout: POLL_TIMEOUT_MS });
    await page.click('[data-testid="onboarding-next"]');
    await page.click('[data-testid="onboarding-next"]');
    await page.waitForSelector('[data-testid="onboarding"][data-page="voice"]');
    assert.equal((await page.textContent('[data-testid="voice-line"]')).replace(/\s+/g, ' ').trim(),
      'Press Alt+Shift+D, say the thing, press it again. What you said is transcribed on this computer.');
    await context.close();
  });

  test('Skip finishes the flow; a replay starts at the welcome page and leaves the notes alone', async () => {
    const { context, page } = await firstLaunch();
    await page.click('[data-testid="onboarding-next"]');
    await page.click('[data-testid="onboarding-skip"]');
    await page.waitForSelector('[data-testid="app-root"]');
    assert.equal((await stored(page)).onboardingDone, true);
    await page.waitForFunction(() => window.__quorvaneTest.stores.data.data.ready, null, { timeout: POLL_TIMEOUT_MS });
    await page.keyboard.press('Control+n');
    await page.fill('[data-testid="capture-text"]', 'kept through a replay');
    await page.keyboard.press('Enter');
    await page.waitForSelector('text=kept through a replay');
    await page.evaluate(() => window.__quorvaneTest.stores.settings.replayOnboarding());
    await page.waitForSelector('[data-testid="onboarding"][data-page="welcome"]');
    assert.equal((await stored(page)).onboardingDone, false);
    await page.click('[data-testid="onboarding-next"]');
    await page.click('[data-testid="onboarding-skip"]');
    await page.waitForSelector('text=kept through a replay');
    await context.close();
  });
});
