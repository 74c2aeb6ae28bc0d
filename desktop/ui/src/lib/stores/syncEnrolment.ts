// What the Privacy page needs of sync: whether this computer agreed, is
// enrolled and is paused, read straight from the native status, and the
// local pause Delete all data turns on before it wipes.
import { invoke } from '../bridge/client';

export interface SyncEnrolment {
  consented: boolean;
  enrolled: boolean;
  paused: boolean;
}

/** The three facts; a status without them reads as not agreed, not enrolled. */
export async function readSyncEnrolment(): Promise<SyncEnrolment> {
  const status = (await invoke('sync_status')) as Record<string, unknown> | null;
  const yes = (key: string) => typeof status === 'object' && status !== null && status[key] === true;
  return { consented: yes('consented'), enrolled: yes('enrolled'), paused: yes('paused') };
}

/** Sync runs here: enrolled and not paused. */
export const syncsHere = (e: SyncEnrolment | null): boolean => !!e && e.enrolled && !e.paused;

/** A local pause: nothing is pulled back down while it holds. */
export async function pauseSyncHere(): Promise<void> {
  await invoke('sync_set_enabled', { enabled: false });
}
