// Shared set-up of the pairing and device-list tests: the sessions, progress
// and rosters the native side would answer, and a store with none of them.
import type { PairProgress, PairSession, SyncDevice, SyncRoster } from '../../src/lib/bridge/pairRecords';
import { resetDevicesForTests } from '../../src/lib/stores/devices.svelte';
import { resetPairingForTests } from '../../src/lib/stores/pairing.svelte';
import { resetRoomStopForTests } from '../../src/lib/stores/roomStop.svelte';
import { freshSync } from './sync-fixture';

export const START = Date.UTC(2026, 11, 18, 10, 0, 0);
export const LIFE_MS = 300_000;

export function sessionOf(more: Partial<PairSession> = {}): PairSession {
  return {
    sessionId: 'sess-1', mode: 'qr', label: 'Work laptop', expiresAtMs: Date.now() + LIFE_MS,
    qrPayload: more.mode === 'sas' ? null : 'AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJA==', ...more,
  };
}

export function progressOf(phase: PairProgress['phase'], more: Partial<PairProgress> = {}): PairProgress {
  return { phase, sas: phase === 'waiting' ? null : '1234 5678', label: null, expiresAtMs: Date.now() + LIFE_MS, joinerConfirmed: false, ...more };
}

export function deviceOf(id: string, more: Partial<SyncDevice> = {}): SyncDevice {
  return { id, label: id === 'me' ? 'This computer' : `Device ${id}`, cursor: 1, lastSeenMs: 0, thisDevice: id === 'me', ...more };
}

export function rosterOf(devices: SyncDevice[], more: Partial<SyncRoster> = {}): SyncRoster {
  return { devices, namesHidden: false, failure: null, deviceLimit: null, ...more };
}

export const pairingRefusal = (word: string, limit?: number) =>
  limit === undefined ? { kind: 'pairing', message: word } : { kind: 'pairing', message: word, limit };

export function freshPairing() {
  const fake = freshSync();
  resetPairingForTests();
  resetDevicesForTests();
  resetRoomStopForTests();
  fake.on('pair_cancel', () => null);
  fake.on('pair_drop_expired', () => null);
  fake.on('sync_device_pass_drop', () => null);
  return fake;
}
