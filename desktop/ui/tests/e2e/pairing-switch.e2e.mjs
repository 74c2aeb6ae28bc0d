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
import { EXECUTABLE, keyringAvailable } from './native.mjs';
import { SERVICE_FAKE } from './service-fake.mjs';
import { WAIT, askToJoin, backUp, openMain, sessionOf, startTwoDevices } from './two-devices.mjs';
const ROUNDS = 10;
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));
const skip = (!existsSync(EXECUTABLE) && 'the executable is not built') ||
  (!existsSync(SERVICE_FAKE) && 'the service fake is not built') ||
  (!keyringAvailable() && 'no dbus-daemon or gnome-keyring-daemon');

let two;

const text = (page, testid) => page.locator(`[data-testid="${testid}"]`).first().innerText();

/** B's session as A's request names it. */
const requestOnA = (a) => a.evaluate(() => {
  const { pairing } = window.__quorvaneTest.stores;
  return pairing.role === 'authorize' ? { id: pairing.session?.sessionId, mode: pairing.session?.mode } : null;
});

describe('a pairing request the joining device moved past', { skip }, () => {
  before(async () => {
    mkdirSync(OUTPUT, { recursive: true });
    two = await startTwoDevices();
  });
  after(async () => two?.stop());

  test('A, showing B\'s QR request, shows B\'s digits request once B chooses digits, and the next QR over that, ten times', async () => {
    const a = await openMain(two.browser, two.hosts[0]);
    await backUp(a, two.fake.base);
    const b = await openMain(two.browser, two.hosts[1]);
    await askToJoin(b, two.fake.base);

    const took = [];
    for (let round = 1; round <= ROUNDS; round++) {
      await b.waitForSelector('[data-testid="pair-qr"]', WAIT);
      const qrSession = await sessionOf(b);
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
      const sasSession = await sessionOf(b);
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
