// The session store and its lines over the in-memory transport: sign-in with
// outside providers cannot complete here, so the native answers are scripted.
import { beforeEach, describe, expect, it } from 'vitest';
import type { FakeTransport } from '../../src/lib/bridge/fake';
import { linkNotAttachedLine, messageOfFailure, messageOr } from '../../src/lib/sessionCopy';
import { auth } from '../../src/lib/stores/auth.svelte';
import { CAPTURE_WORDS_KEY, captureWords, keepCaptureWords } from '../../src/lib/stores/captureDraft';
import { installAccountHooks } from '../../src/lib/stores/accountHooks';
import { signInMethods } from '../../src/lib/stores/signInMethods.svelte';
import { prefs } from '../../src/lib/stores/settings.svelte';
import { callsOf, deferred, deviceOf, freshAccount, settle, statusOf } from './account-fixture';

let fake: FakeTransport;
beforeEach(() => {
  fake = freshAccount();
});

async function signedInWithDevices(): Promise<void> {
  fake.on('auth_status', () => statusOf('signedIn'));
  fake.on('auth_devices', () => [deviceOf('d1', { current: true }), deviceOf('d2')]);
  await auth.refresh();
  await auth.loadDevices();
}

describe('the session store', () => {
  it.each([
    ['Cancel pressed while the browser is out', true, null],
    ['the browser failing on its own', false, 'sign-in cancelled'],
  ])('a Google sign-in that then rejects: %s', async (_, cancel, notice) => {
    const wait = deferred<unknown>();
    fake.on('auth_sign_in_google', () => wait.promise);
    fake.on('auth_cancel_sign_in', () => null);
    const running = auth.signInGoogle();
    expect([auth.busy, auth.flowActive]).toEqual(['google', true]);
    if (cancel) await auth.cancel();
    wait.reject({ kind: 'auth', message: 'sign-in cancelled' });
    await running;
    expect([auth.notice, auth.busy]).toEqual([notice, null]);
  });

  it('a Google sign-in without an answer reads the status; one with an answer is adopted', async () => {
    fake.on('auth_sign_in_google', () => null);
    fake.on('auth_status', () => statusOf('signedIn', { email: 'read@example.com' }));
    await auth.signInGoogle();
    expect(auth.status?.email).toBe('read@example.com');
    fake.on('auth_sign_in_google', () => statusOf('signedIn', { email: 'answered@example.com' }));
    await auth.signInGoogle();
    expect(auth.status?.email).toBe('answered@example.com');
  });

  it('a read started before an action never overwrites the action\'s answer', async () => {
    const read = deferred<unknown>();
    fake.on('auth_status', () => read.promise);
    fake.on('auth_sign_in_google', () => statusOf('signedIn'));
    const reading = auth.refresh();
    await auth.signInGoogle();
    read.resolve(statusOf('signedOut'));
    await reading;
    expect(auth.state).toBe('signedIn');
  });

  it('of two reads only the newer is adopted, and whoever waits on the older waits for it', async () => {
    const older = deferred<unknown>();
    const newer = deferred<unknown>();
    const answers = [older, newer];
    fake.on('auth_status', () => answers.shift()!.promise);
    let olderDone = false;
    const first = auth.refresh().then(() => (olderDone = true));
    const second = auth.refresh();
    older.resolve(statusOf('signedIn', { email: 'old@example.com' }));
    await settle();
    expect([olderDone, auth.status]).toEqual([false, null]);
    newer.resolve(statusOf('signedIn', { email: 'new@example.com' }));
    await Promise.all([first, second]);
    expect(auth.status?.email).toBe('new@example.com');
  });

  it('an equal status keeps the old object, so views that follow it do not re-run', async () => {
    fake.on('auth_status', () => statusOf('signedIn'));
    await auth.refresh();
    const before = auth.status;
    await auth.refresh();
    expect(auth.status).toBe(before);
  });

  it('a change of hands tells the sync store and the account-move flow; the Ask thread hears who holds it', async () => {
    const heard: string[] = [];
    installAccountHooks({
      syncHandsChanged: () => heard.push('sync'),
      moveHandsChanged: () => heard.push('move'),
      askThreadHolder: (who) => heard.push(`ask:${who}`),
    });
    fake.on('auth_status', () => statusOf('signedIn'));
    await auth.refresh();
    fake.on('auth_status', () => statusOf('signedIn', { userId: 'user-2', accountDigest: 'digest-2' }));
    await auth.refresh();
    expect(heard).toEqual(['ask:user-1', 'ask:user-2', 'sync', 'move']);
    expect(prefs.aiConsent.current).toBe('digest-2');
  });

  it.each([
    ['refused as busy: nothing changes and nothing is said', { kind: 'busy', message: 'already leaving: signOut' }, 'signedIn', 2, null, true],
    ['another failure: the local session is gone all the same', { kind: 'io', message: 'keychain gone' }, 'signedIn', 0, 'keychain gone', false],
  ])('a sign-out %s', async (_, failure, state, devices, notice, wordsKept) => {
    await signedInWithDevices();
    keepCaptureWords('main', 'half a thought');
    fake.fail('auth_sign_out', failure);
    const done = await auth.signOut();
    expect([auth.state, auth.devices.length, auth.notice, captureWords('main') !== null]).toEqual([state, devices, notice, wordsKept]);
    expect(done).toBe(failure.kind !== 'busy');
  });

  it('a sign-out that works adopts the answer and forgets the capture card\'s words', async () => {
    await signedInWithDevices();
    keepCaptureWords('main', 'half a thought');
    fake.on('auth_sign_out', () => statusOf('signedOut'));
    await auth.signOut();
    expect([auth.state, auth.devices, localStorage.getItem(CAPTURE_WORDS_KEY)]).toEqual(['signedOut', [], null]);
  });

  it.each([
    ['busy', { kind: 'busy', message: 'already leaving' }, null],
    ['unsupported', { kind: 'unsupported', message: 'no command account_delete' }, "Couldn't delete account — no command account_delete"],
    ['offline', { kind: 'offline', message: 'x' }, "Couldn't delete account — Couldn't reach the server. Check your connection and try again."],
  ])('a deletion refused (%s) reads the status and says its line', async (_, failure, notice) => {
    await signedInWithDevices();
    fake.fail('account_delete', failure);
    expect(await auth.deleteAccount()).toBe(false);
    expect([auth.notice, auth.state, callsOf(fake, 'auth_status').length]).toEqual([notice, 'signedIn', 2]);
  });

  it('revoking another device: false says it was already signed out, the row goes, the list is read again', async () => {
    await signedInWithDevices();
    fake.on('auth_revoke_device', () => false);
    fake.on('auth_devices', () => [deviceOf('d1', { current: true })]);
    await auth.revokeDevice('d2');
    expect([auth.notice, auth.devices.map((d) => d.id)]).toEqual(['That device was already signed out.', ['d1']]);
    expect(callsOf(fake, 'auth_revoke_device')[0].args).toEqual({ id: 'd2' });
  });

  it.each([
    ['a session ended on purpose meanwhile says nothing', true, null],
    ['with the session still here is the notice', false, "Couldn't reach the server. Check your connection and try again."],
  ])('a device list read that fails: %s', async (_, signOutMeanwhile, notice) => {
    await signedInWithDevices();
    auth.enteredTheAccountPage();
    const read = deferred<unknown>();
    fake.on('auth_devices', () => read.promise);
    const reading = auth.loadDevices();
    fake.on('auth_sign_out', () => statusOf('signedOut'));
    if (signOutMeanwhile) await auth.signOut();
    read.reject({ kind: 'offline', message: 'x' });
    await reading;
    expect(auth.notice).toBe(notice);
  });

  it('the Apple paste is trimmed, and a signed-out answer from an older attempt is not news', async () => {
    const waits = [deferred<unknown>(), deferred<unknown>()];
    const pending = [...waits];
    fake.on('auth_apple_begin', () => 'https://appleid.example/auth');
    fake.on('auth_apple_wait', () => pending.shift()!.promise);
    await auth.beginApple();
    await auth.beginApple();
    expect([auth.appleUrl, auth.appleWaiting, auth.flowActive]).toEqual(['https://appleid.example/auth', true, true]);
    waits[0].resolve(statusOf('signedOut'));
    await settle();
    expect(auth.appleWaiting).toBe(true);
    fake.on('auth_apple_complete', (args) => statusOf(args.code === 'quorvane://auth?code=abc' ? 'signedIn' : 'signedOut'));
    expect(await auth.completeApple('  quorvane://auth?code=abc \n')).toBe(true);
    expect([auth.state, auth.appleUrl]).toEqual(['signedIn', null]);
  });
});

describe('sign-in methods', () => {
  beforeEach(async () => {
    fake.on('auth_status', () => statusOf('signedIn'));
    fake.on('auth_devices', () => []);
    fake.on('auth_identities', () => [
      { id: 'i1', provider: 'google', email: 'ada@example.com', linkedAt: '2026-01-01T00:00:00.000Z' },
      { id: 'i2', provider: 'apple', email: '', linkedAt: '2026-01-02T00:00:00.000Z' },
    ]);
    await auth.refresh();
    await signInMethods.load();
  });

  it('"Confirm it\'s you" answered with another account\'s sign-in says so and keeps this session', async () => {
    fake.on('auth_remove_identity', () => 'confirmFirst');
    await signInMethods.remove('i2');
    expect(signInMethods.confirm?.provider).toBe('google');
    const reads = callsOf(fake, 'auth_status').length;
    const before = auth.status;
    fake.on('auth_confirm_google', () => 'differentAccount');
    await signInMethods.confirmIdentity();
    expect(signInMethods.confirm?.line).toBe('That sign-in belongs to a different account.');
    expect([auth.status, callsOf(fake, 'auth_status').length, callsOf(fake, 'auth_remove_identity').length]).toEqual([before, reads, 1]);
  });

  it('a confirmation that worked reads the session again and the remembered removal goes on', async () => {
    const answers = ['confirmFirst', 'removed'];
    fake.on('auth_remove_identity', () => answers.shift());
    await signInMethods.remove('i2');
    fake.on('auth_confirm_google', () => 'confirmed');
    await signInMethods.confirmIdentity();
    expect(signInMethods.confirm).toBeNull();
    expect(callsOf(fake, 'auth_remove_identity').map((c) => c.args.id)).toEqual(['i2', 'i2']);
  });

  it.each([
    ['the only method left', 'lastMethod', "You can't remove your only sign-in method."],
    ['a rejection', { kind: 'network', message: '404' }, "Couldn't remove that sign-in method. Try again."],
  ])('a removal answered with %s says its line and reads the list again', async (_, answer, footer) => {
    if (typeof answer === 'string') fake.on('auth_remove_identity', () => answer);
    else fake.fail('auth_remove_identity', answer);
    const reads = callsOf(fake, 'auth_identities').length;
    await signInMethods.remove('i1');
    expect([signInMethods.footer, callsOf(fake, 'auth_identities').length]).toEqual([footer, reads + 1]);
  });

  it('with one method left a removal is refused here', async () => {
    fake.on('auth_identities', () => [{ id: 'i1', provider: 'google', email: '', linkedAt: '' }]);
    await signInMethods.load();
    await signInMethods.remove('i1');
    expect(callsOf(fake, 'auth_remove_identity')).toEqual([]);
  });
});

describe('the account lines', () => {
  it.each([
    ['offline', "Couldn't reach the server. Check your connection and try again."],
    ['sessionNotRenewed', "The server couldn't confirm your sign-in just now. You're still signed in; try again in a moment."],
    ['syncClosed', "Sync isn't available right now — try again later."],
    ['network', 'the rejection\'s own words'],
  ])('messageOfFailure for "%s"', (kind, line) => {
    expect(messageOfFailure({ kind, message: "the rejection's own words" })).toBe(line);
  });

  it('messageOr says the fallback for a busy refusal and for a rejection without a message', () => {
    expect(messageOr({ kind: 'busy', message: 'already leaving: signOut' }, 'Try again.')).toBe('Try again.');
    expect(messageOr({ kind: 'network', message: '' }, 'Try again.')).toBe('Try again.');
    expect(messageOr({ kind: 'network', message: 'timed out' }, 'Try again.')).toBe('timed out');
  });

  it.each([
    ['apple', 'Apple'],
    ['google', 'Google'],
  ])('linkNotAttachedLine names "%s" by its brand name', (provider, brand) => {
    expect(linkNotAttachedLine(provider)).toBe(
      `You're signed in, but your ${brand} sign-in couldn't be attached to this account. Sign out and sign in with ${brand} again to retry.`,
    );
  });
});
