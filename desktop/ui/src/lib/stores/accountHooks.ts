// Where the account and leaving stores tell stores that import them: the
// Ask thread, the sync store, the account-move flow and the clean-up
// instructions. A hook breaks what would be an import cycle; each does
// nothing until its owner installs it.
export interface AccountHooks {
  /** Who holds the Ask thread now: the signed-in user's id, or null for nobody. */
  askThreadHolder: (userId: string | null) => void;
  /** The Ask history describes notes that are gone. */
  clearAskHistory: () => void;
  /** Another person's session replaced the last one. */
  syncHandsChanged: () => void;
  /** Read the sync status again (after a removal, a deletion, a cut-off). */
  readSyncStatus: () => void;
  /** The sync store's conflict-copy marks point at notes that are gone. */
  clearConflictMarks: () => void;
  /** Whether a turn-on this launch found a backup on the account. */
  backupFoundThisLaunch: () => boolean;
  /** The account-move flow: another person's session replaced the last one. */
  moveHandsChanged: () => void;
  /** The account-move flow: a real sign-in happened; it may owe its question. */
  moveAfterSignIn: () => void;
  /** The clean-up instructions go back to the built-in ones. */
  resetCleanupInstructions: () => void;
}

const NONE: AccountHooks = {
  askThreadHolder: () => {},
  clearAskHistory: () => {},
  syncHandsChanged: () => {},
  readSyncStatus: () => {},
  clearConflictMarks: () => {},
  backupFoundThisLaunch: () => false,
  moveHandsChanged: () => {},
  moveAfterSignIn: () => {},
  resetCleanupInstructions: () => {},
};

export const accountHooks: AccountHooks = { ...NONE };

export function installAccountHooks(hooks: Partial<AccountHooks>): void {
  Object.assign(accountHooks, hooks);
}

export function resetAccountHooksForTests(): void {
  Object.assign(accountHooks, NONE);
}
