// A pairing the joining device cancels, on the real executable's test host
// against the loopback service fake. Two hosts signed in as one person: A
// backs up, B asks to join by digits. A request B cancels before A answered
// it leaves A's screen; then, ten times: A answers B's request (the digits
// show on both and B says they match), B cancels, A's screen lets the
// pairing go with no line
// about an expired code, B asks again and A shows the new request with no
// click of its own. How long A took each time (B's click to A's screen, as
// A's page saw it) is written to test-results/ as a figure; the test itself
// waits only for the screen to change.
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

const ownerCheck = (page, answer) =>
  page.evaluate((a) => fetch('/__desk/owner-check', { method: 'POST', body: JSON.stringify({ answer: a }) }), answer);
const requestOnA = (a) => a.evaluate(() => {
  const { pairing } = window.__quorvaneTest.stores;
  return pairing.role === 'authorize' ? pairing.session?.sessionId ?? null : null;
});

/**
 * A's page notes the moment the element of `selector` is first `present`
 * (or first gone), by its own clock: the test's own look comes later.
 */
function watchA(a, selector, present) {
  return a.evaluate(([sel, want]) => {
    window.__seenAt = undefined;
    const holds = () => (document.querySelector(sel) !== null) === want;
    if (holds()) {
      window.__seenAt = Date.now();
      return;
    }
    const watch = new MutationObserver(() => {
      if (!holds()) return;
      window.__seenAt = Date.now();
      watch.disconnect();
    });
    watch.observe(document.body, { childList: true, subtree: true });
  }, [selector, present]);
}
const seenAt = (a) => a.waitForFunction(() => window.__seenAt, null, WAIT).then((h) => h.jsonValue());

const PAIRING_PANEL = '[data-testid="pair-request"], [data-testid="pair-answer"]';
const A_REQUEST = '[data-testid="pair-request-qr"], [data-testid="pair-request-title"]';

describe('a pairing the joining device cancels', { skip }, () => {
  before(async () => {
    mkdirSync(OUTPUT, { recursive: true });
    two = await startTwoDevices();
  });
  after(async () => two?.stop());

  test('B cancels: A lets the request go within a look, and shows B\'s next request with no click, ten times', async () => {
    const a = await openMain(two.browser, two.hosts[0]);
    await backUp(a, two.fake.base);
    await ownerCheck(a, 'confirmed');
    const b = await openMain(two.browser, two.hosts[1]);
    await askToJoin(b, two.fake.base);

    /** B moves to digits and A shows that request; answers B's session. */
    const toDigits = async () => {
      await b.click('[data-testid="pair-join-apart"]');
      await b.waitForSelector('[data-testid="pair-join-sas-wait"]', WAIT);
      const id = await sessionOf(b);
      await a.waitForFunction((s) => window.__quorvaneTest.stores.pairing.session?.sessionId === s, id, WAIT);
      await a.waitForSelector('[data-testid="pair-request-title"]', WAIT);
      return id;
    };
    /** B cancels its code and starts a new one; answers how long A took to show it. */
    const askAgain = async () => {
      await watchA(a, A_REQUEST, true);
      const asked = Date.now();
      await b.click('[data-testid="join-pair"]', WAIT);
      await b.waitForSelector('[data-testid="pair-qr"]', WAIT);
      const id = await sessionOf(b);
      const shown = await seenAt(a);
      assert.equal(await requestOnA(a), id, 'A shows B\'s new request');
      return shown - asked;
    };

    // Cancelled before A answered: the request leaves A's screen.
    await toDigits();
    await watchA(a, PAIRING_PANEL, false);
    const unanswered = Date.now();
    await b.click('[data-testid="pair-join-cancel"]');
    const leftUnanswered = (await seenAt(a)) - unanswered;
    assert.equal(await a.locator('[data-testid="pair-failure"]').count(), 0);
    await askAgain();

    const left = [];
    const shown = [];
    for (let round = 1; round <= ROUNDS; round++) {
      await toDigits();
      await a.click('[data-testid="pair-request-continue"]');
      await a.waitForSelector('[data-testid="pair-digits"]', WAIT);
      await b.waitForSelector('[data-testid="pair-digits"]', WAIT);
      // B says the digits match, then thinks better of it: A waits on its Add.
      await b.click('[data-testid="pair-match"]');
      await b.waitForSelector('[data-testid="pair-join-waiting"]', WAIT);
      await a.waitForSelector('[data-testid="pair-add"]:not([disabled])', WAIT);
      if (round === 1) await a.screenshot({ path: join(OUTPUT, 'pairing-cancel-answering.png') });

      await watchA(a, PAIRING_PANEL, false);
      const cancelled = Date.now();
      await b.click('[data-testid="pair-join-cancel"]');
      left.push((await seenAt(a)) - cancelled);
      // The request was cancelled, not expired: A says nothing of a code, and blocks nothing.
      assert.equal(await a.locator('[data-testid="pair-failure"]').count(), 0, `round ${round}: no failure line on A`);
      assert.doesNotMatch(await a.textContent('[data-testid="sync-page"]'), /expired/);
      if (round === 1) await a.screenshot({ path: join(OUTPUT, 'pairing-cancel-let-go.png') });

      shown.push(await askAgain());
      if (round === 1) await a.screenshot({ path: join(OUTPUT, 'pairing-cancel-next-request.png') });
    }
    const figures = { unansweredLeftMs: leftUnanswered, answeringLeftMs: left, nextRequestShownMs: shown };
    writeFileSync(join(OUTPUT, 'pairing-cancel-times.json'), `${JSON.stringify(figures, null, 1)}\n`);
    console.log(`# unanswered request left A, ms: ${leftUnanswered}`);
    console.log(`# B cancelled → A let go, ms: ${left.join(' ')}`);
    console.log(`# B asked again → A showed the request, ms: ${shown.join(' ')}`);
  });
});
