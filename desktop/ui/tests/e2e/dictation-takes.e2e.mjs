// Dictation history made by the real take pipeline: a private PulseAudio
// server whose null sink's monitor is the microphone, espeak-ng speech
// played into it, the stand-in key pressed and released through the test
// host, and the test host's scripted speech answering each take's words.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { POLL_TIMEOUT_MS } from './poll.mjs';

const TOOLS = ['pulseaudio', 'pactl', 'paplay', 'espeak-ng'];
const missing = TOOLS.filter((t) => spawnSync('sh', ['-c', `command -v ${t}`]).status !== 0);
const skip = (!existsSync(EXECUTABLE) && 'the executable is not built') || (missing.length > 0 && `missing ${missing.join(', ')}`);
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));
const SAID = ['buy milk', 'call the bank tomorrow', 'ship the parcel'];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A PulseAudio server of this test's own, in its own folder. */
async function startPulse(folder) {
  const socket = join(folder, 'pa.sock');
  const env = { ...process.env, HOME: folder, XDG_RUNTIME_DIR: folder, PULSE_SERVER: `unix:${socket}` };
  const server = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--disable-shm=yes',
    `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`, '--load=module-null-sink sink_name=qv'],
  { env, stdio: 'ignore' });
  const run = (cmd, args) => spawnSync(cmd, args, { env, stdio: 'ignore', timeout: POLL_TIMEOUT_MS }).status === 0;
  for (let i = 0; i < 200 && !(existsSync(socket) && run('pactl', ['info'])); i++) await sleep(50);
  assert.ok(run('pactl', ['set-default-source', 'qv.monitor']), 'the private server takes its monitor as the microphone');
  const play = (file) => new Promise((done) => spawn('paplay', ['--latency-msec=20', '--device=qv', file], { env, stdio: 'ignore' })
    .on('exit', done));
  return { env, server, play };
}

describe('the Dictation view over real takes', { skip }, () => {
  let browser;
  let folder;
  let pulse;
  let host;
  let main;
  let pill;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'quorvane-takes-'));
    pulse = await startPulse(folder);
    const lines = join(folder, 'speech.txt');
    writeFileSync(lines, `${SAID.join('\n')}\n`);
    for (const [i, words] of SAID.entries()) spawnSync('espeak-ng', ['-w', join(folder, `said-${i}.wav`), words]);
    host = await startNativeHost(() => {}, { args: ['--test-speech', lines], env: { PULSE_SERVER: pulse.env.PULSE_SERVER } });
    browser = await launch();
    main = await browser.newPage({ viewport: { width: 1100, height: 800 } });
    await main.goto(pageUrl(host, 'main'));
    await main.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
    pill = await browser.newPage({ viewport: { width: 400, height: 120 } });
    await pill.goto(pageUrl(host, 'dictation'));
    await pill.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  });
  after(async () => {
    await browser?.close();
    if (host) stopNativeHost(host);
    pulse?.server.kill('SIGTERM');
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  const key = (pressed) => fetch(`${host.base}/__desk/hotkey`, {
    method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${host.token}` },
    body: JSON.stringify({ accelerator: 'Alt+Shift+Space', pressed }),
  });
  const historyCount = () => main.evaluate(async () =>
    (await window.__quorvaneTest.invoke('dictation_history_list', { before: null, limit: 50 })).ok?.length ?? -1);
  const rows = () => main.locator('[data-testid="dictation-row"]');
  const rowWith = (words) => rows().filter({ hasText: new RegExp(words, 'i') });

  test('three spoken takes land newest first, and each row action holds', async () => {
    for (const [i] of SAID.entries()) {
      await key(true);
      await sleep(400);
      await pulse.play(join(folder, `said-${i}.wav`));
      await key(false);
      const until = Date.now() + 30000;
      while ((await historyCount()) < i + 1 && Date.now() < until) await sleep(100);
      assert.equal(await historyCount(), i + 1, `take ${i + 1} is in history`);
    }

    await main.click('[data-testid="nav-dictation"]');
    await main.waitForFunction(() => document.querySelectorAll('[data-testid="dictation-row"]').length === 3);
    const words = await main.locator('[data-testid="dictation-words"]').allTextContents();
    assert.deepEqual(words.map((w) => w.toLowerCase().replace(/[^a-z ]/g, '')), [...SAID].reverse());
    for (const line of await main.locator('[data-testid="dictation-row-line"]').allTextContents())
      assert.match(line, /Inserted|Copied — not inserted/);
    await main.waitForSelector('[data-testid="setup-item"][data-id="try"][data-done="true"]');
    mkdirSync(OUTPUT, { recursive: true });
    await rows().first().scrollIntoViewIfNeeded();
    for (const theme of ['light', 'dark']) {
      await main.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await main.screenshot({ path: join(OUTPUT, `dictation-history-${theme}.png`) });
    }

    await main.fill('[data-testid="dictation-search"]', 'milk');
    await main.waitForFunction(() => document.querySelectorAll('[data-testid="dictation-row"]').length === 1);
    await main.fill('[data-testid="dictation-search"]', '');
    await main.waitForFunction(() => document.querySelectorAll('[data-testid="dictation-row"]').length === 3);

    // Star and unstar stick after a reload.
    await rowWith('milk').locator('[data-testid="dictation-star"]').click();
    await rowWith('parcel').locator('[data-testid="dictation-star"]').click();
    await rowWith('parcel').locator('[data-testid="dictation-star"]').click();
    await main.evaluate(() => window.__quorvaneTest.stores.writes.settled());
    await main.reload();
    await main.waitForSelector('html[data-started="true"]');
    if (!(await main.isVisible('[data-testid="dictation-view"]'))) await main.click('[data-testid="nav-dictation"]');
    await main.waitForFunction(() => document.querySelectorAll('[data-testid="dictation-row"]').length === 3);
    assert.equal(await rowWith('milk').getAttribute('data-starred'), 'true');
    assert.equal(await rowWith('parcel').getAttribute('data-starred'), 'false');

    // Save as note: a note due tomorrow, once.
    const notes = () => main.evaluate(async () =>
      (await window.__quorvaneTest.invoke('entries_count', { filter: { type: 'all' }, sortBy: 'created' })).ok);
    const bank = rowWith('bank');
    await bank.locator('[data-testid="dictation-save-note"]').click();
    await main.waitForSelector('text=Saved as note >> nth=0');
    assert.equal(await bank.locator('[data-testid="dictation-save-note"]').textContent(), 'Saved as note');
    const saved = await notes();
    assert.equal(typeof saved, 'number');
    await bank.locator('[data-testid="dictation-save-note"]').click();
    await sleep(500);
    assert.equal(await notes(), saved);
    await main.click('[data-testid="nav-timeline"]');
    await main.waitForSelector('text=/call the bank/i');
    assert.match(await main.locator('[data-testid="entry-card"]', { hasText: /call the bank/i }).first().textContent(), /Tomorrow/);

    // Delete removes the row at once; Delete All empties the view.
    await main.click('[data-testid="nav-dictation"]');
    await main.waitForFunction(() => document.querySelectorAll('[data-testid="dictation-row"]').length === 3);
    await rowWith('parcel').locator('[data-testid="dictation-delete"]').click();
    assert.equal(await rows().count(), 2);
    await main.click('[data-testid="dictation-delete-all"]');
    assert.equal(await main.textContent('#delete-ask-title'), 'Delete all dictation history?');
    await main.click('[data-testid="delete-ask-confirm"]');
    await main.waitForSelector('text=Nothing dictated yet');
  });
});
