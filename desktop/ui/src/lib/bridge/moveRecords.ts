// The account-move records the native side answers.
import type { SyncStatus } from './syncRecords';

export type MoveKind = 'bringIn' | 'merge' | 'mergeBack' | 'noNotesTurnOn';
export type MoveLookWord = 'hasBackup' | 'nothingBackedUp' | 'offline' | 'syncClosed' | 'couldNotCheck';

/** Answer of "sync_move_look". */
export interface MoveLookAnswer {
  status: SyncStatus;
  /** The pending join's edits; null when its stash cannot be read. */
  inJoin: number | null;
  look: MoveLookWord;
  /** A run asked for under another session comes back "gone". */
  sessionEpoch: number;
}

export type MoveOutcome =
  | 'done' | 'stopped' | 'failed' | 'needsJoin' | 'deviceLimit' | 'signIn' | 'needsConsent' | 'gone' | 'notDue' | 'needsPerson';

/** Answer of "sync_move_run" and "sync_merge_back_auto". */
export interface MoveAnswer {
  status: SyncStatus;
  outcome: MoveOutcome;
  failure: 'offline' | 'serverFailed' | 'syncClosed' | 'carriesDeletions' | 'other' | null;
  newKeyset: boolean;
  driveStopped: boolean;
  /** Shown once, stored nowhere. */
  recoveryCode: string | null;
  deviceLimit: number | null;
}
