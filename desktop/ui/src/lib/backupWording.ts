// What the damaged notebook's confirms and the start-over warning say: each
// line names what the person has and what the step drops.
import type { DamagedFacts, StartOverAsk } from './bridge/syncRecords';
import { n, sentences, syncLocale, t } from './copy';
import { namedAccount } from './syncLines';

/** One confirm of "Keep the notes and back up again": its lines and its button. */
export interface DamagedConfirm {
  title: string | null;
  lines: string[];
  button: string;
}

function longDate(ms: number, locale: string): string {
  return new Intl.DateTimeFormat(locale, { dateStyle: 'medium' }).format(new Date(ms));
}

/**
 * The confirms of keeping a damaged notebook's notes: one for the account
 * signed in, two for another account or one this device can no longer read.
 */
export function damagedConfirms(facts: DamagedFacts, locale: string = syncLocale()): DamagedConfirm[] {
  if (facts.sameAccount)
    return [{ title: null, lines: [t('Your notes stay on this device and back up to this account again.')], button: t('Back up again') }];
  const account = facts.accountKnown ? namedAccount(facts.provider, facts.maskedEmail) : null;
  const first = account
    ? facts.lastBackedUpMs != null
      ? t('Your notes were last backed up to {account} on {date}. Backing up again copies them into your account too.', {
          account, date: longDate(facts.lastBackedUpMs, locale),
        })
      : t('Your notes were last backed up to {account}. Backing up again copies them into your account too.', { account })
    : t('Your notes were last backed up to an account this device can no longer read. It may be this one. Backing up again copies them into your account.');
  const stop = account
    ? t('This device will stop backing up to {account}.', { account })
    : t('This device will stop backing up to the account it used before.');
  return [
    { title: null, lines: [first], button: t('Continue') },
    { title: t('Copy these notes into your account?'), lines: [stop], button: t('Back up again') },
  ];
}

/** What turning backup on again drops; empty when nothing waits. */
export function startOverWarning(waiting: StartOverAsk['waiting']): string {
  const categories = waiting.categories > 0
    ? n(
        waiting.categories,
        '1 category here has changes that never reached the backup. Turning backup on again drops them.',
        '{n} categories here have changes that never reached the backup. Turning backup on again drops them.',
      )
    : null;
  const changes = waiting.inJoin > 0
    ? n(
        waiting.inJoin,
        '1 change here never reached the backup. Turning backup on again drops it.',
        '{n} changes here never reached the backup. Turning backup on again drops them.',
      )
    : null;
  return sentences([categories, changes]);
}
