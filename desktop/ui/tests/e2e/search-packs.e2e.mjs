// Settings ▸ Voice & AI ▸ Ask & search. Against the real executable's test
// host with the search-pack downloads pointed at the loopback service fake
// (no test reaches an outside address); and against the Node fake host for
// a whole pack download, whose three files of almost a gigabyte the
// loopback fake cannot serve here.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { startFakeHost } from './fake-host.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { eventually, POLL_TIMEOUT_MS } from './poll.mjs';
import { SERVICE_FAKE, startServiceFake } from './service-fake.mjs';

const built = existsSync(EXECUTABLE) && existsSync(SERVICE_FAKE);
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));
const FILES = ['multilingual-e5-small.onnx', 'tokenizer.json', 'mmarco-mMiniLMv2-L12.onnx'];
const SIZES = [470_155_058, 17_082_730, 470_709_997];

let browser;
before(async () => {
  browser = await launch();
  mkdirSync(OUTPUT, { recursive: true });
});
after(async () => browser?.close());

async function openPanel(url) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 1400 } });
  await page.goto(url);
  await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  await page.click('[data-testid="nav-settings"]');
  await page.click('[data-testid="hub-voice"]');
  await page.waitForSelector('[data-testid="pack-row"][data-pack="multilingual"]', { timeout: POLL_TIMEOUT_MS });
  return page;
}
const detail = (page, pack) => page.textContent(`[data-testid="pack-row"][data-pack="${pack}"] [data-testid="pack-detail"]`);

describe('the search packs against the executable', { skip: !built && 'the executable or the service fake is not built' }, () => {
  let fake;
  let host;
  before(async () => {
    fake = await startServiceFake();
    host = await startNativeHost(() => {}, { env: { QUORVANE_ML_MODEL_BASE: `${fake.base}/multilingual/v1` } });
  });
  after(() => {
    if (host) stopNativeHost(host);
    fake?.child.kill('SIGTERM');
  });

  test('both rows come from the native answers: English is not installed in this copy, All languages is a download', async () => {
    const page = await openPanel(pageUrl(host, 'main'));
    // This copy ships without the English files: a pack not installed, with nothing to reinstall.
    assert.equal(await detail(page, 'english'), 'English only, no reranking · not installed in this copy');
    // …and its name does not say it is built in.
    assert.equal(await page.textContent('[data-testid="pack-row"][data-pack="english"] [data-testid="pack-name"]'), 'English');
    const panel = (await page.textContent('[data-testid="ask-models-panel"]')).replace(/\s+/g, ' ');
    assert.doesNotMatch(panel, /Reinstall|not usable|built in and works straight away/);
    assert.match(panel, /English is not installed in this copy; All languages is a large download/);
    assert.equal(await page.locator('[data-testid="pack-row"][data-pack="multilingual"] [data-testid="pack-download"]').count(), 1);
    await page.locator('[data-testid="ask-models-panel"]').screenshot({ path: join(OUTPUT, 'search-packs-english-not-installed.png') });
    assert.equal(await detail(page, 'multilingual'), 'Nine languages · 958 MB download');
    assert.equal(await page.isDisabled('[data-testid="pack-row"][data-pack="multilingual"] [data-testid="pack-radio"]'), true);
    assert.equal(await page.isChecked('[data-testid="pack-row"][data-pack="english"] [data-testid="pack-radio"]'), true);
    await page.close();
  });

  test('a download the server refuses stops after the first file with its line, the pack not installed', async () => {
    // The fake serves no pack file: every request is a 404.
    const page = await openPanel(pageUrl(host, 'main'));
    await page.click('[data-testid="pack-download"]');
    await page.waitForSelector('[data-testid="pack-failure"]', { timeout: POLL_TIMEOUT_MS });
    // The page's words, never the native line with the file's address.
    assert.equal(await page.textContent('[data-testid="pack-failure"]'), "That didn't work. Try again.");
    const requests = await (await fetch(`${fake.base}/__fake/downloads/requests`)).json();
    assert.deepEqual(requests.map((r) => r.path), ['/multilingual/v1/multilingual-e5-small.onnx']);
    await page.waitForSelector('[data-testid="pack-download"]');
    assert.equal(await detail(page, 'multilingual'), 'Nine languages · 958 MB download');
    await page.close();
  });
});

describe('a pack download with no server to reach', { skip: !existsSync(EXECUTABLE) && 'the executable is not built' }, () => {
  let host;
  before(async () => {
    // A port that was just closed: the connection is refused.
    const server = createServer();
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { port } = server.address();
    await new Promise((resolve) => server.close(resolve));
    host = await startNativeHost(() => {}, { env: { QUORVANE_ML_MODEL_BASE: `http://127.0.0.1:${port}/multilingual/v1` } });
  });
  after(() => host && stopNativeHost(host));

  test('says the download stopped, in the page\'s words', async () => {
    const page = await openPanel(pageUrl(host, 'main'));
    await page.click('[data-testid="pack-download"]');
    await page.waitForSelector('[data-testid="pack-failure"]', { timeout: POLL_TIMEOUT_MS });
    assert.equal(await page.textContent('[data-testid="pack-failure"]'), 'Download stopped. Check your connection and try again.');
    await page.waitForSelector('[data-testid="pack-download"]');
    await page.close();
  });
});

describe('a whole pack download on the Voice & AI page', () => {
  let fake;
  before(async () => (fake = await startFakeHost()));
  after(async () => fake?.close());

  test('three files one after another, the pack selected, the notes re-read, then Remove back to English', async () => {
    const installed = new Set();
    let active = 'english';
    let chosen = null;
    const english = {
      pack: 'english', bundled: true, installed: true, reranks: false, embedderVersion: 'minilm-l6-v2-1',
      downloads: [], packBytes: 0, downloadBytes: 0, problem: null,
    };
    const packs = () => {
      const missing = FILES.filter((f) => !installed.has(f));
      return {
        active, chosen,
        packs: [{ ...english, active: active === 'english' }, {
          pack: 'multilingual', bundled: false, installed: missing.length === 0, active: active === 'multilingual',
          reranks: installed.has(FILES[2]), embedderVersion: 'e5-small-multi-1', downloads: missing, packBytes: 957_947_785,
          downloadBytes: missing.reduce((n, f) => n + SIZES[FILES.indexOf(f)], 0),
          problem: missing.length ? 'Download it before switching — Ask cannot run a pack that is not here.' : null,
        }],
        reembed: { running: false, done: 0, total: 0 },
      };
    };
    const files = () => FILES.map((key, i) => ({
      key, path: `/m/${key}`, required: i < 2, installed: installed.has(key), bytes: installed.has(key) ? SIZES[i] : 0,
      expectedBytes: SIZES[i], expectedSha: 'x', sha256: null, verified: installed.has(key), downloading: false, receivedBytes: 0,
    }));
    fake.answers.set('ask_pack_status', () => ({ ok: packs() }));
    fake.answers.set('ask_model_status', () => ({ ok: files() }));
    const waiting = [];
    // Each download answers when the test lets it finish.
    fake.answers.set('ask_model_download', (args) => new Promise((resolve) => waiting.push({ key: args.key, resolve })));
    fake.answers.set('ask_set_pack', (args) => {
      active = args.pack;
      chosen = args.pack;
      return { ok: packs() };
    });
    fake.answers.set('ask_model_remove', (args) => {
      const had = installed.delete(args.key);
      return { ok: had };
    });

    const page = await openPanel(fake.pageUrl('main'));
    await page.click('[data-testid="pack-download"]');
    for (const [i, key] of FILES.entries()) {
      await eventually(() => waiting.length > 0, { what: `the download of ${key}` });
      const call = waiting.shift();
      assert.equal(call.key, key);
      fake.emit(null, 'ml:download', { key, phase: 'downloading', received: Math.ceil(SIZES[i] / 4), total: SIZES[i], message: null });
      await page.waitForFunction(() => document.querySelector('[data-pack="multilingual"] [data-testid="pack-detail"]')?.textContent?.startsWith('Downloading 25%'));
      assert.match(await detail(page, 'multilingual'), /^Downloading 25% · /);
      installed.add(key);
      fake.emit(null, 'ml:download', { key, phase: 'done', received: SIZES[i], total: SIZES[i], message: null });
      call.resolve({ ok: true });
    }
    await page.waitForFunction(() => document.querySelector('[data-pack="multilingual"] [data-testid="pack-radio"]')?.checked === true);
    assert.ok(fake.calls.some((c) => c.name === 'ask_set_pack' && c.args.pack === 'multilingual'));
    assert.equal(await detail(page, 'multilingual'), 'Nine languages · installed, with reranking');

    fake.emit(null, 'ask:reembed', { pack: 'multilingual', running: true, done: 40, total: 100 });
    await page.waitForSelector('[data-testid="pack-reembed"]');
    assert.equal((await page.textContent('[data-testid="pack-reembed"] span')).trim(),
      'Preparing search… 40% — Ask still answers while this finishes.');
    fake.emit(null, 'ask:reembed', { pack: 'multilingual', running: false, done: 100, total: 100 });
    await page.waitForSelector('[data-testid="pack-reembed"]', { state: 'detached' });

    await page.click('[data-testid="pack-remove"]');
    assert.equal((await page.textContent('[data-testid="pack-remove-ask"] .title')).trim(), 'Remove the all-languages pack?');
    assert.match(await page.textContent('[data-testid="pack-remove-message"]'), /^Frees about 958 MB\. Search and Ask go back/);
    await page.click('[data-testid="pack-remove-confirm"]');
    await page.waitForFunction(() => document.querySelector('[data-pack="english"] [data-testid="pack-radio"]')?.checked === true);
    await page.waitForFunction(() => document.querySelector('[data-pack="multilingual"] [data-testid="pack-detail"]')?.textContent === 'Nine languages · 958 MB download');
    const order = fake.calls.filter((c) => c.name === 'ask_set_pack' || c.name === 'ask_model_remove').map((c) => `${c.name} ${c.args.pack ?? c.args.key}`);
    assert.deepEqual(order.slice(-4), ['ask_set_pack english', ...FILES.map((f) => `ask_model_remove ${f}`)]);
    await page.close();
  });
});
