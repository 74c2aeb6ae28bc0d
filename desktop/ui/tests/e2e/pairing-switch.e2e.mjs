// A request on screen that the joining device has moved past, on the real
// executable's test host against the loopback service fake. Two hosts signed
// in as one person: A backs up, B asks to join with a QR code and A's Sync
// page takes that request ("can't scan it"). B then does what A's line tells
// it to and chooses "My devices aren't together": A must show B's digits
// request with no click of its own. Ten rounds, each starting from a fresh QR
// code of B's, which in turn must replace the digits request A showed last.
// How long A took in each round (B's click to the request in A's page, as
// A's page saw it) is written to test-results/ as a figure; the test itself
// waits only for the request to appear.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import {
  EXECUTABLE, keyringAvailable, pageUrl, signInWithApplePaste, startSignedInCapableHost, stopNativeHost,
} from './native.mjs';
import { SERVICE_FAKE, startServiceFake } from './service-fake.mjs';

const WAIT = { timeout: 60000 };
const ROUNDS = 10;
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));
const skip = (!existsSync(EXECUTABLE) && 'the executable is not built') ||
  (!existsSync(SERVICE_FAKE) && 'the service fake is not built') ||
  (!keyringAvailable() && 'no dbus-daemon or gnome-keyring-daemon');

let browser;
let fake;
const hosts = [];

const text = (page, testid) => page.locator(`[data-testid="${testid}"]`).first().innerText();

async function openMain(host) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 1000 } });
  await page.goto(pageUrl(host, 'main'));
  await page.waitForSelector('html[data-started="true"]', WAIT);
  return page;
}

async function openSync(page) {
  await page.evaluate(() => window.__quorvaneTest.stores.ui.showView('settings'));
  await page.evaluate(() => window.__quorvaneTest.stores.ui.openSettings('sync'));
  await page.waitForSelector('[data-testid="sync-page"]', WAIT);
}

/** B's session as A's request names it. */
const requestOnA = (a) => a.evaluate(() => {
  const { pairing } = window.__quorvaneTest.stores;
  return pairing.role === 'authorize' ? { id: pairing.session?.sessionId, mode: pairing.session?.mode } : null;
});
const sessionOfB = (b) => b.evaluate(() => window.__quorvaneTest.stores.pairing.session?.sessionId);

describe('a pairing request the joining device moved past', { skip }, () => {
  before(async () => {
    browser = await launch();
    mkdirSync(OUTPUT, { recursive: true });
    fake = await startServiceFake();
    hosts.push(await startSignedInCapableHost(fake.base), await startSignedInCapableHost(fake.base));
  });
  after(async () => {
    for (const host of hosts) {
      stopNativeHost(host);
      host.keyring.stop();
    }
    fake?.child.kill('SIGTERM');
    await browser?.close();
  });

  test('A, showing B\'s QR request, shows B\'s digits request once B chooses digits, and the next QR over that, ten times', async () => {
    const a = await openMain(hosts[0]);
    await signInWithApplePaste(a, fake.base, WAIT);
    await openSync(a);
    await a.click('[data-testid="sync-switch-panel"] [role="switch"][aria-label="Quorvane sync"]', WAIT);
    await a.click('[data-testid="explainer-continue"]', WAIT);
    await a.click('[data-testid="consent-agree"]', WAIT);
    await a.waitForSelector('[data-testid="recovery-code"]', WAIT);

    const b = await openMain(hosts[1]);
    await signInWithApplePaste(b, fake.base, WAIT);
    await openSync(b);
    await b.click('[data-testid="join-pair"]', WAIT);
    await b.click('[data-testid="explainer-continue"]', WAIT);
    await b.click('[data-testid="consent-agree"]', WAIT);

    const took = [];
    for (let round = 1; round <= ROUNDS; round++) {
      await b.waitForSelector('[data-testid="pair-qr"]', WAIT);
      const qrSession = await sessionOfB(b);
      // A takes the QR request by itself (the first round from nothing, later ones over B's last digits request).
      await a.waitForFunction((id) => {
        const { pairing } = window.__quorvaneTest.stores;
        return pairing.role === 'authorize' && pairing.session?.sessionId === id && pairing.session?.mode === 'qr';
      }, qrSession, WAIT);
      await a.waitForSelector('[data-testid="pair-request-qr"]', WAIT);
      if (round === 1) await a.screenshot({ path: join(OUTPUT, 'pairing-request-qr.png') });

      // A's page notes when the digits request appears: the test's own look at the page comes later.
      await a.evaluate(() => {
        window.__digitsShownAt = undefined;
        const seen = () => document.querySelector('[data-testid="pair-request-title"]');
        const watch = new MutationObserver(() => {
          if (!seen()) return;
          window.__digitsShownAt = Date.now();
          watch.disconnect();
        });
        watch.observe(document.body, { childList: true, subtree: true });
      });
      const chose = Date.now();
      await b.click('[data-testid="pair-join-apart"]');
      await b.waitForSelector('[data-testid="pair-join-sas-wait"]', WAIT);
      const sasSession = await sessionOfB(b);
      await a.waitForSelector('[data-testid="pair-request-title"]', WAIT);
      took.push((await a.evaluate(() => window.__digitsShownAt)) - chose);
      assert.deepEqual(await requestOnA(a), { id: sasSession, mode: 'sas' }, `round ${round}: A shows B's digits request`);
      assert.equal(await a.locator('[data-testid="pair-request-qr"]').count(), 0);
      assert.match(await text(a, 'pair-request-title'), /^Add .+ to your account\?$/);
      if (round === 1) await a.screenshot({ path: join(OUTPUT, 'pairing-request-digits.png') });

      // B starts over with a new QR code; the next round waits for A to follow it.
      await b.click('[data-testid="pair-join-cancel"]');
      await b.click('[data-testid="join-pair"]', WAIT);
    }
    writeFileSync(join(OUTPUT, 'pairing-switch-times.json'), `${JSON.stringify({ roundsMs: took }, null, 1)}\n`);
    console.log(`# B chose digits → A showed the request, ms: ${took.join(' ')}`);
  });
});
