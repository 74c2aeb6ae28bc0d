// The trash: its 30-day sweep, run whenever a window takes focus (one sweep
// at a time: a call during a sweep gets the running one), and the reads and
// writes of the Recently Deleted page.
import { invoke } from '../bridge/client';
import type { DeletedRow, DeleteNowReach, DeleteNowWord } from '../bridge/records';
import { invalidate } from './data.svelte';

let running: Promise<number> | null = null;

export function sweepDeleted(): Promise<number> {
  if (running) return running;
  running = (async () => {
    try {
      const removed = await invoke('deleted_sweep');
      if (removed > 0) await invalidate();
      return removed;
    } catch {
      // The row stays hidden by its age; the next focus tries again.
      console.warn('[trash] the sweep of old deleted notes failed');
      return 0;
    } finally {
      running = null;
    }
  })();
  return running;
}

/** The trash as the notebook holds it now, newest first. */
export function deletedEntries(): Promise<DeletedRow[]> {
  return invoke('deleted_entries');
}

/** Puts a note back; false when it was already gone. */
export function recoverDeleted(id: string): Promise<boolean> {
  return invoke('deleted_recover', { id });
}

/** Where deleting a note now would reach (this device, every device, the only copy). */
export function deleteNowReach(id: string): Promise<DeleteNowReach> {
  return invoke('deleted_reach', { id });
}

export function deleteForGood(id: string): Promise<DeleteNowWord> {
  return invoke('deleted_delete_now', { id });
}
