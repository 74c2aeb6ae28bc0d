// The automatic merge back: while the backup is behind, the main window
// tries once each time it comes to the front. The native side checks the
// rest again under its own reads; "notDue" means it did not start, so the
// try is given back. Failures say nothing: the row's button stays and the
// next time in front tries again.
import { untrack } from 'svelte';
import { invoke } from '../bridge/client';
import type { MoveAnswer } from '../bridge/moveRecords';
import { doneLines } from '../accountMoveWording';
import { autoMergeBackDue } from '../autoMergeBackPolicy';
import { accountMoves } from './accountMoves.svelte';
import { deleteAccount } from './deleteAccount.svelte';
import { pairing } from './pairing.svelte';
import { signOut } from './signOut.svelte';
import { sync } from './sync.svelte';
import { showInfo } from './toast.svelte';
import { flushPending } from './writes';

const a = $state({ running: false });
let trySpent = false;
/** The Sync page's code entry or replace question is open. */
let pageHolds = false;
/** Whether the window is in front; replaced in tests. */
let inFront: () => boolean = () =>
  typeof document !== 'undefined' && document.visibilityState === 'visible' && document.hasFocus();

function due(): boolean {
  return autoMergeBackDue({
    inFront: inFront(),
    gate: sync.status?.gate ?? null,
    moveOpen: accountMoves.flowOpen || accountMoves.busy,
    keyScreen: pageHolds || pairing.role !== null || sync.busy,
    leavingQuestion: signOut.step !== null || deleteAccount.asking !== null,
    codeOnScreen: sync.recoveryCode !== null,
    trySpent,
  });
}

export const autoMergeBack = {
  get running(): boolean {
    return a.running;
  },
  get due(): boolean {
    return due();
  },
  /** The Sync page says a key screen of its own is up (or gone). */
  hold(on: boolean): void {
    pageHolds = on;
  },
  /** The window lost the front: the next time in front has its try again. */
  lostFront(): void {
    trySpent = false;
  },

  async tryNow(): Promise<void> {
    if (a.running || !due()) return;
    a.running = true;
    const turn = accountMoves.handsTurn;
    try {
      await flushPending();
      if (turn !== accountMoves.handsTurn || !due()) return;
      trySpent = true;
      const answer: MoveAnswer = await invoke('sync_merge_back_auto');
      if (answer.outcome === 'notDue') {
        trySpent = false;
        return;
      }
      if (turn !== accountMoves.handsTurn) return;
      sync.adoptStatus(answer.status);
      if (answer.outcome === 'done') {
        accountMoves.backingUpAgain();
        if (sync.status?.consented) {
          const account = accountMoves.backupNow;
          showInfo(doneLines('mergeBack', account, answer.driveStopped === true, false).join(' '));
        }
      }
    } catch {
      // Nothing is said: the next time in front tries again.
    } finally {
      a.running = false;
    }
  },
};

/** Follows the window and the status from launch; answers the unfollow. */
export function followAutoMergeBack(): () => void {
  const onBlur = () => autoMergeBack.lostFront();
  const onFocus = async () => {
    await sync.refresh();
    await autoMergeBack.tryNow();
  };
  window.addEventListener('blur', onBlur);
  window.addEventListener('focus', onFocus);
  const stopEffect = $effect.root(() => {
    $effect(() => {
      const behind = sync.status?.gate === 'relayBehind';
      untrack(() => {
        if (behind) void autoMergeBack.tryNow();
        else accountMoves.backingUpAgain();
      });
    });
  });
  void (async () => {
    if (!sync.status) await sync.refresh();
    await autoMergeBack.tryNow();
  })();
  return () => {
    window.removeEventListener('blur', onBlur);
    window.removeEventListener('focus', onFocus);
    stopEffect();
  };
}

export function resetAutoMergeBackForTests(front: () => boolean = () => true): void {
  a.running = false;
  trySpent = false;
  pageHolds = false;
  inFront = front;
}
