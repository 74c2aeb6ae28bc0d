// Two test hosts signed in as one person against the loopback service fake,
// for the pairing tests: A backs up, B asks to join it by a QR code.
import { launch } from './browser.mjs';
import { pageUrl, signInWithApplePaste, startSignedInCapableHost, stopNativeHost } from './native.mjs';
import { startServiceFake } from './service-fake.mjs';

export const WAIT = { timeout: 60000 };

/** The browser, the service fake and two signed-in-capable hosts; `stop()` ends them all. */
export async function startTwoDevices() {
  const browser = await launch();
  const fake = await startServiceFake();
  const hosts = [await startSignedInCapableHost(fake.base), await startSignedInCapableHost(fake.base)];
  return {
    browser, fake, hosts,
    async stop() {
      for (const host of hosts) {
        stopNativeHost(host);
        host.keyring.stop();
      }
      fake.child.kill('SIGTERM');
      await browser.close();
    },
  };
}

export async function openMain(browser, host) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 1000 } });
  await page.goto(pageUrl(host, 'main'));
  await page.waitForSelector('html[data-started="true"]', WAIT);
  return page;
}

export async function openSync(page) {
  await page.evaluate(() => window.__quorvaneTest.stores.ui.showView('settings'));
  await page.evaluate(() => window.__quorvaneTest.stores.ui.openSettings('sync'));
  await page.waitForSelector('[data-testid="sync-page"]', WAIT);
}

/** A signs in and turns sync on: its recovery code is on screen. */
export async function backUp(a, apiBase) {
  await signInWithApplePaste(a, apiBase, WAIT);
  await openSync(a);
  await a.click('[data-testid="sync-switch-panel"] [role="switch"][aria-label="Quorvane sync"]', WAIT);
  await a.click('[data-testid="explainer-continue"]', WAIT);
  await a.click('[data-testid="consent-agree"]', WAIT);
  await a.waitForSelector('[data-testid="recovery-code"]', WAIT);
}

/** B signs in, agrees to what sync sends and shows a QR code to join with. */
export async function askToJoin(b, apiBase) {
  await signInWithApplePaste(b, apiBase, WAIT);
  await openSync(b);
  await b.click('[data-testid="join-pair"]', WAIT);
  await b.click('[data-testid="explainer-continue"]', WAIT);
  await b.click('[data-testid="consent-agree"]', WAIT);
  await b.waitForSelector('[data-testid="pair-qr"]', WAIT);
}

export const sessionOf = (page) => page.evaluate(() => window.__quorvaneTest.stores.pairing.session?.sessionId);
