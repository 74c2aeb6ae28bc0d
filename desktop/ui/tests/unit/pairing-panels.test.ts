// The pairing panels and the QR code in happy-dom over the in-memory
// transport, with a fake clock for the countdown and the page's poll.
import { mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeTransport } from '../../src/lib/bridge/fake';
import QrCode from '../../src/lib/components/shared/QrCode.svelte';
import { pairAskedLine, pairCountdown, pairFailureLine } from '../../src/lib/pairingCopy';
import { PAGE_POLL_MS, pairing } from '../../src/lib/stores/pairing.svelte';
import QrCodeHost from './QrCodeHost.svelte';
import SyncPairingPanels from '../../src/lib/views/settings/SyncPairingPanels.svelte';
import { callsOf, deferred, named, q, settle } from './account-fixture';
import { freshPairing, LIFE_MS, pairingRefusal, progressOf, sessionOf, START } from './pairing-fixture';
import { syncStatusOf } from './sync-fixture';

let fake: FakeTransport;
let mounted: Record<string, unknown> | null = null;

beforeEach(() => {
  vi.useFakeTimers({ now: START });
  fake = freshPairing();
  fake.on('sync_status', () => syncStatusOf());
  fake.on('pair_qr_matrix', () => ({ size: 21, modules: Array.from({ length: 441 }, (_, i) => i % 3 === 0) }));
});
afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  pairing.endPairing();
  document.body.innerHTML = '';
  vi.useRealTimers();
});

function show(component: typeof SyncPairingPanels | typeof QrCode, props: Record<string, unknown>): void {
  const target = document.createElement('div');
  document.body.appendChild(target);
  mounted = mount(component as typeof SyncPairingPanels, { target, props: props as never });
}

const panels = () => show(SyncPairingPanels, { canAct: true, onrecoverycode: () => {} });

describe('the pairing lines', () => {
  it('counts down in minutes and padded seconds, and asks just now in the first minute, then in whole minutes kept to 1 through 5', () => {
    const end = START + LIFE_MS;
    expect([pairCountdown(end, end - 292_000), pairCountdown(end, end - 5_000), pairCountdown(end, end)]).toEqual([
      'Expires in 4:52', 'Expires in 0:05', null,
    ]);
    expect([START, START + 59_999, START + 60_000, START + 150_000, START + 400_000].map((at) => pairAskedLine(end, at))).toEqual([
      'Asked just now.', 'Asked just now.', 'Asked 1 min ago.', 'Asked 2 min ago.', 'Asked 5 min ago.',
    ]);
  });

  it.each([
    ['expired', 'join', 'This code expired.'],
    ['expired', 'authorize', 'That code has expired. Show a new one on your other device.'],
    ['alreadyAnswered', 'authorize', 'This request was already answered.'],
    ['alreadyAnswered', 'join', "Codes don't match. Someone may be interfering with this connection. Try again on a different network, or use your recovery code."],
    ['notSetUpForBackup', 'join', "Couldn't finish setting up."],
    ['notSetUpForBackup', 'authorize', "This device is no longer set up for your backup, so it can't add another device."],
    ['rateLimited', 'join', 'Too many pairing attempts. Try again in an hour.'],
    ['somethingNew', 'authorize', "Couldn't finish setting up."],
  ] as const)('"%s" on the %s side says its line', (word, role, line) => {
    expect(pairFailureLine(word, role)).toBe(line);
  });

  it('the device limit reads the joiner\'s and the adder\'s forms', () => {
    expect(pairFailureLine('deviceLimit', 'join', 3)).toBe(
      'This account already backs up from 3 devices, the most it can. Remove one you no longer use to add this one.');
    expect(pairFailureLine('deviceLimit', 'authorize', 1)).toBe(
      'This account already backs up from 1 device, the most it can. Remove one you no longer use, then add the new one.');
  });
});

describe('the pairing panels', () => {
  it('a "qr" request says this device cannot scan it, with only Cancel', async () => {
    fake.on('pair_waiting_session', () => sessionOf({ sessionId: 'r', label: 'Laptop' }));
    panels();
    await pairing.lookForJoiner();
    await settle();
    expect(named('pair-request-qr')).toBe(
      'That device is showing a QR code, and this one can\'t scan it. If it\'s a computer, choose “My devices aren\'t together” on it.');
    expect(q('pair-request-continue')).toBeNull();
  });

  it('a label holding markup shows literally in the request, and Add stays off until the joiner confirmed', async () => {
    const label = '<img src=x onerror=alert(1)><b>Eve</b>';
    fake.on('pair_waiting_session', () => sessionOf({ mode: 'sas', qrPayload: null, label, expiresAtMs: START + LIFE_MS - 120_000 }));
    fake.on('pair_authorize_session', () => progressOf('confirm'));
    panels();
    await pairing.lookForJoiner();
    await settle();
    expect(named('pair-request-title')).toBe(`Add ${label} to your account?`);
    expect(document.querySelector('img, b')).toBeNull();
    expect(named('pair-asked')).toBe('Asked 2 min ago.');
    q('pair-request-continue')!.click();
    await settle();
    expect(named('pair-digits')).toBe('1234 5678');
    expect((q('pair-add') as HTMLButtonElement).disabled).toBe(true);
    expect(named('pair-answer-waiting')).toBe('Waiting for the other device to confirm…');
    fake.on('pair_poll_session', () => progressOf('confirm', { joinerConfirmed: true }));
    await vi.advanceTimersByTimeAsync(PAGE_POLL_MS);
    await settle();
    expect((q('pair-add') as HTMLButtonElement).disabled).toBe(false);
    fake.on('pair_release_key', () => progressOf('released', { label }));
    fake.on('sync_devices', () => ({ devices: [], namesHidden: false, failure: null, deviceLimit: null }));
    q('pair-add')!.click();
    await settle();
    expect(named('pair-added')).toBe(`${label} added`);
  });

  it.each([
    ['could not ask', 'unavailable', ['pair-lock-ok'], "This device couldn't be asked to confirm it was you."],
    ['has no lock', 'noLock', ['pair-lock-ok'], "Quorvane asks for this device's lock every time, before a device is added — and this device has no lock set. Add one in the device's settings, then come back."],
    ['failed', 'failed', ['pair-request-cancel', 'pair-request-continue'], "Quorvane couldn't confirm it was you."],
  ])('an owner check that %s answers under the request with its own buttons', async (_, word, buttons, line) => {
    fake.on('pair_waiting_session', () => sessionOf({ mode: 'sas', qrPayload: null, label: 'Laptop' }));
    fake.fail('pair_authorize_session', { kind: 'lock', message: word });
    panels();
    await pairing.lookForJoiner();
    await settle();
    q('pair-request-continue')!.click();
    await settle();
    const shown = () => [...q('pair-request')!.querySelectorAll('button')].map((b) => b.getAttribute('data-testid'));
    expect([named('pair-lock-line'), shown()]).toEqual([line, buttons]);
    if (word === 'failed') expect(named('pair-request-continue')).toBe('Try again');
    else {
      q('pair-lock-ok')!.click();
      await settle();
      expect([q('pair-lock-line'), shown()]).toEqual([null, ['pair-request-cancel', 'pair-request-continue']]);
    }
    expect(callsOf(fake, 'pair_authorize_session')).toHaveLength(1);
  });

  it('the page looks for a waiting request every fourth tick while idle', async () => {
    fake.on('pair_waiting_session', () => null);
    panels();
    await vi.advanceTimersByTimeAsync(PAGE_POLL_MS * 3);
    expect(callsOf(fake, 'pair_waiting_session')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(PAGE_POLL_MS);
    expect(callsOf(fake, 'pair_waiting_session')).toHaveLength(1);
  });

  it('the join shows its QR code and a countdown that moves each second; trouble shows under it', async () => {
    fake.on('pair_begin', () => sessionOf());
    fake.fail('pair_poll_session', pairingRefusal('unreachable'));
    panels();
    await pairing.startJoin();
    await settle();
    expect(q('pair-qr')?.getAttribute('aria-label')).toBe('Pairing QR code');
    expect(named('pair-countdown')).toBe('Expires in 5:00');
    await vi.advanceTimersByTimeAsync(8_000);
    await settle();
    expect(named('pair-countdown')).toBe('Expires in 4:52');
    expect(named('pair-trouble')).toBe("Can't reach Quorvane.");
  });
});

describe('the QR code', () => {
  it('is drawn square at 208 px with 4 light modules around the grid, dark on white', async () => {
    show(QrCode, { payload: 'AAAA' });
    await settle();
    const svg = q('pair-qr')!;
    expect([svg.getAttribute('width'), svg.getAttribute('height'), svg.getAttribute('viewBox')]).toEqual(['208', '208', '0 0 29 29']);
    expect(svg.querySelector('rect')?.getAttribute('fill')).toBe('#ffffff');
    expect(svg.querySelector('path')?.getAttribute('fill')).toBe('#000000');
    expect(svg.querySelector('path')?.getAttribute('d')?.startsWith('M4 4h1v1h-1z')).toBe(true);
  });

  it('never draws an answer for a payload no longer on screen', async () => {
    const old = deferred<unknown>();
    fake.on('pair_qr_matrix', (a) => (a.payloadB64 === 'OLD' ? old.promise : { size: 1, modules: [true] }));
    const target = document.createElement('div');
    document.body.appendChild(target);
    const host = mount(QrCodeHost, { target });
    mounted = host;
    await settle();
    host.swap('NEW');
    await settle();
    old.resolve({ size: 2, modules: [true, true, true, true] });
    await settle();
    expect(q('pair-qr')?.getAttribute('viewBox')).toBe('0 0 9 9');
  });

  it('a grid that cannot be encoded says to compare the digits', async () => {
    fake.fail('pair_qr_matrix', { kind: 'invalidArgument', message: 'too long' });
    show(QrCode, { payload: 'AAAA' });
    await settle();
    expect(named('qr-failed')).toBe('That code could not be drawn. Compare the eight digits instead.');
  });
});
