// Settings ▸ Account. Against the real executable's test host on a fresh
// data folder: the signed-out page of a build without sign-in, and what the
// page forgets when the notebook is wiped. Against the Node fake host for the
// sign-in paths and the leaving questions: outside identity providers cannot
// complete a sign-in here, and the leaving questions belong to services this
// build does not run yet, so their answers are scripted. Screenshots go to
// test-results/.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { startFakeHost } from './fake-host.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { POLL_TIMEOUT_MS, pollUntil } from './poll.mjs';

const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));
const available = existsSync(EXECUTABLE);

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

async function openPage(url) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 860 } });
  await page.goto(url);
  await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  return page;
}

async function openAccount(page) {
  await page.click('[data-testid="nav-settings"]');
  await page.waitForSelector('[data-testid="settings-hub"]');
  await page.click('[data-testid="hub-account"]');
  await page.waitForSelector('[data-testid="account-page"]');
}

const text = (page, testid) => page.textContent(`[data-testid="${testid}"]`);

async function shoot(page, name) {
  mkdirSync(OUTPUT, { recursive: true });
  await page.screenshot({ path: join(OUTPUT, name) });
}

describe('the Account page against the executable', { skip: !available && 'the executable is not built' }, () => {
  let host;
  before(async () => (host = await startNativeHost()));
  after(() => host && stopNativeHost(host));

  test('a build without sign-in values: the hub says "Not signed in" and the page says sign-in is not available', async () => {
    const page = await openPage(pageUrl(host, 'main'));
    await page.click('[data-testid="nav-settings"]');
    await page.waitForFunction(() =>
      document.querySelector('[data-testid="hub-account"] [data-testid="row-subtitle"]')?.textContent === 'Not signed in');
    await page.click('[data-testid="hub-account"]');
    await page.waitForSelector('[data-testid="sign-in-unavailable"]');
    assert.equal(await text(page, 'sign-in-title'), 'Sign in to Quorvane');
    assert.equal(await text(page, 'sign-in-unavailable'), 'Sign-in is not available in this build.');
    assert.equal(await page.locator('[data-testid="provider-buttons"]').count(), 0);
    assert.doesNotMatch(await page.textContent('[data-testid="signed-out"]'), /QUORVANE_|build is made/);
    await shoot(page, 'account-signed-out.png');
    await page.close();
  });

  test('after "data_wipe" the page hears the emptying, clears what held the notes and says so; a reload reads nothing owed', async () => {
    const page = await openPage(pageUrl(host, 'main'));
    await openAccount(page);
    const owedAtStart = await page.evaluate(() => window.__quorvaneTest.invoke('leaving_page_owed'));
    assert.deepEqual(owedAtStart, { ok: null });
    await page.evaluate(() => {
      window.__quorvaneTest.stores.drafts.recordDraft('N1', 'an unsaved edit', '2026-01-01T00:00:00.000Z');
      localStorage.setItem('quorvane.captureWords.v1', JSON.stringify({ main: 'half a thought' }));
    });
    const wiped = await page.evaluate(() => window.__quorvaneTest.invoke('data_wipe'));
    assert.deepEqual(wiped, { ok: null });
    // Heard "notebook:emptied", read "wiped", cleared, then said it cleared.
    await page.waitForFunction(() =>
      localStorage.getItem('quorvane.unsavedDrafts.v1') === null && localStorage.getItem('quorvane.captureWords.v1') === null,
    null, { timeout: POLL_TIMEOUT_MS });
    await pollUntil(page, () => window.__quorvaneTest.invoke('leaving_page_owed'), null,
      { until: (a) => a.ok === null, what: 'what the leaving page is owed' });
    await page.reload();
    await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
    assert.deepEqual(await page.evaluate(() => window.__quorvaneTest.invoke('leaving_page_owed')), { ok: null });
    await page.close();
  });
});

function status(state, more = {}) {
  const signedIn = state === 'signedIn';
  return {
    state, userId: signedIn ? 'user-1' : null, email: signedIn ? 'ada@example.com' : null, provider: signedIn ? 'google' : null,
    maskedEmail: null, linkProvider: null, linkArmed: false, linkNotAttachedProvider: null,
    googleConfigured: true, appleConfigured: true, devicePubkeyHex: null, supported: true,
    accountDigest: signedIn ? 'digest-1' : null, lastAccountDigest: null, ...more,
  };
}

const THIS_DEVICE = {
  id: 'd1', label: 'Desk', platform: 'linux', client: 'desktop',
  createdAt: '2026-01-02T10:00:00.000Z', lastSeenAt: '2026-03-04T10:00:00.000Z', current: true,
};

describe('the Account page against scripted sign-in answers', () => {
  let fake;
  before(async () => (fake = await startFakeHost()));
  after(() => fake?.close());

  /** A session state the next reads answer with. */
  function session(initial) {
    let now = initial;
    fake.answers.clear();
    fake.answers.set('auth_status', () => ({ ok: now }));
    fake.answers.set('auth_devices', () => ({ ok: now.state === 'signedIn' ? [THIS_DEVICE] : [] }));
    fake.answers.set('auth_identities', () => ({
      ok: now.state === 'signedIn' ? [{ id: 'i1', provider: 'google', email: 'ada@example.com', linkedAt: '2026-01-01T00:00:00.000Z' }] : [],
    }));
    return { become: (next) => (now = next) };
  }

  test('a Google sign-in shows "Signed in" with the address and the provider', async () => {
    const s = session(status('signedOut'));
    fake.answers.set('auth_sign_in_google', () => ({ ok: s.become(status('signedIn')) }));
    const page = await openPage(fake.pageUrl('main'));
    await openAccount(page);
    await page.click('[data-testid="sign-in-google"]');
    await page.waitForSelector('[data-testid="signed-in"]');
    assert.equal(await text(page, 'account-email'), 'ada@example.com');
    assert.equal(await text(page, 'account-provider'), 'Google');
    await page.waitForSelector('[data-testid="device-row"]');
    await shoot(page, 'account-signed-in.png');
    await page.close();
  });

  test('the link offer and its three buttons', async () => {
    const offer = status('needsLink', { maskedEmail: 'a***@example.com', linkProvider: 'google' });
    const s = session(status('signedOut'));
    fake.answers.set('auth_sign_in_google', () => ({ ok: s.become(offer) }));
    const page = await openPage(fake.pageUrl('main'));
    await openAccount(page);
    await page.click('[data-testid="sign-in-google"]');
    await page.waitForSelector('[data-testid="link-offer"]');
    assert.equal(await text(page, 'link-offer-line'),
      'a***@example.com already uses this email address. Link this Google sign-in to it, or start a separate account.');
    const labels = await page.locator('[data-testid="link-offer"] button').allTextContents();
    assert.deepEqual(labels.map((l) => l.trim()), ['Link to my existing account', 'Create a separate account', 'Cancel']);
    await shoot(page, 'account-link-offer.png');
    await page.close();
  });

  test('a pasted Apple link signs in, trimmed', async () => {
    const s = session(status('signedOut'));
    let releaseWait;
    fake.answers.set('auth_apple_begin', () => ({ ok: 'https://appleid.example/auth' }));
    // The loopback return never comes: the paste finishes the sign-in.
    fake.answers.set('auth_apple_wait', () => new Promise((r) => (releaseWait = r)));
    fake.answers.set('auth_apple_complete', (args) =>
      args.code === 'quorvane://auth?code=abc'
        ? { ok: s.become(status('signedIn', { provider: 'apple', email: 'ada@privaterelay.example' })) }
        : { error: { kind: 'auth', message: `unexpected code ${JSON.stringify(args.code)}` } });
    const page = await openPage(fake.pageUrl('main'));
    await openAccount(page);
    await page.click('[data-testid="sign-in-apple"]');
    await page.waitForSelector('[data-testid="apple-code-panel"]');
    await shoot(page, 'account-apple-paste.png');
    await page.fill('[data-testid="apple-code"]', '  quorvane://auth?code=abc  ');
    await page.press('[data-testid="apple-code"]', 'Enter');
    await page.waitForSelector('[data-testid="signed-in"]');
    assert.equal(await text(page, 'account-provider'), 'Apple');
    releaseWait?.({ ok: status('signedOut') });
    await page.close();
  });

  test('Sign out with its plain confirm returns to the signed-out page', async () => {
    const s = session(status('signedIn'));
    fake.answers.set('sign_out_question', { error: { kind: 'unsupported', message: 'no command named sign_out_question' } });
    fake.answers.set('auth_sign_out', () => ({ ok: s.become(status('signedOut')) }));
    const page = await openPage(fake.pageUrl('main'));
    await openAccount(page);
    await page.click('[data-testid="sign-out"]');
    await page.waitForSelector('[data-testid="sign-out-question"][data-step="plain"]');
    assert.match(await text(page, 'sign-out-question'), /Sign out of Quorvane\?/);
    await page.click('[data-testid="sign-out-confirm"]');
    await page.waitForSelector('[data-testid="account-page"][data-state="signedOut"]');
    assert.equal(await text(page, 'sign-in-title'), 'Sign in to Quorvane');
    await page.close();
  });

  test('"Remove notes and sign out" walks both confirmations and says the notes were removed', async () => {
    const s = session(status('signedIn'));
    fake.answers.set('sign_out_question', {
      ok: { asks: 'thisAccount', offersRemove: true, backsUpToThisAccount: true, unbackedChanges: 1, lastBackedUpMs: null,
        provider: 'google', maskedEmail: 'a***@example.com', sessionEpoch: 4 },
    });
    fake.answers.set('sync_devices', { ok: { devices: [{ id: 'd1', label: 'Desk', cursor: 0, lastSeenMs: 0, thisDevice: true }] } });
    fake.answers.set('sign_out_remove', () => {
      s.become(status('signedOut'));
      return { ok: { outcome: 'removed', entries: 3, categories: 1, signedOut: true } };
    });
    const page = await openPage(fake.pageUrl('main'));
    await openAccount(page);
    await page.click('[data-testid="sign-out"]');
    await page.waitForSelector('[data-testid="sign-out-question"][data-step="question"]');
    assert.match(await text(page, 'sign-out-question'), /1 change on this device hasn't been backed up yet\./);
    await page.click('[data-testid="sign-out-remove"]');
    await page.waitForSelector('[data-testid="sign-out-question"][data-step="confirmOne"]');
    const first = await text(page, 'sign-out-question');
    assert.match(first, /Remove the notes from this device\?/);
    assert.match(first, /1 change was never backed up and will be lost for good\./);
    assert.match(first, /This is the only device connected to your backup\./);
    await shoot(page, 'account-remove-notes.png');
    await page.click('[data-testid="sign-out-continue"]');
    await page.waitForSelector('[data-testid="sign-out-question"][data-step="confirmTwo"]');
    assert.match(await text(page, 'sign-out-question'), /Remove everything from this device\? This can't be undone\./);
    await page.click('[data-testid="sign-out-remove-final"]');
    await page.waitForSelector('[data-testid="account-page"][data-state="signedOut"]');
    await page.waitForSelector('[data-testid="toast"]:has-text("The notes were removed from this device.")');
    const removal = fake.calls.find((c) => c.name === 'sign_out_remove');
    assert.deepEqual(removal.args, { sessionEpoch: 4, shownChanges: 1 });
    await page.close();
  });
});
