// The account's devices: the list, Remove and the cut-off behind the
// device's lock, and the stop for room when the account is full. The list
// is a safety feature: anyone signed in, agreed and enrolled on this
// account's notebook sees it, whatever else of sync works.
//
// A question turn moves whenever a question ends or a press replaces it,
// and the list number moves when the list is opened, closed or left: a
// lock's yes that comes back to a moved turn or list opens nothing and is
// given back ("sync_device_pass_drop").
import { invoke } from '../bridge/client';
import { toFailure } from '../bridge/failure';
import type { RosterFailure, SyncDevice, SyncForgetResult, SyncRoster } from '../bridge/pairRecords';
import { actFailureLine, doneLine, type DeviceAct } from '../deviceListCopy';
import { isLockWord, lockReason, type LockWord } from '../lockCopy';
import { messageOfFailure } from '../sessionCopy';
import { onDeviceJoined, pairing } from './pairing.svelte';
import { roomStop, type RoomStop } from './roomStop.svelte';
import { sync } from './sync.svelte';

export interface DeviceQuestion {
  device: SyncDevice;
  act: DeviceAct;
}

export interface DeviceLockRefusal {
  purpose: 'remove';
  word: LockWord;
  deviceId: string;
  act: DeviceAct;
}

interface DevicesData {
  devices: SyncDevice[];
  devicesLoading: boolean;
  namesHidden: boolean;
  devicesFailure: RosterFailure | null;
  devicesStale: boolean;
  loadedOnce: boolean;
  removing: SyncDevice | null;
  removed: string | null;
  cuttingOff: SyncDevice | null;
  cutOffDone: string | null;
  /** The failure line of the last act, under the list. */
  actLine: string | null;
  deviceQuestion: DeviceQuestion | null;
  lockRefusal: DeviceLockRefusal | null;
  makeRoomOpen: boolean;
  deviceLimit: number | null;
}

const FRESH: DevicesData = {
  devices: [], devicesLoading: false, namesHidden: false, devicesFailure: null, devicesStale: false, loadedOnce: false,
  removing: null, removed: null, cuttingOff: null, cutOffDone: null, actLine: null, deviceQuestion: null,
  lockRefusal: null, makeRoomOpen: false, deviceLimit: null,
};

const d = $state<DevicesData>({ ...FRESH });

const REMOVE_REASON = lockReason('remove');
let questionTurn = 0;
let listNumber = 0;
let reads = 0;
/** The account move goes on after room was made for it. */
let moveGoesOn: () => void = () => {};

function passDrop(): void {
  invoke('sync_device_pass_drop').catch(() => {});
}

function clearActLines(): void {
  d.removed = null;
  d.cutOffDone = null;
  d.actLine = null;
}

/** A pairing that stopped at the limit becomes the stop for room. */
function takePairingStop(): void {
  const failed = pairing.pairFailure;
  if (failed?.code !== 'deviceLimit') return;
  roomStop.set({ limit: failed.limit ?? 0, retry: failed.retry ?? 'join' });
  pairing.dismissPairFailure();
}

async function act(device: SyncDevice, which: DeviceAct): Promise<void> {
  clearActLines();
  const epoch = sync.handsEpoch;
  if (which === 'remove') d.removing = device;
  else d.cuttingOff = device;
  let gone = false;
  try {
    const result: SyncForgetResult =
      which === 'remove'
        ? await invoke('sync_forget_device', { id: device.id })
        : await invoke('sync_cut_off_device', { id: device.id });
    if (epoch !== sync.handsEpoch) return;
    if (result.failure) d.actLine = actFailureLine(device, which, result.failure);
    else {
      // Already gone counts as removed.
      gone = true;
      if (which === 'remove') d.removed = doneLine(device, which);
      else d.cutOffDone = doneLine(device, which);
    }
  } catch (e) {
    if (epoch !== sync.handsEpoch) return;
    const f = toFailure(e);
    if (f.kind === 'lock' && isLockWord(f.message)) {
      d.lockRefusal = { purpose: 'remove', word: f.message, deviceId: device.id, act: which };
    } else {
      d.actLine = actFailureLine(device, which, null);
    }
  } finally {
    if (which === 'remove') d.removing = null;
    else d.cuttingOff = null;
  }
  if (gone) await devices.afterDeviceWent();
}

export const devices = {
  get devices(): SyncDevice[] {
    return d.devices;
  },
  get devicesLoading(): boolean {
    return d.devicesLoading;
  },
  get namesHidden(): boolean {
    return d.namesHidden;
  },
  get devicesFailure(): RosterFailure | null {
    return d.devicesFailure;
  },
  get devicesStale(): boolean {
    return d.devicesStale;
  },
  /** The list was read at least once for these hands. */
  get loadedOnce(): boolean {
    return d.loadedOnce;
  },
  get removing(): SyncDevice | null {
    return d.removing;
  },
  get removed(): string | null {
    return d.removed;
  },
  get cuttingOff(): SyncDevice | null {
    return d.cuttingOff;
  },
  get cutOffDone(): string | null {
    return d.cutOffDone;
  },
  get actLine(): string | null {
    return d.actLine;
  },
  get deviceQuestion(): DeviceQuestion | null {
    return d.deviceQuestion;
  },
  get lockRefusal(): DeviceLockRefusal | null {
    return d.lockRefusal;
  },
  get makeRoomOpen(): boolean {
    return d.makeRoomOpen;
  },
  get deviceLimit(): number | null {
    return d.deviceLimit ?? sync.status?.deviceLimit ?? null;
  },
  get limitStop(): RoomStop | null {
    return roomStop.stop;
  },
  /** Signed in, agreed, installed or enrolled, and counting as this account. */
  get listsDevices(): boolean {
    const st = sync.status;
    return !!st && st.signedIn && st.consented && (st.installed || st.enrolled) && st.countsAsThisAccount;
  },
  /** The limit is known and the list is under it. */
  get hasRoom(): boolean {
    const limit = devices.deviceLimit;
    return !!limit && limit > 0 && d.loadedOnce && d.devices.length < limit;
  },

  async loadDevices(): Promise<void> {
    const epoch = sync.handsEpoch;
    const mine = ++reads;
    d.devicesLoading = true;
    d.devicesStale = false;
    try {
      const roster: SyncRoster = await invoke('sync_devices');
      if (epoch !== sync.handsEpoch || mine !== reads) return;
      d.devicesStale = false;
      if (roster.failure) {
        // The rows stay shown; the failure is added.
        d.devicesFailure = roster.failure;
        return;
      }
      d.devicesFailure = null;
      d.devices = roster.devices;
      d.namesHidden = roster.namesHidden;
      d.deviceLimit = roster.deviceLimit;
      d.loadedOnce = true;
      const asked = d.deviceQuestion;
      if (asked && !roster.devices.some((x) => x.id === asked.device.id)) devices.dropDeviceQuestion();
    } catch {
      if (epoch === sync.handsEpoch && mine === reads) d.devicesFailure = 'other';
    } finally {
      if (epoch === sync.handsEpoch && mine === reads) d.devicesLoading = false;
    }
  },

  /** Asks the owner before an act on a row; the row's question opens on a yes. */
  async askAboutDevice(device: SyncDevice, which: DeviceAct): Promise<void> {
    devices.dropDeviceQuestion();
    const turn = ++questionTurn;
    const list = listNumber;
    const epoch = sync.handsEpoch;
    d.lockRefusal = null;
    clearActLines();
    sync.dismissNotice();
    try {
      await invoke('sync_device_lock', { id: device.id, act: which, reason: REMOVE_REASON });
    } catch (e) {
      if (epoch !== sync.handsEpoch || turn !== questionTurn) return;
      const f = toFailure(e);
      if (f.kind === 'lock') {
        if (isLockWord(f.message)) d.lockRefusal = { purpose: 'remove', word: f.message, deviceId: device.id, act: which };
      } else {
        sync.setNotice(messageOfFailure(e));
      }
      return;
    }
    const here = d.devices.some((x) => x.id === device.id);
    if (epoch !== sync.handsEpoch || turn !== questionTurn || list !== listNumber || !here) {
      passDrop();
      return;
    }
    d.deviceQuestion = { device, act: which };
  },

  /** Cancel, leaving, the row going or a change of hands: the yes is given back. */
  dropDeviceQuestion(): void {
    questionTurn++;
    if (!d.deviceQuestion) return;
    d.deviceQuestion = null;
    passDrop();
  },

  /** The question's Remove or Cut Off. */
  async answerDeviceQuestion(): Promise<void> {
    const asked = d.deviceQuestion;
    if (!asked) return;
    questionTurn++;
    d.deviceQuestion = null;
    if (asked.act === 'remove') await devices.forgetDevice(asked.device);
    else await devices.cutOffDevice(asked.device);
  },

  async forgetDevice(device: SyncDevice): Promise<void> {
    await act(device, 'remove');
  },

  async cutOffDevice(device: SyncDevice): Promise<void> {
    await act(device, 'cutOff');
  },

  /** Room may have been made: a standing stop goes on, else the list and the status are read again. */
  async afterDeviceWent(): Promise<void> {
    takePairingStop();
    if (d.makeRoomOpen || roomStop.stop) {
      await devices.continueAfterRoom();
      return;
    }
    await Promise.all([devices.loadDevices(), sync.refresh()]);
  },

  /** "Choose a device to remove": the list opens in place of the page. */
  async openMakeRoom(): Promise<void> {
    takePairingStop();
    if (!roomStop.stop) roomStop.set({ limit: sync.status?.deviceLimit ?? 0, retry: 'cycle' });
    sync.dismissNotice();
    listNumber++;
    d.makeRoomOpen = true;
    await devices.loadDevices();
  },

  /** Back: a "cycle" stop is forgotten, a door's stop stands and says so. */
  closeMakeRoom(): void {
    devices.dropDeviceQuestion();
    listNumber++;
    d.makeRoomOpen = false;
    if (roomStop.stop?.retry === 'cycle') roomStop.forget();
  },

  forgetLimitStop(): void {
    roomStop.forget();
  },

  /** Goes on from the door that stopped, and from no other. */
  async continueAfterRoom(): Promise<void> {
    devices.dropDeviceQuestion();
    const wasOpen = d.makeRoomOpen;
    if (wasOpen) listNumber++;
    d.makeRoomOpen = false;
    const stop = roomStop.stop;
    roomStop.forget();
    switch (stop?.retry) {
      case 'enable':
        await sync.setEnabled(true);
        break;
      case 'join':
        await pairing.openJoin(pairing.joinMode);
        break;
      case 'authorize':
        await pairing.lookForJoiner();
        if (pairing.role === 'authorize') await pairing.authorize();
        break;
      case 'cycle':
        await sync.syncNow();
        break;
      case 'move':
        moveGoesOn();
        return;
      default:
        break;
    }
    await sync.refresh();
    if (devices.listsDevices) await devices.loadDevices();
  },

  clearRemoved(): void {
    clearActLines();
  },

  dismissLockRefusal(): void {
    d.lockRefusal = null;
  },

  /** Leaving the page: the question is given back, act lines and any stop are forgotten, the list closes. */
  leavePage(): void {
    devices.dropDeviceQuestion();
    listNumber++;
    clearActLines();
    d.lockRefusal = null;
    d.makeRoomOpen = false;
    roomStop.forget();
  },
};

/** The account move's own going on after a removal made room for it. */
export function onRoomForMove(fn: () => void): void {
  moveGoesOn = fn;
}

onDeviceJoined(() => void devices.loadDevices());

// A change of hands takes the list: the next account's is read once its status says it has one.
sync.followHands(() => {
  if (d.deviceQuestion) devices.dropDeviceQuestion();
  questionTurn++;
  listNumber++;
  reads++;
  Object.assign(d, { ...FRESH, devicesStale: true });
});

export function resetDevicesForTests(): void {
  questionTurn++;
  listNumber++;
  reads++;
  Object.assign(d, { ...FRESH });
}
