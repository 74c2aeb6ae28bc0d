// Dictation's set-up and history pages against the real executable's test
// host, whose headless key listener refuses to listen as a session without
// an X display does. Screenshots go to test-results/.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { eventually, POLL_TIMEOUT_MS } from './poll.mjs';
import { pulseAvailable, startPulse } from './pulse.mjs';

const available = existsSync(EXECUTABLE);
const skip = !available && 'the executable is not built';
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));

let browser;
before(async () => {
  if (available) browser = await launch();
});
after(async () => browser?.close());

async function shoot(page, name) {
  mkdirSync(OUTPUT, { recursive: true });
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    await page.screenshot({ path: join(OUTPUT, `${name}-${theme}.png`) });
  }
}

// The microphone counts only with an input device: these hosts record from a
// private sound server's null-sink monitor, or find no server at all.
const noPulse = !pulseAvailable && 'PulseAudio or espeak-ng is missing';

describe('dictation set-up and history', { skip: skip || noPulse }, () => {
  let host;
  let pulse;
  before(async () => {
    pulse = await startPulse('hello');
    host = await startNativeHost(() => {}, { env: { PULSE_SERVER: pulse.server } });
  });
  after(() => {
    if (host) stopNativeHost(host);
    pulse?.stop();
  });

  test('a fresh start owes the checklist; with listening refused the stand-in is what starts dictation', async () => {
    const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
    const sent = [];
    page.on('request', (r) => {
      const m = /\/__invoke\/(stt_speech_load|stt_preload)/.exec(r.url());
      if (m) sent.push([m[1], r.postDataJSON(), Date.now()]);
    });
    const started = Date.now();
    await page.goto(pageUrl(host, 'main'));
    await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
    await page.waitForSelector('[data-testid="dictation-setup-dot"]', { timeout: POLL_TIMEOUT_MS });
    assert.equal(await page.getAttribute('[data-testid="dictation-setup-dot"]', 'title'), "Setup isn't finished");

    await page.click('[data-testid="nav-dictation"]');
    await page.waitForSelector('[data-testid="dictation-empty"]');
    assert.match(await page.textContent('[data-testid="dictation-how"]'), /Alt\+Shift\+Space/);
    assert.equal(await page.locator('[data-testid="dictation-blocked"]').count(), 0);
    await page.waitForSelector('[data-testid="setup-item"][data-id="mic"][data-done="true"]');
    await shoot(page, 'dictation-view');

    // "When the app opens" is the default: the setting at once, the preload once the window settled.
    await eventually(() => sent.some(([n]) => n === 'stt_preload'), { what: 'the preload' });
    assert.deepEqual(sent[0].slice(0, 2), ['stt_speech_load', { when: 'launch' }]);
    const preload = sent.find(([n]) => n === 'stt_preload');
    assert.ok(preload && preload[2] - started >= 2000, 'the preload waits 2000 ms');

    await page.click('[data-testid="nav-settings"]');
    await page.click('[data-testid="hub-dictation"]');
    await page.waitForSelector('[data-testid="dictation-settings-page"]');
    assert.match(await page.textContent('[data-testid="dictate-trigger-note"]'), /Right Alt needs keyboard listening/);
    assert.equal(await page.textContent('[data-testid="dictation-active-keys"]'), 'Alt+Shift+Space');
    const before = sent.length;
    await page.click('[data-testid="dictation-speech-panel"] [role="radio"]:has-text("When you dictate")');
    await eventually(() => sent.length > before, { what: 'the new setting sent' });
    // Anything else it sent would follow at once.
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(sent.slice(before).map(([n, a]) => [n, a]), [['stt_speech_load', { when: 'dictate' }]]);

    // Keep history: from "Until deleted" or to fewer days it asks first; a longer time is set at once.
    const retention = page.locator('[data-testid="dictation-retention"]');
    await retention.selectOption('30');
    await page.click('[data-testid="delete-ask-confirm"]');
    await retention.selectOption('90');
    assert.equal(await page.locator('[data-testid="delete-ask"]').count(), 0);
    assert.equal(await retention.inputValue(), '90');
    await retention.selectOption('30');
    await page.waitForSelector('[data-testid="delete-ask"]');
    assert.equal(await page.textContent('#delete-ask-title'), 'Keep dictations for 30 days?');
    await shoot(page, 'dictation-settings');
    await page.click('[data-testid="delete-ask-confirm"]');
    assert.equal(await retention.inputValue(), '30');
    await page.close();
  });
});

describe('the microphone item with no sound server', { skip }, () => {
  let host;
  before(async () => {
    // A socket in a folder that does not exist: nothing answers there.
    host = await startNativeHost(() => {}, {
      env: { PULSE_SERVER: `unix:${join(tmpdir(), `quorvane-no-pulse-${process.pid}`, 'pa.sock')}` },
    });
  });
  after(() => host && stopNativeHost(host));

  test('is not ticked, and Allow asks again, stays unticked and says no microphone was found', async () => {
    const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
    await page.goto(pageUrl(host, 'main'));
    await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
    await page.click('[data-testid="nav-dictation"]');
    await page.waitForSelector('[data-testid="setup-item"][data-id="mic"][data-done="false"]', { timeout: POLL_TIMEOUT_MS });
    assert.equal((await page.textContent('[data-testid="setup-mic"]')).trim(), 'Allow');
    const asked = page.waitForResponse((r) => r.url().includes('/__invoke/voice_mic_request'));
    await page.click('[data-testid="setup-mic"]');
    assert.deepEqual(await (await asked).json(), { ok: 'not_asked' });
    assert.equal(await page.getAttribute('[data-testid="setup-item"][data-id="mic"]', 'data-done'), 'false');
    // The press is answered: no input device was found.
    await page.waitForSelector('[data-testid="setup-mic-none"]', { timeout: POLL_TIMEOUT_MS });
    assert.equal(await page.textContent('[data-testid="setup-mic-none"]'),
      "No microphone was found. Connect one, or choose it in the system's sound settings, then press Allow again.");
    await page.close();
  });
});
