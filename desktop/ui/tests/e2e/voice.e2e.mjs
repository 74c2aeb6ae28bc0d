// Settings ▸ Voice & AI. Against the real executable's test host with its
// model downloads pointed at the loopback service fake; and against the
// Node fake host for a download's progress, which the real transfer would
// run through too quickly to watch on a loopback connection.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { startFakeHost } from './fake-host.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { SERVICE_FAKE, startServiceFake } from './service-fake.mjs';
import { POLL_TIMEOUT_MS } from './poll.mjs';

const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));
const built = existsSync(EXECUTABLE) && existsSync(SERVICE_FAKE);
const BASE_FILE = 'ggml-base-q5_1.bin';
const BASE_BYTES = 59_707_625;

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

async function openVoicePage(url) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  await page.goto(url);
  await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  await page.click('[data-testid="nav-settings"]');
  await page.click('[data-testid="hub-voice"]');
  await page.waitForSelector('[data-testid="stt-row"]', { timeout: POLL_TIMEOUT_MS });
  return page;
}

const rowText = (page, key, part) => page.textContent(`[data-testid="stt-row"][data-key="${key}"] [data-testid="${part}"]`);

describe('the Voice & AI page against the executable', { skip: !built && 'the executable or the service fake is not built' }, () => {
  let fake;
  let host;
  before(async () => {
    fake = await startServiceFake();
    host = await startNativeHost(() => {}, {
      args: ['--api-base', fake.base],
      env: { QUORVANE_STT_MODEL_BASE: `${fake.base}/ggml/v1` },
    });
  });
  after(() => {
    if (host) stopNativeHost(host);
    fake?.child.kill('SIGTERM');
  });

  const script = (answer) => fetch(`${fake.base}/__fake/downloads/script`, { method: 'POST', body: JSON.stringify(answer) });

  test('a fresh data folder lists the five catalogue models, nothing installed, Automatic checked', async () => {
    const page = await openVoicePage(pageUrl(host, 'main'));
    assert.equal(await page.textContent('[data-testid="settings-title"]'), 'Voice & AI');
    const details = await page.$$eval('[data-testid="stt-detail"]', (els) => els.map((e) => e.textContent));
    assert.deepEqual(details, [
      'All nine languages · 59.7 MB download',
      'All nine languages · 190 MB download',
      'All nine languages · 574 MB download',
      'Every language except Korean, Chinese and Japanese · 669 MB download',
      'English only · 659 MB download',
    ]);
    assert.equal((await page.textContent('[data-testid="stt-storage"]')).trim(), 'No speech model is installed on this computer yet.');
    assert.equal(await page.isChecked('[data-testid="stt-radio-automatic"]'), true);
    assert.equal(await page.$$eval('[data-testid="stt-radio"]', (els) => els.every((e) => e.disabled)), true);
    mkdirSync(OUTPUT, { recursive: true });
    await page.screenshot({ path: join(OUTPUT, 'voice-page.png'), fullPage: true });
    await page.close();
  });

  test('a download the server refuses shows the refusal and offers Download again', async () => {
    await script({ kind: 'status', status: 404 });
    const page = await openVoicePage(pageUrl(host, 'main'));
    await page.click('[data-testid="stt-row"][data-key="whisper-base"] [data-testid="stt-download"]');
    await page.waitForSelector('[data-testid="stt-failure"]', { timeout: POLL_TIMEOUT_MS });
    assert.match(await page.textContent('[data-testid="stt-failure"]'), /http status: 404/);
    await page.waitForSelector('[data-testid="stt-row"][data-key="whisper-base"] [data-testid="stt-download"]');
    assert.equal(await page.textContent('[data-testid="stt-row"][data-key="whisper-base"] [data-testid="stt-download"]'), 'Download');
    assert.equal(await rowText(page, 'whisper-base', 'stt-detail'), 'All nine languages · 59.7 MB download');
    await page.close();
  });

  test('a download answered with the wrong bytes shows the pin mismatch and no Resume', async () => {
    const served = await fetch(`${fake.base}/__fake/downloads/file?name=${BASE_FILE}`, { method: 'POST', body: Buffer.alloc(BASE_BYTES) });
    assert.equal(served.ok, true);
    const page = await openVoicePage(pageUrl(host, 'main'));
    await page.click('[data-testid="stt-row"][data-key="whisper-base"] [data-testid="stt-download"]');
    await page.waitForSelector('[data-testid="stt-failure"]', { timeout: 60000 });
    assert.match(await page.textContent('[data-testid="stt-failure"]'), /does not match the pin/);
    await page.waitForSelector('[data-testid="stt-row"][data-key="whisper-base"] [data-testid="stt-download"]');
    assert.equal(await page.textContent('[data-testid="stt-row"][data-key="whisper-base"] [data-testid="stt-download"]'), 'Download');
    assert.equal(await rowText(page, 'whisper-base', 'stt-detail'), 'All nine languages · 59.7 MB download');
    await page.close();
  });
});

describe('a download’s progress on the Voice & AI page', () => {
  let fake;
  before(async () => (fake = await startFakeHost()));
  after(async () => fake?.close());

  test('the row shows the percentage and a bar, then the installed line and a Remove that asks first', async () => {
    const row = {
      key: 'whisper-small', displayName: 'Whisper small', engine: 'whisper', languages: ['en', 'es', 'pt', 'fr', 'de', 'ru', 'ko', 'zh', 'ja'],
      automaticLanguages: [], autoDetectsLanguage: true, rank: 20, isDefault: false, installed: false, bytes: 0,
      expectedBytes: 190_085_487, downloading: false, receivedBytes: 0, partialBytes: 0, peakBytes: 451_936_256,
      fit: { kind: 'fits' }, offered: true, selectable: false, listensFor: null,
    };
    let installed = false;
    let downloading = false;
    fake.answers.set('stt_models', (args) => ({
      ok: {
        models: [installed ? { ...row, installed: true, bytes: row.expectedBytes, selectable: true } : { ...row, downloading }],
        preferred: args.preferred ?? 'automatic', choice: { kind: 'nothingInstalled', neededFor: null }, heardIn: null,
        deviceLanguage: 'en', availableMemoryBytes: 8e9, installedBytes: installed ? row.expectedBytes : 0,
        defaultModel: 'whisper-base', missingCpuFeatures: [],
      },
    }));
    // The command answers at once here; the listing says the download runs.
    fake.answers.set('stt_model_download', () => ({ ok: null }));
    const page = await openVoicePage(fake.pageUrl('main'));
    downloading = true;
    await page.click('[data-testid="stt-download"]');
    const progress = (received, phase = 'downloading') =>
      fake.emit(null, 'stt:download', { key: row.key, phase, received, total: row.expectedBytes, message: null });
    progress(70_400_000);
    await page.waitForFunction(() => document.querySelector('[data-testid="stt-detail"]')?.textContent?.includes('Downloading 37%'));
    assert.equal(await page.textContent('[data-testid="stt-detail"]'), 'All nine languages · Downloading 37% · 70.4 MB of 190 MB');
    assert.equal(await page.getAttribute('[data-testid="stt-progress"]', 'value'), '37');
    assert.equal(await page.textContent('[data-testid="stt-cancel"]'), 'Cancel');
    progress(row.expectedBytes, 'verifying');
    await page.waitForFunction(() => document.querySelector('[data-testid="stt-detail"]')?.textContent?.includes('Checking the download…'));
    installed = true;
    progress(row.expectedBytes, 'done');
    await page.waitForSelector('[data-testid="stt-remove"]');
    assert.equal(await page.textContent('[data-testid="stt-detail"]'), 'All nine languages · 190 MB · checksum verified');
    assert.equal(await page.$('[data-testid="stt-progress"]'), null);
    assert.equal((await page.textContent('[data-testid="stt-storage"]')).trim(), 'Speech models on this computer · 190 MB');
    await page.click('[data-testid="stt-remove"]');
    const ask = (await page.textContent('[data-testid="stt-remove-ask"]')).replace(/\s+/g, ' ').trim();
    assert.equal(ask, 'Remove Whisper small? Frees 190 MB. You can download it again later. Cancel Remove');
    assert.equal(fake.calls.some((c) => c.name === 'stt_model_remove'), false);
    await page.close();
  });
});
