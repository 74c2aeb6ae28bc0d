// Where on the Sync page a card elsewhere sent the person: "testCode" opens
// the recovery code test, "devices" scrolls to the device list.
import { openSettings } from './ui.svelte';

export type SyncRoute = 'testCode' | 'devices';

export const syncRoute = $state<{ route: SyncRoute | null }>({ route: null });

export function openSyncAt(route: SyncRoute): void {
  syncRoute.route = route;
  openSettings('sync');
}

/** The page took the route: it is not taken again. */
export function takeSyncRoute(): SyncRoute | null {
  const route = syncRoute.route;
  syncRoute.route = null;
  return route;
}
