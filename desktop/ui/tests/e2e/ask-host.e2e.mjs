// The Ask view against the real executable's test host and a real notebook,
// for what needs no model: the host's reading of a long question.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { launch } from './browser.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';

const built = existsSync(EXECUTABLE);

describe('the Ask view against the executable', { skip: !built && 'the executable is not built' }, () => {
  let browser;
  let host;
  before(async () => {
    browser = await launch();
    host = await startNativeHost();
  });
  after(async () => {
    await browser?.close();
    if (host) stopNativeHost(host);
  });

  async function openAsk() {
    const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
    await page.goto(pageUrl(host, 'main'));
    await page.waitForSelector('html[data-started="true"]', { timeout: 15000 });
    await page.click('[data-testid="nav-ask"]');
    await page.waitForSelector('[data-testid="ask-hero"]');
    return page;
  }

  test('the length line counts code points from 450, and a long typed command, read whole, shows none', async () => {
    const page = await openAsk();
    const line = () => page.$$eval('[data-testid="question-limit"]', (l) => l.map((x) => x.textContent).join(''));
    const cases = [
      ['é'.repeat(449), ''],
      ['é'.repeat(450), '50 characters left'],
      ['é'.repeat(501), 'Only the first 500 characters of a question are read.'],
    ];
    for (const [draft, expected] of cases) {
      await page.fill('[data-testid="ask-input"]', draft);
      if (expected) await page.waitForSelector('[data-testid="question-limit"]');
      else await page.waitForSelector('[data-testid="question-limit"]', { state: 'detached' });
      assert.equal(await line(), expected);
    }
    // The host reads this as a typed command: the line goes, though it is longer still.
    const command = `remind me to ${'call the plumber about the boiler '.repeat(18)}tomorrow`.slice(0, 600);
    const read = page.waitForResponse((r) => r.url().includes('/__invoke/ask_is_typed_command'));
    await page.fill('[data-testid="ask-input"]', command);
    assert.deepEqual(await (await read).json(), { ok: true });
    await page.waitForSelector('[data-testid="question-limit"]', { state: 'detached' });
    assert.equal(await line(), '');
    await page.close();
  });
});
