// The conflict copies this device knows: the native side's own rows plus the
// copies this device's saves made (while both notes of such a mark exist).
// What the notice told about and the device ids this install has had are
// kept when the notes go, so nobody is told twice and a copy's device still
// reads true.
import { invoke } from '../bridge/client';
import { toFailure } from '../bridge/failure';
import type { ConflictMarkView } from '../conflictCopyWords';
import { data } from './data.svelte';
import { conflictMarks } from './merging';
import { readStored } from '../pageStorage/page-storage';
import { writeJson } from '../pageStorage/stored-json';

export const TOLD_KEY = 'quorvane.conflictCopyTold.v1';
export const DEVICE_IDS_KEY = 'quorvane.conflictCopyDeviceIds.v1';
export const TOLD_LIMIT = 500;
export const DEVICE_IDS_LIMIT = 16;

export interface ConflictRow {
  copyId: string;
  original: string;
  /** Empty on a copy an own save made. */
  losingDevice: string;
  losingAtMs: number;
  kind: 'text' | 'unknown';
}
export interface ConflictRead { deviceId: string | null; rows: ConflictRow[] }
export interface ConflictNotice { copyIds: string[] }

export const conflictCopies = $state<{ marks: Record<string, ConflictMarkView>; notice: ConflictNotice | null }>({
  marks: {},
  notice: null,
});

const toldThisWindow = new Set<string>();

/** A stored list of ids; null when it is there but unreadable. */
function storedIds(key: string): string[] | null {
  const text = readStored(key);
  if (text === null) return [];
  try {
    const v: unknown = JSON.parse(text);
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : null;
  } catch {
    return null;
  }
}

function readRows(v: unknown): ConflictRead {
  const o = (typeof v === 'object' && v !== null ? v : {}) as Record<string, unknown>;
  const rows = Array.isArray(o.rows) ? o.rows : [];
  return {
    deviceId: typeof o.deviceId === 'string' ? o.deviceId : null,
    rows: rows.filter((r): r is ConflictRow =>
      typeof r === 'object' && r !== null && typeof r.copyId === 'string' && typeof r.original === 'string' &&
      typeof r.losingDevice === 'string' && typeof r.losingAtMs === 'number'),
  };
}

async function readNative(): Promise<ConflictRead> {
  try {
    return readRows(await invoke('sync_conflicts'));
  } catch (e) {
    // Until the sync client answers, this device's own marks still show.
    if (toFailure(e).kind === 'unsupported') return { deviceId: null, rows: [] };
    throw e;
  }
}

function buildNotice(): void {
  const told = storedIds(TOLD_KEY);
  if (told === null) {
    // A card already seen is worse than one a little late.
    conflictCopies.notice = null;
    return;
  }
  const seen = new Set([...told, ...toldThisWindow]);
  const fresh = Object.values(conflictCopies.marks)
    .filter((m) => m.kind === 'copy' && !seen.has(m.copyId))
    .sort((a, b) => b.at - a.at)
    .map((m) => m.copyId);
  conflictCopies.notice = fresh.length > 0 ? { copyIds: fresh } : null;
}

async function readOnce(): Promise<void> {
  let read: ConflictRead;
  try {
    read = await readNative();
    const known = new Set(read.rows.map((r) => r.copyId));
    for (const own of conflictMarks()) {
      if (known.has(own.copyId)) continue;
      const [copy, original] = await Promise.all([
        invoke('entry_show', { id: own.copyId }),
        invoke('entry_show', { id: own.originalId }),
      ]);
      if (!copy || !original) continue;
      known.add(own.copyId);
      // A mark has no device: its text came from elsewhere.
      read.rows.push({ copyId: own.copyId, original: own.originalId, losingDevice: '', losingAtMs: Date.parse(own.losingAt), kind: 'text' });
    }
  } catch {
    console.warn('[conflicts] the conflict copies were not read; the captions stay as they were');
    return;
  }
  let ids = storedIds(DEVICE_IDS_KEY) ?? [];
  if (read.deviceId !== null) {
    ids = [...ids.filter((id) => id !== read.deviceId), read.deviceId].slice(-DEVICE_IDS_LIMIT);
    writeJson(DEVICE_IDS_KEY, ids);
  }
  const mine = new Set(ids);
  const marks: Record<string, ConflictMarkView> = {};
  for (const r of read.rows)
    marks[r.copyId] = {
      kind: r.kind === 'text' ? 'copy' : 'unknown',
      copyId: r.copyId,
      originalId: r.original,
      fromThisDevice: r.losingDevice !== '' && mine.has(r.losingDevice),
      at: r.losingAtMs,
    };
  conflictCopies.marks = marks;
  buildNotice();
}

let reading: Promise<void> | null = null;
let again = false;

/** One read at a time; a call during a read makes the read run once more. */
export function refreshConflictCopies(): Promise<void> {
  if (reading) {
    again = true;
    return reading;
  }
  reading = (async () => {
    try {
      do {
        again = false;
        await readOnce();
      } while (again);
    } finally {
      reading = null;
    }
  })();
  return reading;
}

/**
 * Once at the main window's root: a read now and after every change of
 * `version()`. The notice stands on every copy and its original at once, a
 * short list, so it is read whole.
 */
export function followConflictCopies(version: () => number = () => data.version): () => void {
  const stop = $effect.root(() => {
    $effect(() => {
      void version();
      void refreshConflictCopies();
    });
  });
  return stop;
}

export function dismissConflictNotice(notice: ConflictNotice): void {
  for (const id of notice.copyIds) toldThisWindow.add(id);
  const told = storedIds(TOLD_KEY) ?? [];
  const those = new Set(notice.copyIds);
  writeJson(TOLD_KEY, [...told.filter((id) => !those.has(id)), ...notice.copyIds].slice(-TOLD_LIMIT));
  buildNotice();
}

/** Records the notice as seen, then answers the newest copy still there, or null. */
export async function showConflictNotice(notice: ConflictNotice): Promise<string | null> {
  dismissConflictNotice(notice);
  for (const id of notice.copyIds) {
    if (!conflictCopies.marks[id]) continue;
    try {
      if (await invoke('entry_show', { id })) return id;
    } catch {
      console.warn('[conflicts] a copy was not read');
    }
  }
  return null;
}

/** For tests: a fresh window. */
export function resetConflictCopiesForTests(): void {
  conflictCopies.marks = {};
  conflictCopies.notice = null;
  toldThisWindow.clear();
  reading = null;
  again = false;
}
