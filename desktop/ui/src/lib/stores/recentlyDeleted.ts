// The 30-day sweep of the trash, run whenever a window takes focus. One
// sweep at a time: a call during a sweep gets the running one.
import { invoke } from '../bridge/client';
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
