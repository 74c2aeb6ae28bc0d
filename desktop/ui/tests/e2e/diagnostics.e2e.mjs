// The page's diagnostic records and the diagnostics save, against the real
// executable's test host (skipped when it is not built). The host answers
// every file dialog with a path in its temporary folder.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launch } from './browser.mjs';
import { findFile } from './files.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { POLL_TIMEOUT_MS } from './poll.mjs';

const findLog = (folder) => findFile(folder, 'diagnostic.log');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe('diagnostics in the page', { skip: !existsSync(EXECUTABLE) && 'the executable is not built' }, () => {
  let home;
  let host;
  let browser;
  let page;

  // The log's lines matching `pattern`, once at least `count` are there.
  async function logLines(pattern, count = 1) {
    let lines = [];
    for (let i = 0; i < 600; i++) {
      const log = findLog(join(home, 'state'));
      lines = log ? readFileSync(log, 'utf8').split('\n').filter((l) => pattern.test(l)) : [];
      if (lines.length >= count) break;
      await sleep(50);
    }
    return lines;
  }

  before(async () => {
    home = mkdtempSync(join(tmpdir(), 'quorvane-e2e-'));
    host = await startNativeHost(() => {}, { home, dialog: join(home, 'saved.zip') });
    browser = await launch();
    page = await browser.newPage();
    await page.goto(pageUrl(host, 'main'));
    await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  });
  after(async () => {
    await browser?.close();
    if (host) stopNativeHost(host);
    else if (home) rmSync(home, { recursive: true, force: true });
  });

  test('a repeated TypeError is logged once, by name and place', async () => {
    // A script file of the page's own origin, so the error has a file name.
    await page.route('**/failing.js', (route) => route.fulfill({
      contentType: 'text/javascript',
      body: 'for (let i = 0; i < 5; i++) setTimeout(() => { const none = null; return none.field; }, i * 20);\n',
    }));
    await page.addScriptTag({ url: `${host.base}/failing.js` });
    await sleep(400);
    const lines = await logLines(/ERROR webview\.error .*name=TypeError/);
    assert.equal(lines.length, 1, lines.join('\n'));
    assert.match(lines[0], /ERROR webview\.error run=\S+ window=main name=TypeError at=failing\.js:1:\d+ message=/);
  });

  test('a refused command is logged by its kind with no message', async () => {
    await page.evaluate(() => { void Promise.reject({ kind: 'storage', message: '/home/someone/notes' }); });
    const lines = await logLines(/name=bridge:storage/);
    assert.equal(lines.length, 1);
    assert.match(lines[0], /message=""$/);
    assert.doesNotMatch(lines[0], /someone/);
  });

  test('a page event writes its record', async () => {
    await page.evaluate(() => window.__quorvaneTest.diagEvent('info', 'ui', 'palette_opened', { rows: 9 }));
    const lines = await logLines(/INFO ui\.palette_opened/);
    assert.match(lines[0], /INFO ui\.palette_opened run=\S+ rows=9$/);
  });

  test('the save answers the chosen path and the archive tests whole', async () => {
    const answer = await page.evaluate(() => window.__quorvaneTest.invoke('diag_save'));
    assert.deepEqual(answer, { ok: join(home, 'saved.zip') });
    const lines = await logLines(/INFO diag\.saved/);
    assert.match(lines[0], /files=\d+ crash_reports=0/);
    const unzip = spawnSync('unzip', ['-t', join(home, 'saved.zip')], { encoding: 'utf8' });
    if (unzip.error) return; // unzip is not installed
    assert.equal(unzip.status, 0, unzip.stdout + unzip.stderr);
    assert.doesNotMatch(unzip.stdout + unzip.stderr, /warning/i);
  });
});
