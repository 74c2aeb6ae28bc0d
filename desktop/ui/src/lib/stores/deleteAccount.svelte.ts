// The delete-account flow: the question read, the inline confirm, and the
// deletion through the session store. `busy` "deleteAccount" is held from
// the question's read to the answer, which turns sign-out and a second
// delete off.
import { invoke } from '../bridge/client';
import { accountHooks } from './accountHooks';
import { auth } from './auth.svelte';

const d = $state<{ asking: boolean | null }>({ asking: null });

let flow = 0;
let release: (() => void) | null = null;

function end(): void {
  flow++;
  d.asking = null;
  release?.();
  release = null;
}

export const deleteAccount = {
  /** null, or whether the synced backup is deleted too. */
  get asking(): boolean | null {
    return d.asking;
  },

  async begin(): Promise<void> {
    if (auth.busy !== null || d.asking !== null) return;
    const mine = ++flow;
    release = auth.holding('deleteAccount');
    let deletesBackup = false;
    try {
      deletesBackup = (await invoke('delete_question'))?.deletesBackup === true;
    } catch {
      // No answer makes no claim about the backup.
    }
    if (mine !== flow) return;
    d.asking = deletesBackup || accountHooks.backupFoundThisLaunch();
  },

  /** Cancel, leaving the page, or the session ending. */
  cancel(): void {
    if (d.asking === null && release === null) return;
    end();
  },

  async confirm(): Promise<void> {
    if (d.asking === null) return;
    d.asking = null;
    flow++;
    const deleted = await auth.deleteAccount();
    end();
    if (deleted) accountHooks.readSyncStatus();
  },
};

export function resetDeleteAccountForTests(): void {
  end();
}
