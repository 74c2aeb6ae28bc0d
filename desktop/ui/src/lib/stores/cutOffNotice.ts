// The line for a device cut off from sync on another of the person's
// devices: owed at start and after "sync:cut-off", said once, and asked for
// only while the window is in front, so nobody misses it.
import { invoke, listen } from '../bridge/client';
import type { Unlisten } from '../bridge/transport';
import { t } from '../copy';
import { accountHooks } from './accountHooks';
import { auth } from './auth.svelte';
import { showInfo } from './toast.svelte';
import { CUT_OFF_LINE } from '../syncLines';

export { CUT_OFF_LINE };

export interface CutOffOptions {
  /** Whether the window is focused and visible now. */
  inFront?: () => boolean;
  target?: Window;
}

const defaultInFront = (): boolean =>
  typeof document !== 'undefined' && document.visibilityState === 'visible' && document.hasFocus();

/** Main window only. */
export async function followCutOffNotice({ inFront = defaultInFront, target = window }: CutOffOptions = {}): Promise<Unlisten> {
  let owed = true;
  let asking = false;
  const ask = async () => {
    if (!owed || asking || !inFront()) return;
    asking = true;
    try {
      const say = await invoke('sync_cut_off_notice_take');
      owed = false;
      if (say === true) showInfo(t(CUT_OFF_LINE));
    } catch {
      // Unanswered (an older build): nothing is owed until the next cut-off.
      owed = false;
    } finally {
      asking = false;
    }
  };
  const off = await listen('sync:cut-off', () => {
    owed = true;
    void auth.refresh();
    accountHooks.readSyncStatus();
    void ask();
  });
  const onChange = () => void ask();
  target.addEventListener('focus', onChange);
  target.document?.addEventListener('visibilitychange', onChange);
  void ask();
  return () => {
    off();
    target.removeEventListener('focus', onChange);
    target.document?.removeEventListener('visibilitychange', onChange);
  };
}
