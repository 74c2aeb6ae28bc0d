// The lines of the sign-out question, its two confirmations, the plain
// confirm and the delete confirm, built from what the native side said.
import type { SignOutQuestionFacts } from './bridge/records';
import { n, t } from './copy';
import { syncLocale } from './copy/sync-time';

export const BACK_UP_AGAIN = 'Back up these notes again';

type Facts = Pick<SignOutQuestionFacts, 'asks' | 'offersRemove' | 'unbackedChanges' | 'lastBackedUpMs' | 'maskedEmail'>;

/** The other account as the backup names it, or "another account". */
export function accountName(facts: Pick<SignOutQuestionFacts, 'maskedEmail'>): string {
  return facts.maskedEmail ? facts.maskedEmail : t('another account');
}

/** A backup's date in the medium style of the sync locale; null without one. */
export function backupDate(ms: number | null, locale: string = syncLocale()): string | null {
  if (ms === null || !Number.isFinite(ms) || ms <= 0) return null;
  return new Intl.DateTimeFormat(locale, { dateStyle: 'medium' }).format(new Date(ms));
}

export const questionTitle = (): string => t('Keep the notes on this device?');

/** The question's body: what backs up where, and what a removal would lose. */
export function questionBody(facts: Facts): string[] {
  const other = facts.asks === 'otherAccount';
  const account = accountName(facts);
  if (!facts.offersRemove) {
    return [
      other
        ? t(`Your backup on {account} is missing recent changes from this device, so the notes can't be removed here yet. To remove them, sign in as {account} and choose "${BACK_UP_AGAIN}" on the Sync page first.`, { account })
        : t(`Your backup is missing recent changes from this device, so the notes can't be removed here yet. To remove them, choose "${BACK_UP_AGAIN}" on the Sync page first.`),
    ];
  }
  const lines = [
    other
      ? t('These notes back up to {account}. You can keep them on this device or remove them from it.', { account })
      : t('Your notes back up to this account. You can keep them on this device or remove them from it.'),
  ];
  if (facts.unbackedChanges > 0)
    lines.push(
      n(
        facts.unbackedChanges,
        "1 change on this device hasn't been backed up yet. If you remove the notes, that change will be lost.",
        "{n} changes on this device haven't been backed up yet. If you remove the notes, those changes will be lost.",
      ),
    );
  return lines;
}

export const plainTitle = (): string => t('Sign out of Quorvane?');
export const plainBody = (): string => t("Your notes stay on this device. You'll need to sign in again to use cloud AI.");

export const firstTitle = (): string => t('Remove the notes from this device?');

/** The first confirmation: what goes, what is lost, and the only-device warning. */
export function firstBody(facts: Facts, onlyDevice: boolean, locale?: string): string[] {
  const other = facts.asks === 'otherAccount';
  const account = accountName(facts);
  const date = backupDate(facts.lastBackedUpMs, locale);
  const lines = [
    t('This deletes every note on this device, with its voice recordings, Ask history and scheduled reminders. Your settings stay.'),
  ];
  if (facts.unbackedChanges > 0) {
    lines.push(
      other
        ? n(facts.unbackedChanges, '1 change made here since {account} last backed up will be lost for good.',
          '{n} changes made here since {account} last backed up will be lost for good.', { account })
        : n(facts.unbackedChanges, '1 change was never backed up and will be lost for good.',
          '{n} changes were never backed up and will be lost for good.'),
    );
  } else if (other) {
    lines.push(date
      ? t('These notes were last backed up to {account} on {date}.', { account, date })
      : t('These notes were last backed up to {account}.', { account }));
  } else {
    lines.push(date
      ? t('Your notes were last backed up to this account on {date}.', { date })
      : t('Your notes were last backed up to this account.'));
  }
  if (!other && onlyDevice)
    lines.push(t("This is the only device connected to your backup. To get your notes back on another device, you'll need your recovery code."));
  return lines;
}

export const secondTitle = (): string => t('Remove everything from this device?');
export const secondBody = (): string => t("This can't be undone.");

export const REMOVED_LINE = 'The notes were removed from this device.';
export const NOT_REMOVED_LINE = "Couldn't remove the notes. Nothing was changed, and you're still signed in.";
export const EXPORT_FAILED_LINE = "Couldn't export your notes.";

export function exportedLine(notes: number, categories: number): string {
  return t('Exported {notes} and {categories}.', {
    notes: n(notes, '1 note', '{n} notes'),
    categories: n(categories, '1 category', '{n} categories'),
  });
}

export const deleteTitle = (): string => t('Delete your Quorvane account?');

export function deleteBody(deletesBackup: boolean): string[] {
  const lines = [t('This permanently deletes your account and its data. Your notes on this device are kept.')];
  if (deletesBackup) lines.push(t('Your synced backup is deleted too, and your other devices stop syncing.'));
  return lines;
}
