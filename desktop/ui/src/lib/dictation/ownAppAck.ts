// The window's word to the pill that it put a take's words in.
import { emitTo } from '../bridge/client';

export function tellOwnAppTaken(take: number): void {
  emitTo('dictation', 'dictation:own-app-taken', { take }).catch(() => {});
}
