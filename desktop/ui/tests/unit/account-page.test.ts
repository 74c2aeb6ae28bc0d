// Settings ▸ Account by state, in happy-dom over the in-memory transport:
// sign-in with outside providers cannot complete here, so every state the
// session can be in is a scripted status.
import { mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { AuthStatus } from '../../src/lib/bridge/records';
import type { FakeTransport } from '../../src/lib/bridge/fake';
import { DEFAULT_PLATFORM, type Platform } from '../../src/lib/bridge/transport';
import { auth } from '../../src/lib/stores/auth.svelte';
import AccountPage from '../../src/lib/views/settings/AccountPage.svelte';
import { all, callsOf, deferred, deviceOf, freshAccount, named, q, settle, statusOf } from './account-fixture';

let fake: FakeTransport;
let mounted: Record<string, unknown> | null = null;
beforeEach(() => {
  fake = freshAccount();
  fake.on('auth_devices', () => []);
  fake.on('auth_identities', () => []);
});
afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

async function open(status: AuthStatus, platform: Platform = DEFAULT_PLATFORM): Promise<void> {
  fake.on('auth_status', () => status);
  const target = document.createElement('div');
  document.body.appendChild(target);
  mounted = mount(AccountPage, { target, props: { platform } });
  await settle();
}

const texts = () => document.body.textContent ?? '';
const footers = () => all('panel-footer').map((f) => f.textContent?.trim());
const buttons = () => [...document.querySelectorAll('button')].map((b) => b.textContent?.trim());
const click = async (testid: string) => {
  q(testid)!.click();
  await settle();
};

describe('the Account page by state', () => {
  it.each([
    ['signed out with both providers', statusOf('signedOut'), ['Continue with Google', 'Continue with Apple'], false],
    ['signed out with Google only', statusOf('signedOut', { appleConfigured: false }), ['Continue with Google'], false],
    ['signed out with none', statusOf('signedOut', { googleConfigured: false, appleConfigured: false }), [], true],
  ])('%s', async (_, status, providers, unavailable) => {
    await open(status);
    expect(named('sign-in-title')).toBe('Sign in to Quorvane');
    expect(all('provider-buttons').flatMap((p) => [...p.querySelectorAll('button')].map((b) => b.textContent?.trim()))).toEqual(providers);
    expect(q('sign-in-unavailable') !== null).toBe(unavailable);
    const footer = footers()[0] ?? '';
    if (unavailable) {
      expect(named('sign-in-unavailable')).toBe('Sign-in is not available in this build.');
      // The person is told only that sign-in is not here: no build settings, no footer.
      expect(footer).toBe('');
      expect(texts()).not.toMatch(/QUORVANE_|build is made/);
    } else {
      expect(footer).toContain('Sign-in opens your own browser');
    }
    expect(texts()).toContain('Your notes stay on this computer either way.');
  });

  it('an Apple attempt pending shows the paste panel, its footer changing when the wait ends', async () => {
    const wait = deferred<unknown>();
    fake.on('auth_apple_begin', () => 'https://appleid.example/auth');
    fake.on('auth_apple_wait', () => wait.promise);
    await open(statusOf('signedOut'));
    await click('sign-in-apple');
    expect(q('apple-code')?.getAttribute('placeholder')).toBe('quorvane://auth?code=…');
    expect(texts()).toContain('Sign-in code from your browser');
    expect(buttons()).toEqual(expect.arrayContaining(['Finish', 'Open the sign-in page again', 'Cancel']));
    expect(footers()[1]).toMatch(/^This finishes by itself once you've signed in with Apple\./);
    expect((q('sign-in-google') as HTMLButtonElement).disabled).toBe(true);
    wait.resolve(statusOf('signedOut'));
    await settle();
    expect(footers()[1]).toMatch(/^The browser didn't come back to Quorvane on its own\./);
  });

  it.each([
    ['before arming', false, ['Link to my existing account'], []],
    ['armed after a Google sign-in', true, [], ['Continue with Apple']],
  ])('"needsLink" %s', async (_, armed, linkButton, providers) => {
    await open(statusOf('needsLink', { maskedEmail: 'a***@example.com', linkProvider: 'google', linkArmed: armed }));
    expect(named('link-offer-line')).toBe(
      'a***@example.com already uses this email address. Link this Google sign-in to it, or start a separate account.',
    );
    expect(q('link-existing')?.textContent?.trim() ? [q('link-existing')!.textContent!.trim()] : []).toEqual(linkButton);
    // The provider that produced the offer would only return the same offer.
    expect(all('provider-buttons').flatMap((p) => [...p.querySelectorAll('button')].map((b) => b.textContent?.trim()))).toEqual(providers);
    expect(buttons()).toEqual(expect.arrayContaining(['Create a separate account', 'Cancel']));
  });

  it('"needsLink" armed with the other provider not configured says the accounts cannot be linked here', async () => {
    await open(statusOf('needsLink', { linkProvider: 'google', linkArmed: true, appleConfigured: false }));
    expect(named('link-unconfigured')).toBe("The other provider isn't configured in this build, so the accounts can't be linked from here.");
    expect(named('link-offer-line')).toMatch(/^An existing account already uses/);
  });

  it('"signedIn" with methods and devices', async () => {
    fake.on('auth_identities', () => [
      { id: 'i1', provider: 'google', email: '<b>ada@example.com</b>', linkedAt: '' },
      { id: 'i2', provider: 'fediverse', email: '', linkedAt: '' },
    ]);
    fake.on('auth_devices', () => [
      deviceOf('d1', { current: true, platform: 'macos', label: '' }),
      deviceOf('d2', { platform: 'ios', label: 'Phone' }),
      deviceOf('d3', { platform: 'beos', label: '', lastSeenAt: '2026-03-04T15:00:00.000Z' }),
    ]);
    await open(statusOf('signedIn', { linkNotAttachedProvider: 'apple' }), { ...DEFAULT_PLATFORM, os: 'macos' });
    expect([named('account-email'), named('account-provider')]).toEqual(['ada@example.com', 'Google']);
    expect(named('link-not-attached')).toMatch(/your Apple sign-in couldn't be attached/);
    expect(all('method-name').map((m) => m.textContent)).toEqual(['Google', 'fediverse']);
    // Text from the service is text, never markup.
    expect(q('method-email')?.textContent).toBe('<b>ada@example.com</b>');
    expect(document.querySelector('[data-testid="method-email"] b')).toBeNull();
    expect(all('device-glyph').map((g) => g.dataset.glyph)).toEqual(['laptop', 'phone', 'shield']);
    expect(all('device-name').map((d) => d.textContent)).toEqual(['macos', 'Phone', 'beos']);
    expect(named('device-current')).toBe('This device');
    expect(all('device-row')[2].textContent).toContain('Mar 4, 2026');
    expect(q('devices-none')).toBeNull();
    expect(footers()[0]).toBe('Ask and cloud voice transcription go through your Quorvane account. Details in Privacy.');
  });

  it('"signedIn" alone on the account, on Linux', async () => {
    fake.on('auth_devices', () => [deviceOf('d1', { current: true })]);
    await open(statusOf('signedIn'));
    expect([named('device-current'), named('devices-none')]).toEqual(['This computer', 'No other devices on this account.']);
  });

  it('"sessionUnreadable": its line, Try again and Sign out, no sign-in offered', async () => {
    await open(statusOf('sessionUnreadable'));
    expect(named('unreadable-line')).toBe("Quorvane can't read your sign-in on this device right now. Try again in a moment.");
    expect([named('unreadable-retry'), named('unreadable-sign-out')]).toEqual(['Try again', 'Sign out']);
    expect([q('provider-buttons'), q('sign-in-title')]).toEqual([null, null]);
    // Still unreadable after Try again: the line is the notice, and is not said twice.
    fake.on('auth_retry_session_read', () => statusOf('sessionUnreadable'));
    await click('unreadable-retry');
    expect([auth.notice, q('account-notice')]).toEqual([named('unreadable-line'), null]);
  });
});

describe('leaving from the page', () => {
  beforeEach(() => {
    fake.on('auth_devices', () => [deviceOf('d1', { current: true }), deviceOf('d2')]);
  });

  it('revoking this device from its own row opens the sign-out question, not the revoke', async () => {
    await open(statusOf('signedIn'));
    const rows = all('device-row');
    (rows[0].querySelector('[data-testid="device-sign-out"]') as HTMLElement).click();
    await settle();
    expect(callsOf(fake, 'auth_revoke_device')).toEqual([]);
    expect(q('sign-out-question')?.dataset.step).toBe('plain');
  });

  it('another device is asked about first, then revoked', async () => {
    fake.on('auth_revoke_device', () => true);
    await open(statusOf('signedIn'));
    (all('device-row')[1].querySelector('[data-testid="device-sign-out"]') as HTMLElement).click();
    await settle();
    expect(named('device-ask')).toMatch(/^Device d2 will be signed out the next time it checks in\. Its notes stay on that device\./);
    await click('device-revoke');
    expect(callsOf(fake, 'auth_revoke_device').map((c) => c.args)).toEqual([{ id: 'd2' }]);
  });

  it('with every leaving command unsupported, Sign out asks "Sign out of Quorvane?" and then shows the signed-out page', async () => {
    fake.on('auth_sign_out', () => statusOf('signedOut'));
    await open(statusOf('signedIn'));
    await click('sign-out');
    expect(q('sign-out-question')?.textContent).toContain('Sign out of Quorvane?');
    expect((q('delete-account') as HTMLButtonElement).disabled).toBe(true);
    await click('sign-out-confirm');
    expect([q('account-page')?.dataset.state, named('sign-in-title')]).toEqual(['signedOut', 'Sign in to Quorvane']);
  });

  it('Delete Account without its question confirms without the backup line, and fails with its line', async () => {
    await open(statusOf('signedIn'));
    await click('delete-account');
    const confirm = named('delete-account-confirm') ?? '';
    expect(confirm).toContain('Delete your Quorvane account?');
    expect(confirm).not.toContain('Your synced backup is deleted too');
    await click('delete-account-final');
    expect(named('account-notice')).toMatch(/^Couldn't delete account — /);
    expect(auth.busy).toBeNull();
  });
});
