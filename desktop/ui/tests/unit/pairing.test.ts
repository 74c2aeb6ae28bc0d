// Pairing from both sides over the in-memory transport with a fake clock:
// expiry, answers for older attempts, a relay that cannot be reached on one
// tick and requests declined here cannot be ordered against the real relay,
// so each answer is scripted. Both sides against the real executable run in
// the browser tests.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeTransport } from '../../src/lib/bridge/fake';
import { JOIN_TICK_MS, pairing, resetPairingForTests } from '../../src/lib/stores/pairing.svelte';
import { sync } from '../../src/lib/stores/sync.svelte';
import { callsOf, deferred, settle } from './account-fixture';
import { freshPairing, LIFE_MS, pairingRefusal, progressOf, sessionOf, START } from './pairing-fixture';
import { enableOf, syncStatusOf } from './sync-fixture';

let fake: FakeTransport;
beforeEach(() => {
  vi.useFakeTimers({ now: START });
  fake = freshPairing();
  fake.on('sync_status', () => syncStatusOf());
});
afterEach(() => {
  pairing.endPairing();
  vi.useRealTimers();
});

/** Runs one join tick and lets its answers land. */
async function tickOnce(): Promise<void> {
  await vi.advanceTimersByTimeAsync(JOIN_TICK_MS);
  await settle();
}

describe('joining', () => {
  it('opening the join twice keeps the live code; after its expiry a new one is made with no cancel', async () => {
    let made = 0;
    fake.on('pair_begin', (a) => sessionOf({ sessionId: `sess-${++made}`, mode: a.mode as 'qr' }));
    fake.on('pair_poll_session', () => progressOf('waiting'));
    await pairing.startJoin();
    await pairing.startJoin();
    expect([made, pairing.session?.sessionId]).toEqual([1, 'sess-1']);
    vi.setSystemTime(START + LIFE_MS + 1);
    await pairing.startJoin();
    expect([made, pairing.session?.sessionId, callsOf(fake, 'pair_cancel')]).toEqual([2, 'sess-2', []]);
  });

  it('attempt numbers follow the clock and never repeat, even in the same millisecond', async () => {
    fake.on('pair_begin', (a) => sessionOf({ mode: a.mode as 'qr' }));
    await pairing.startJoin('qr');
    await pairing.startJoin('sas');
    const [first, second] = callsOf(fake, 'pair_begin').map((c) => c.args.attempt as number);
    expect(first).toBe(START);
    expect(second).toBe(START + 1);
  });

  it('"My devices aren\'t together" cancels the QR session and opens digits at once', async () => {
    fake.on('pair_begin', (a) => sessionOf({ sessionId: `s-${a.mode}`, mode: a.mode as 'qr' }));
    await pairing.startJoin('qr');
    const qrAttempt = pairing.attempt;
    await pairing.startJoin('sas');
    expect(callsOf(fake, 'pair_cancel').map((c) => c.args)).toEqual([{ attempt: qrAttempt }]);
    expect(fake.calls.map((c) => c.name)).toEqual(['pair_begin', 'pair_cancel', 'pair_begin']);
    expect([pairing.session?.mode, pairing.session?.qrPayload, pairing.role]).toEqual(['sas', null, 'join']);
  });

  it('an unreachable poll shows the trouble only once the tick ends, and keeps the session', async () => {
    fake.on('pair_begin', () => sessionOf());
    const poll = deferred<unknown>();
    fake.on('pair_poll_session', () => poll.promise);
    await pairing.startJoin();
    await vi.advanceTimersByTimeAsync(JOIN_TICK_MS);
    expect(pairing.pairTrouble).toBe(false);
    poll.reject(pairingRefusal('unreachable'));
    await settle();
    expect([pairing.pairTrouble, pairing.session?.sessionId, pairing.role, pairing.pairFailure]).toEqual([true, 'sess-1', 'join', null]);
    fake.on('pair_poll_session', () => progressOf('confirm'));
    await tickOnce();
    expect([pairing.pairTrouble, pairing.progress?.phase]).toEqual([false, 'confirm']);
  });

  it('one joining-side call at a time: a tick while a poll is out sends nothing', async () => {
    fake.on('pair_begin', () => sessionOf());
    const poll = deferred<unknown>();
    fake.on('pair_poll_session', () => poll.promise);
    await pairing.startJoin();
    await vi.advanceTimersByTimeAsync(JOIN_TICK_MS * 3);
    expect(callsOf(fake, 'pair_poll_session')).toHaveLength(1);
    poll.resolve(progressOf('waiting'));
  });

  it('an answer for another attempt is ignored', async () => {
    const first = deferred<unknown>();
    let n = 0;
    fake.on('pair_begin', () => (n++ === 0 ? first.promise : sessionOf({ sessionId: 'new' })));
    const opening = pairing.startJoin('qr');
    pairing.cancelPairing();
    await pairing.startJoin('qr');
    first.resolve(sessionOf({ sessionId: 'old' }));
    await opening;
    expect(pairing.session?.sessionId).toBe('new');
    const late = deferred<unknown>();
    fake.on('pair_poll_session', () => late.promise);
    await vi.advanceTimersByTimeAsync(JOIN_TICK_MS);
    pairing.cancelPairing();
    await pairing.startJoin('sas');
    late.reject(pairingRefusal('mismatch'));
    await settle();
    expect([pairing.pairFailure, pairing.session?.sessionId]).toEqual([null, 'new']);
  });

  it('a code past its expiry fails "expired" at the tick and drops its secret with no cancel', async () => {
    fake.on('pair_begin', () => sessionOf());
    fake.on('pair_poll_session', () => progressOf('waiting'));
    await pairing.startJoin();
    vi.setSystemTime(START + LIFE_MS);
    await tickOnce();
    expect(pairing.pairFailure).toEqual({ code: 'expired', role: 'join' });
    expect([callsOf(fake, 'pair_drop_expired').length, callsOf(fake, 'pair_cancel').length, pairing.role]).toEqual([1, 0, null]);
    // The failure keeps itself until its button.
    await pairing.startJoin();
    expect(callsOf(fake, 'pair_begin')).toHaveLength(1);
    await pairing.retryAfterPairFailure();
    expect([callsOf(fake, 'pair_begin').length, pairing.pairFailure, pairing.role]).toEqual([2, null, 'join']);
  });

  it('digits matched, the accept is pending until the other side adds, then the join lands as a turn-on', async () => {
    fake.on('pair_begin', () => sessionOf({ mode: 'sas' }));
    fake.on('pair_poll_session', () => progressOf('confirm'));
    fake.on('pair_confirm_digits', () => progressOf('confirmed'));
    const accepts = [enableOf('pending'), enableOf('first', { recoveryCode: 'QV1-CODE' })];
    fake.on('pair_accept_key', () => accepts.shift());
    fake.on('sync_devices', () => ({ devices: [], namesHidden: false, failure: null, deviceLimit: null }));
    await pairing.startJoin('sas');
    await tickOnce();
    expect(pairing.progress?.sas).toBe('1234 5678');
    await pairing.confirmDigits();
    await tickOnce();
    expect(pairing.role).toBe('join');
    await tickOnce();
    expect([pairing.role, sync.recoveryCode, callsOf(fake, 'sync_devices').length]).toEqual([null, 'QV1-CODE', 1]);
  });

  it('"They don\'t match" ends the join with the fixed line and cancels its session', async () => {
    fake.on('pair_begin', () => sessionOf({ mode: 'sas' }));
    await pairing.startJoin('sas');
    const mine = pairing.attempt;
    await pairing.reportMismatch();
    expect([pairing.pairFailure?.code, pairing.role]).toEqual(['mismatch', null]);
    expect(callsOf(fake, 'pair_cancel').map((c) => c.args)).toEqual([{ attempt: mine }]);
  });

  it('an accept answered "needsConsent" cancels, says why and opens the consent step for a pairing', async () => {
    fake.on('pair_begin', () => sessionOf());
    fake.on('pair_poll_session', () => progressOf('finishing'));
    fake.on('pair_accept_key', () => enableOf('needsConsent', { status: syncStatusOf({ consented: false }) }));
    await pairing.startJoin();
    await tickOnce();
    await tickOnce();
    expect([pairing.role, sync.notice, sync.consentAsk?.door, callsOf(fake, 'pair_cancel').length]).toEqual([
      null, 'Agree to what sync sends before adding this device.', 'pair', 1,
    ]);
  });

  it('a refused accept at the limit holds the key: its stop goes on by turning sync on', async () => {
    fake.on('pair_begin', () => sessionOf());
    fake.on('pair_poll_session', () => progressOf('finishing'));
    fake.fail('pair_accept_key', pairingRefusal('deviceLimit', 3));
    await pairing.startJoin();
    await tickOnce();
    await tickOnce();
    expect(pairing.pairFailure).toEqual({ code: 'deviceLimit', role: 'join', limit: 3, retry: 'enable' });
    expect(callsOf(fake, 'sync_status').length).toBeGreaterThan(0);
  });
});

describe('authorizing', () => {
  const request = () => sessionOf({ mode: 'sas', qrPayload: null, label: 'New phone', sessionId: 'req-1' });

  it('a declined request does not come back while the relay lists it; another one does', async () => {
    fake.on('pair_waiting_session', () => request());
    await pairing.checkWaiting();
    expect(pairing.role).toBe('authorize');
    pairing.declineWaiting();
    expect(callsOf(fake, 'pair_cancel').map((c) => c.args)).toEqual([{ attempt: null }]);
    await pairing.checkWaiting();
    expect(pairing.role).toBe(null);
    fake.on('pair_waiting_session', () => sessionOf({ mode: 'sas', sessionId: 'req-2' }));
    await pairing.checkWaiting();
    expect(pairing.session?.sessionId).toBe('req-2');
  });

  it('an unanswered request on screen gives way to the relay\'s newer one; one being answered never does', async () => {
    const qr = sessionOf({ mode: 'qr', qrPayload: null, label: 'New phone', sessionId: 'req-1' });
    const cases: [string, ReturnType<typeof sessionOf>, string, 'qr' | 'sas'][] = [
      ['the same session, unchanged', qr, 'req-1', 'qr'],
      ['the same session, now by digits', { ...qr, mode: 'sas' }, 'req-1', 'sas'],
      ['another session', { ...qr, sessionId: 'req-2', mode: 'sas' }, 'req-2', 'sas'],
    ];
    for (const [what, next, id, mode] of cases) {
      resetPairingForTests();
      fake.on('pair_waiting_session', () => qr);
      await pairing.checkWaiting();
      fake.on('pair_waiting_session', () => next);
      await pairing.checkWaiting();
      expect([what, pairing.role, pairing.session?.sessionId, pairing.session?.mode]).toEqual([what, 'authorize', id, mode]);
    }
    resetPairingForTests();
    fake.on('pair_waiting_session', () => qr);
    fake.on('pair_authorize_session', () => progressOf('waiting'));
    await pairing.checkWaiting();
    await pairing.authorize();
    fake.on('pair_waiting_session', () => ({ ...qr, sessionId: 'req-2', mode: 'sas' }));
    await pairing.checkWaiting();
    expect([pairing.session?.sessionId, pairing.requestReplaceable]).toEqual(['req-1', false]);
  });

  it('"Add device" does nothing until the joiner confirmed; then it releases and the device list reloads', async () => {
    fake.on('pair_waiting_session', () => request());
    fake.on('pair_authorize_session', () => progressOf('confirm', { label: 'New phone' }));
    fake.on('pair_release_key', () => progressOf('released', { label: 'New phone' }));
    fake.on('sync_devices', () => ({ devices: [], namesHidden: false, failure: null, deviceLimit: null }));
    await pairing.lookForJoiner();
    await pairing.authorize();
    expect(callsOf(fake, 'pair_authorize_session')[0].args).toEqual({
      attempt: START, reason: "confirm it's you before a device is added to your account",
    });
    await pairing.release();
    expect(callsOf(fake, 'pair_release_key')).toHaveLength(0);
    fake.on('pair_poll_session', () => progressOf('confirm', { joinerConfirmed: true }));
    await pairing.pollAuthorize();
    await pairing.release();
    expect([pairing.progress?.phase, pairing.attempt, callsOf(fake, 'sync_devices').length]).toEqual(['released', 0, 1]);
  });

  it('a lock refusal keeps the request waiting with its line; a full account keeps it too, with no cancel', async () => {
    fake.on('pair_waiting_session', () => request());
    fake.fail('pair_authorize_session', { kind: 'lock', message: 'noLock' });
    await pairing.checkWaiting();
    await pairing.authorize();
    expect([pairing.role, pairing.attempt, pairing.lockRefusal]).toEqual([
      'authorize', 0,
      "Quorvane asks for this device's lock every time, before a device is added — and this device has no lock set. Add one in the device's settings, then come back.",
    ]);
    fake.fail('pair_authorize_session', pairingRefusal('deviceLimit', 2));
    await pairing.authorize();
    expect(pairing.pairFailure).toEqual({ code: 'deviceLimit', role: 'authorize', limit: 2, retry: 'authorize', sessionId: 'req-1' });
    expect(callsOf(fake, 'pair_cancel')).toHaveLength(0);
    // The same request, still waiting at the relay, never replaces its own line.
    await pairing.checkWaiting();
    expect([pairing.pairFailure?.code, pairing.role]).toEqual(['deviceLimit', null]);
  });

  it('a failure line gives way to a newer request, which takes the screen', async () => {
    fake.on('pair_waiting_session', () => request());
    fake.on('pair_authorize_session', () => progressOf('waiting'));
    await pairing.checkWaiting();
    await pairing.authorize();
    fake.fail('pair_poll_session', pairingRefusal('mismatch'));
    await pairing.pollAuthorize();
    expect([pairing.pairFailure?.code, pairing.role]).toEqual(['mismatch', null]);
    fake.on('pair_waiting_session', () => sessionOf({ mode: 'sas', qrPayload: null, sessionId: 'req-2' }));
    await pairing.checkWaiting();
    expect([pairing.pairFailure, pairing.role, pairing.session?.sessionId]).toEqual([null, 'authorize', 'req-2']);
  });

  it('a request the asking device ends leaves the screen with no line; one that ran out says it expired', async () => {
    const cases: [string, number, string | null][] = [
      ['gone from the relay with its time still to run', 10_000, null],
      ['gone at its expiry', LIFE_MS + 1, 'expired'],
    ];
    for (const [what, after, line] of cases) {
      resetPairingForTests();
      vi.setSystemTime(START);
      fake.on('pair_waiting_session', () => request());
      fake.on('pair_authorize_session', () => progressOf('confirm'));
      await pairing.checkWaiting();
      await pairing.authorize();
      vi.setSystemTime(START + after);
      fake.fail('pair_poll_session', pairingRefusal('expired'));
      await pairing.pollAuthorize();
      expect([what, pairing.role, pairing.progress, pairing.pairFailure?.code ?? null]).toEqual([what, null, null, line]);
    }
  });

  it('an unanswered request the relay no longer lists leaves the screen at the next look', async () => {
    fake.on('pair_waiting_session', () => request());
    await pairing.checkWaiting();
    expect([pairing.role, pairing.lookingClosely()]).toEqual(['authorize', false]);
    fake.on('pair_waiting_session', () => null);
    await pairing.checkWaiting();
    expect([pairing.role, pairing.session, pairing.pairFailure, pairing.lookingClosely()]).toEqual([null, null, null, true]);
    vi.setSystemTime(Date.now() + LIFE_MS);
    expect(pairing.lookingClosely()).toBe(false);
  });

  it('"Add a device" with nobody waiting shows the help; a request found by the poll hides it', async () => {
    fake.on('pair_waiting_session', () => null);
    await pairing.lookForJoiner();
    expect(pairing.addDeviceHelp).toBe(true);
    fake.on('pair_waiting_session', () => request());
    await pairing.checkWaiting();
    expect([pairing.addDeviceHelp, pairing.role]).toEqual([false, 'authorize']);
  });

  it('leaving the page cancels a request being answered; a code this device shows keeps ticking', async () => {
    fake.on('pair_waiting_session', () => request());
    fake.on('pair_authorize_session', () => progressOf('waiting'));
    await pairing.checkWaiting();
    await pairing.authorize();
    const mine = pairing.attempt;
    pairing.leavePairingPage();
    expect([pairing.role, callsOf(fake, 'pair_cancel').map((c) => c.args)]).toEqual([null, [{ attempt: mine }]]);
    fake.on('pair_begin', () => sessionOf());
    fake.on('pair_poll_session', () => progressOf('waiting'));
    await pairing.startJoin();
    pairing.leavePairingPage();
    await tickOnce();
    expect([pairing.role, callsOf(fake, 'pair_poll_session').length]).toEqual(['join', 1]);
  });

  it('a change of hands ends either role', async () => {
    fake.on('pair_begin', () => sessionOf());
    await pairing.startJoin();
    sync.handsChanged();
    expect([pairing.role, pairing.session, pairing.attempt]).toEqual([null, null, 0]);
    expect(callsOf(fake, 'pair_cancel')).toHaveLength(1);
  });
});
