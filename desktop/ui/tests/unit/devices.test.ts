// The device list and the stop for room over the in-memory transport: a
// roster the relay answers with a failure, names this device cannot read, a
// lock that says yes after its row went and a full account are scripted
// here; the list against the real executable runs in the browser tests.
import { mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeTransport } from '../../src/lib/bridge/fake';
import type { SyncRoster } from '../../src/lib/bridge/pairRecords';
import { devices } from '../../src/lib/stores/devices.svelte';
import { pairing } from '../../src/lib/stores/pairing.svelte';
import { roomStop } from '../../src/lib/stores/roomStop.svelte';
import { sync } from '../../src/lib/stores/sync.svelte';
import SyncDevicesPanel from '../../src/lib/views/settings/SyncDevicesPanel.svelte';
import { all, callsOf, deferred, named, q, settle } from './account-fixture';
import { deviceOf, freshPairing, pairingRefusal, rosterOf, sessionOf, START } from './pairing-fixture';
import { enableOf, syncStatusOf } from './sync-fixture';

const DAY = 86_400_000;
let fake: FakeTransport;
let roster: SyncRoster;
let mounted: Record<string, unknown> | null = null;

beforeEach(async () => {
  vi.useFakeTimers({ now: START, toFake: ['Date'] });
  fake = freshPairing();
  roster = rosterOf([deviceOf('me'), deviceOf('b', { lastSeenMs: START - DAY }), deviceOf('c')]);
  fake.on('sync_status', () => syncStatusOf());
  fake.on('sync_devices', () => roster);
  fake.on('sync_device_lock', () => null);
  fake.on('sync_forget_device', () => ({ removed: true, failure: null }));
  await sync.refresh();
});
afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
  vi.useRealTimers();
});

function showList(makeRoom = false): void {
  const target = document.createElement('div');
  document.body.appendChild(target);
  mounted = mount(SyncDevicesPanel, { target, props: { makeRoom, canAct: true, now: new Date(START) } });
}

describe('the device list', () => {
  it('with names hidden a row is its day, and removing it asks by that day, not by a name', async () => {
    roster = rosterOf([deviceOf('me'), deviceOf('b', { label: null, lastSeenMs: START - DAY })], { namesHidden: true });
    showList();
    await devices.loadDevices();
    await settle();
    expect(all('device-title').map((e) => e.textContent)).toEqual(['Unknown device', 'Last connected yesterday']);
    expect(q('device-menu')).toBeNull();
    q('device-remove')!.click();
    await settle();
    expect(named('device-question-title')).toBe('Remove the device last connected yesterday?');
    expect(callsOf(fake, 'sync_device_lock')[0].args).toEqual({ id: 'b', act: 'remove', reason: "confirm it's you before removing a device" });
    expect(named('panel-footer')).toContain('Device names are encrypted.');
  });

  it('a roster answered with a failure keeps the rows and adds its line', async () => {
    await devices.loadDevices();
    roster = rosterOf([], { failure: 'offline' });
    showList();
    await devices.loadDevices();
    await settle();
    expect([all('device-row').length, named('devices-failure-line'), !!q('devices-retry')]).toEqual([3, "Can't reach Quorvane.", true]);
    roster = rosterOf([], { failure: 'signedOut' });
    await devices.loadDevices();
    await settle();
    expect([named('devices-failure-line'), q('devices-retry')]).toEqual(["Sign in again to see this account's devices.", null]);
  });

  it('a yes for a row that went from the list since opens no question and is given back', async () => {
    await devices.loadDevices();
    const lock = deferred<unknown>();
    fake.on('sync_device_lock', () => lock.promise);
    const asking = devices.askAboutDevice(deviceOf('c'), 'cutOff');
    roster = rosterOf([deviceOf('me'), deviceOf('b')]);
    await devices.loadDevices();
    lock.resolve(null);
    await asking;
    expect([devices.deviceQuestion, callsOf(fake, 'sync_device_pass_drop').length]).toEqual([null, 1]);
  });

  it('a lock refusal lands under its row; a removal the relay could not reach names the device', async () => {
    await devices.loadDevices();
    fake.fail('sync_device_lock', { kind: 'lock', message: 'unavailable' });
    await devices.askAboutDevice(deviceOf('b'), 'remove');
    expect(devices.lockRefusal).toEqual({ purpose: 'remove', word: 'unavailable', deviceId: 'b', act: 'remove' });
    fake.on('sync_forget_device', () => ({ removed: false, failure: 'offline' }));
    await devices.forgetDevice(deviceOf('b'));
    expect([devices.actLine, devices.removed]).toEqual(["Can't reach Quorvane, so Device b wasn't removed.", null]);
    fake.on('sync_cut_off_device', () => ({ removed: false, failure: null }));
    await devices.cutOffDevice(deviceOf('b'));
    expect(devices.cutOffDone).toBe('Device b cut off.');
  });

  it('the row menu: arrow keys move between its items, Escape closes it and gives the focus back', async () => {
    roster = rosterOf([deviceOf('me'), deviceOf('b', { label: '<b>Eve</b>' })]);
    showList();
    await devices.loadDevices();
    await settle();
    expect(all('device-title')[1].textContent).toBe('<b>Eve</b>');
    expect(q('device-menu')!.getAttribute('aria-label')).toBe('More for <b>Eve</b>');
    q('device-menu')!.click();
    await settle();
    expect(document.activeElement?.getAttribute('data-testid')).toBe('device-menu-remove');
    const key = (k: string) => q('device-menu-list')!.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
    key('ArrowDown');
    expect(document.activeElement?.getAttribute('data-testid')).toBe('device-menu-cut-off');
    key('ArrowDown');
    expect(document.activeElement?.getAttribute('data-testid')).toBe('device-menu-remove');
    key('Escape');
    await settle();
    expect([q('device-menu-list'), document.activeElement?.getAttribute('data-testid')]).toEqual([null, 'device-menu']);
  });

  it('the question\'s Cancel gives the yes back; Remove says the device was removed and reads the list again', async () => {
    showList();
    await devices.loadDevices();
    await devices.askAboutDevice(deviceOf('c'), 'remove');
    await settle();
    expect(named('device-question-title')).toBe('Remove Device c?');
    q('device-question-cancel')!.click();
    await settle();
    expect([q('device-question'), callsOf(fake, 'sync_device_pass_drop').length]).toEqual([null, 1]);
    await devices.askAboutDevice(deviceOf('c'), 'remove');
    await devices.answerDeviceQuestion();
    await settle();
    expect([named('device-done'), callsOf(fake, 'sync_devices').length]).toEqual(['Device c removed.', 2]);
  });
});

describe('making room', () => {
  it('a removal while the list is open for a stopped turn-on turns sync on again at once', async () => {
    fake.on('sync_set_enabled', () => enableOf('deviceLimit', { deviceLimit: 3 }));
    await sync.setEnabled(true);
    expect(devices.limitStop).toEqual({ limit: 3, retry: 'enable' });
    await devices.openMakeRoom();
    fake.on('sync_set_enabled', () => enableOf('rejoined'));
    await devices.askAboutDevice(deviceOf('b'), 'remove');
    await devices.answerDeviceQuestion();
    expect(callsOf(fake, 'sync_set_enabled').map((c) => c.args)).toEqual([{ enabled: true }, { enabled: true }]);
    expect([devices.makeRoomOpen, devices.limitStop]).toEqual([false, null]);
  });

  it('Back forgets a "cycle" stop but keeps a door\'s stop, which still says so', async () => {
    await devices.openMakeRoom();
    expect(roomStop.stop?.retry).toBe('cycle');
    devices.closeMakeRoom();
    expect([devices.makeRoomOpen, devices.limitStop]).toEqual([false, null]);
    roomStop.set({ limit: 2, retry: 'join' });
    await devices.openMakeRoom();
    showList(true);
    await settle();
    expect(named('make-room-stop')).toBe(
      'This account already backs up from 2 devices, the most it can. Remove one you no longer use to add this one.');
    q('make-room-back')!.click();
    await settle();
    expect([devices.makeRoomOpen, devices.limitStop]).toEqual([false, { limit: 2, retry: 'join' }]);
  });

  it('a join stopped at the limit becomes the stop, and a removal opens a new code of its mode', async () => {
    fake.fail('pair_begin', pairingRefusal('deviceLimit', 2));
    await pairing.startJoin('sas');
    expect(pairing.pairFailure?.code).toBe('deviceLimit');
    await devices.openMakeRoom();
    expect([devices.limitStop, pairing.pairFailure]).toEqual([{ limit: 2, retry: 'join' }, null]);
    fake.on('pair_begin', (a) => sessionOf({ mode: a.mode as 'sas', qrPayload: null }));
    await devices.askAboutDevice(deviceOf('b'), 'remove');
    await devices.answerDeviceQuestion();
    expect([callsOf(fake, 'pair_begin').at(-1)?.args.mode, pairing.role]).toEqual(['sas', 'join']);
    pairing.endPairing();
  });

  it('the make-room list offers Continue once the list is under the limit', async () => {
    roster = rosterOf([deviceOf('me'), deviceOf('b')], { deviceLimit: 3 });
    await devices.openMakeRoom();
    showList(true);
    await settle();
    expect([devices.hasRoom, named('make-room-ready')?.startsWith("There's room for another device now.")]).toEqual([true, true]);
    expect(q('device-menu')).toBeNull();
  });
});
