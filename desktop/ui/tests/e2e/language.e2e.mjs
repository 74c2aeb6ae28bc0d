import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launch } from './browser.mjs';
import { startFakeHost } from './fake-host.mjs';

let host;
before(async () => {
  host = await startFakeHost();
  host.answers.set('notebook_open_failure', { ok: 'storageFull' });
});
after(() => host?.close());

for (const [lang, line] of [
  ['fr-CA', "Le stockage est plein, libère de l'espace et rouvre Quorvane"],
  ['it-IT', 'Storage is full, free some space and reopen Quorvane'],
]) {
  test(`the storage-full screen speaks the device language (${lang})`, async () => {
    // Headless chromium takes its language list from --accept-lang; --lang alone leaves en-US.
    const browser = await launch([`--lang=${lang}`, `--accept-lang=${lang}`]);
    try {
      const page = await browser.newPage();
      await page.goto(host.pageUrl('main'));
      assert.equal(await page.textContent('[data-testid="unavailable-line"]'), line);
      // Storage full offers no update and no diagnostics: both need space.
      assert.equal(await page.$$eval('[data-testid="notebook-unavailable"] button', (b) => b.length), 0);
    } finally {
      await browser.close();
    }
  });
}
