// The stop for room: a door that met the account's device limit, held until
// a device is removed and the door goes on, or until it is forgotten. A
// turn-on that stopped on the limit is held by the sync store itself and
// read here as the "enable" door.
import { sync } from './sync.svelte';

/** The door that stopped: each goes on its own way once there is room. */
export type RoomRetry = 'enable' | 'join' | 'authorize' | 'cycle' | 'move';

export interface RoomStop {
  limit: number;
  retry: RoomRetry;
}

const own = $state<{ stop: RoomStop | null }>({ stop: null });

export const roomStop = {
  get stop(): RoomStop | null {
    if (own.stop) return own.stop;
    const turnOn = sync.limitStop;
    return turnOn ? { limit: turnOn.limit ?? 0, retry: 'enable' } : null;
  },
  set(stop: RoomStop): void {
    own.stop = stop;
    if (stop.retry !== 'enable') sync.forgetLimitStop();
  },
  forget(): void {
    own.stop = null;
    sync.forgetLimitStop();
  },
};

sync.followHands(() => {
  own.stop = null;
});

export function resetRoomStopForTests(): void {
  own.stop = null;
}
