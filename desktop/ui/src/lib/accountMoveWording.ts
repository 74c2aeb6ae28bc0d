// What an account move says: its working and done lines, the failure line by
// failure and kind, and the counted lines of its questions. The account they
// name is always the backup's, never the signed-in one.
import type { MoveKind } from './bridge/moveRecords';
import { n, t } from './copy';
import { NOT_AVAILABLE_LINE } from './syncLines';

export const CHECKING_LINE = "Checking your account's backup…";
export const CHECK_FAILED_LINE = "Couldn't check your account's backup just now. Try again later to bring in or merge notes.";
export const MOVE_OFFLINE_LINE = "You're offline. Connect to the internet to bring in or merge notes.";

const FAILED_LINES: Record<MoveKind, string> = {
  bringIn: "Couldn't bring in your notes. Nothing on this device was changed. Try again.",
  merge: "Couldn't merge. Nothing on this device was changed. Try again.",
  mergeBack: "Couldn't back up these notes again. Nothing on this device was changed. Try again.",
  noNotesTurnOn: "Couldn't turn backup on. Nothing on this device was changed. Try again.",
};

export function failedLine(kind: MoveKind): string {
  return t(FAILED_LINES[kind]);
}

/** The line of a move that failed with `failure` (a run's failure, a look's word or "stopped"). */
export function moveFailureLine(failure: string | null, kind: MoveKind): string {
  if (kind === 'mergeBack') {
    if (failure === 'offline') return t("You're offline. Connect to the internet to back up these notes again.");
    if (failure === 'serverFailed' || failure === 'couldNotCheck') return t("Couldn't check your account's backup just now. Try again later.");
  }
  switch (failure) {
    case 'carriesDeletions':
      return t("Couldn't merge yet: deletions made on this device haven't reached its backup. Sign in to that account so they finish backing up, then try again.");
    case 'offline':
      return kind === 'noNotesTurnOn' ? t("You're offline. Connect to the internet to turn backup on.") : t(MOVE_OFFLINE_LINE);
    case 'serverFailed':
    case 'couldNotCheck':
      return kind === 'noNotesTurnOn' ? failedLine(kind) : t(CHECK_FAILED_LINE);
    case 'syncClosed':
      return t(NOT_AVAILABLE_LINE);
    case 'stopped':
      return t('Stopped. Nothing on this device was changed.');
    default:
      return failedLine(kind);
  }
}

export function workingLine(kind: MoveKind): string {
  switch (kind) {
    case 'bringIn':
      return t('Bringing in your notes…');
    case 'merge':
      return t('Merging notes…');
    case 'mergeBack':
      return t('Backing up your notes…');
    default:
      return t('Turning sync on…');
  }
}

/** The done lines, in order; the new-keyset sentence only where asked for. */
export function doneLines(kind: MoveKind, account: string, driveStopped: boolean, newKeyset: boolean): string[] {
  if (kind === 'merge') {
    return [driveStopped
      ? t('Merged here. The rest will finish backing up the next time this device is online.')
      : t('Merged. These notes are now backed up to your account.')];
  }
  if (kind === 'bringIn') {
    return [driveStopped
      ? t('The old notes were removed. Your notes will finish arriving the next time this device is online.')
      : t('Your notes are on this device.')];
  }
  const lines = [t('Backed up again to {account}.', { account })];
  if (driveStopped) lines.push(t('The rest will finish backing up the next time this device is online.'));
  if (newKeyset) lines.push(t('Your other devices will need to be connected to your backup again.'));
  return lines;
}

export function chooseBody(notes: number, account: string): string {
  return n(
    notes,
    'There is 1 note on this device. It backs up to {account}, not the account you just signed in to. What would you like to do?',
    'There are {n} notes on this device. They back up to {account}, not the account you just signed in to. What would you like to do?',
    { account },
  );
}

export function mergeConfirmLines(notes: number, waiting: number, account: string): string[] {
  const lines = [
    n(
      notes,
      '1 note on this device backs up to {account}. Merging copies it into your account too.',
      '{n} notes on this device back up to {account}. Merging copies them into your account too.',
      { account },
    ),
  ];
  if (waiting > 0) {
    lines.push(
      n(
        waiting,
        "1 recent change never reached {account}. If it's an edit, it will be backed up to your account only. If it's a deletion, it's dropped: it never reached {account} either, and if your account also has that note, it will come back here.",
        '{n} recent changes never reached {account}. Edits among them will be backed up to your account only. Deletions among them are dropped: they never reached {account} either, and any of those notes your account also has will come back here.',
        { account },
      ),
    );
  }
  return lines;
}

export function emptyTurnOnDropLine(waiting: number, account: string): string {
  return n(
    waiting,
    "1 change made here never reached {account}. Turning backup on here drops it, so that account won't get it.",
    "{n} changes made here never reached {account}. Turning backup on here drops them, so that account won't get them.",
    { account },
  );
}

export function waitingForLine(waiting: number, account: string): string {
  return n(waiting, '1 change is waiting for {account}.', '{n} changes are waiting for {account}.', { account });
}

/** "… last backed up to {account} on {date}.", without the date when it is not known. */
export function lastBackedUpTail(account: string, date: string | null): string {
  return date
    ? t('The notes being removed were last backed up to {account} on {date}.', { account, date })
    : t('The notes being removed were last backed up to {account}.', { account });
}
