// The lines of the Sync page's status row and of a turn-on's answer. Every
// line comes from the wording bundle; the native status decides what is
// true, these only say it.
import type { BackupFacts, EnableOutcome, SyncEnableResult, SyncStatus } from './bridge/syncRecords';
import { n, syncLocale, t } from './copy';
import { keyUnreadableLine, sessionUnreadableLine } from './sessionCopy';

export const SYNC_OFF_LINE = 'Sync is off on this device';
export const NOTHING_SENT_LINE = 'Off. Nothing has been sent.';
export const NOT_AVAILABLE_LINE = "Sync isn't available right now — try again later.";
export const GARBLED_LINE =
  'Sync is held up: the server keeps sending answers that make no sense, so none of them is used. Quorvane keeps trying, and your changes stay safe on this device.';
// Changes the server keeps serving at one place that this device cannot
// open: sync stops, in words, never the error's name.
export const UNOPENABLE_LINE =
  "Sync stopped: the server keeps sending changes this device can't open, so none of them is used. Your notes on this device are untouched.";
// A turn-on that met the same: in words, never the error's name.
export const GARBLED_TURN_ON_LINE =
  "Couldn't turn backup on: the server sent answers that make no sense. Your notes stay safe on this device. Try again later.";
export const NEEDS_START_OVER_LINES = [
  'Backup needs to be turned on again on this device. Your notes stay here.',
  'You may need another of your devices or your recovery code.',
] as const;
// Another device's ops arrived stamped far ahead of this device's clock
// (or this clock is far behind theirs): sync goes on, the person is told.
export const CLOCKS_APART_LINE =
  "Your devices' clocks are far apart. Sync goes on, but check the date and time on each of your devices.";
export const STOPPED_BEHIND_LINE = 'Sync stopped: the backup is missing recent changes from this device.';
// Another of the person's devices cut this one off: its notes stay here.
export const CUT_OFF_LINE = 'This device was cut off from sync on another of your devices. The notes already on it stay here.';
export const STORAGE_FULL_LINE = "Sync stopped: this account's sync storage is full. Your changes stay safe on this device.";

/** A line and, under it, its detail. */
export interface RowLine {
  line: string;
  detail: string | null;
}

const row = (line: string, detail: string | null = null): RowLine => ({ line: t(line), detail: detail && t(detail) });

function providerBrand(provider: string | null | undefined): string | null {
  if (provider === 'apple') return 'Apple';
  if (provider === 'google') return 'Google';
  return provider ? provider : null;
}

/** How a line names the account the notes back up to; null when nothing names one. */
export function namedAccount(provider: string | null | undefined, maskedEmail: string | null | undefined): string | null {
  const address = maskedEmail?.trim() ? maskedEmail.trim() : null;
  const known = provider === 'apple' || provider === 'google';
  if (address) return known ? `${address} (${providerBrand(provider)})` : address;
  if (provider === 'apple') return t('your Apple account (email hidden)');
  if (provider) return t('your {provider} account', { provider: providerBrand(provider) ?? provider });
  return null;
}

/** The account a line must name: "another account" when nothing names one. */
export function accountOrAnother(provider: string | null | undefined, maskedEmail: string | null | undefined): string {
  return namedAccount(provider, maskedEmail) ?? t('another account');
}

/** The server's cap on one snapshot, in binary units with one truncated decimal. */
export function tooLargeSize(bytes: number): string {
  const units: [number, string][] = [[2 ** 30, 'GB'], [2 ** 20, 'MB'], [2 ** 10, 'KB']];
  for (const [size, unit] of units) {
    if (bytes < size) continue;
    const tenths = Math.floor((bytes * 10) / size);
    const whole = Math.floor(tenths / 10);
    const decimal = tenths % 10;
    return `${decimal === 0 ? whole : `${whole}.${decimal}`} ${unit}`;
  }
  return `${bytes} bytes`;
}

export function deviceLimitLine(limit: number | null | undefined): string {
  if (!limit) return t('This account already backs up from as many devices as it can. Remove one you no longer use to add this one.');
  return n(
    limit,
    'This account already backs up from 1 device, the most it can. Remove one you no longer use to add this one.',
    'This account already backs up from {n} devices, the most it can. Remove one you no longer use to add this one.',
  );
}

const DAY_MS = 86_400_000;

const midnightOf = (d: Date): number => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

/** "today", "yesterday" or "on {date}", by calendar days here. */
export function dayPhrase(at: Date, now: Date, locale: string = syncLocale()): string {
  const gap = midnightOf(now) - midnightOf(at);
  if (gap <= 0) return t('today');
  // A change of the clocks makes a day 23 or 25 hours long.
  if (gap < 1.5 * DAY_MS) return t('yesterday');
  return t('on {date}', { date: new Intl.DateTimeFormat(locale, { dateStyle: 'medium' }).format(at) });
}

export function waitingLine(pending: number): string | null {
  if (pending <= 0) return null;
  return n(pending, '1 change waiting to back up.', '{n} changes waiting to back up.');
}

export function backsUpLine(backup: BackupFacts | null, now: Date): string {
  const account = backup ? namedAccount(backup.provider, backup.maskedEmail) : null;
  if (!account) return t('Syncing with {recipient}.', { recipient: t("Quorvane's server") });
  const last = backup?.lastBackedUpMs != null ? t('Last backed up {day}.', { day: dayPhrase(new Date(backup.lastBackedUpMs), now) }) : null;
  return [t('Backs up to {account}.', { account }), last].filter(Boolean).join(' ');
}

export function pausedLine(backup: BackupFacts | null): string {
  const account = backup ? namedAccount(backup.provider, backup.maskedEmail) : null;
  if (backup?.state === 'neverBackedUp' || account)
    return t('Backup paused: the backup on {account} is missing recent changes from this device.', {
      account: account ?? t('another account'),
    });
  return t(STOPPED_BEHIND_LINE);
}

export function unreadableLine(which: 'note' | 'category' | 'other' | null): string {
  if (which === 'note') return t("One note can't be read, so backup is paused. Your notes are untouched.");
  if (which === 'category') return t("One category can't be read, so backup is paused. Your notes are untouched.");
  return t("Backup is paused because this device can't read part of its notebook. Your notes are untouched.");
}

export function unexpectedLine(detail: string | null | undefined): string {
  return t("Sync stopped after an unexpected error ({why}). Turning sync off and on may help; if it doesn't, please report it.", {
    why: detail ?? 'unknown',
  });
}

/** The status row under the switch: first match wins. */
export function syncRow(status: SyncStatus | null, { syncing = false, now = new Date() } = {}): RowLine {
  if (!status) return row(SYNC_OFF_LINE);
  if (status.unreadable) return { line: unreadableLine(status.unreadable), detail: null };
  if (status.gate === 'statusUnreadable') return row(NOT_AVAILABLE_LINE);
  if (status.gate === 'sessionUnreadable') return { line: sessionUnreadableLine(), detail: null };
  const backup = status.backup;
  if (!backup) return row(SYNC_OFF_LINE);
  if (status.gate === 'relayBehind') return { line: pausedLine(backup), detail: null };
  const waiting = waitingLine(status.outboxPending);
  if (status.keyUnreadable) return { line: keyUnreadableLine(), detail: waiting };
  if (status.gate === 'otherAccount') return row('Off — notes back up to another account');
  if (status.gate === 'needsStartOver') return row(NEEDS_START_OVER_LINES[0], NEEDS_START_OVER_LINES[1]);
  if (!(status.gate === 'ready' && status.installed && status.countsAsThisAccount)) {
    const everOn = status.enrolled || backup.everBackedUp || backup.sharedBefore;
    return row(everOn ? SYNC_OFF_LINE : NOTHING_SENT_LINE);
  }
  if (status.needsConnect)
    return row(
      'Connect this device first',
      "To use your account's backup on this device, connect it first — from a device that already backs up, or with your recovery code.",
    );
  if (!status.consented || status.paused) return row(SYNC_OFF_LINE, 'Changes are kept here and go up when you turn it back on.');
  if (syncing) return row('Syncing…');
  switch (status.health) {
    case 'unauthorized':
      return row('Sync stopped: your Quorvane sign-in is no longer valid. Sign in again, then turn sync off and on.');
    case 'cutOff':
      return row(CUT_OFF_LINE);
    case 'receiving':
      // A join still reading the account: never "backs up", which it has not.
      return { line: t('Syncing…'), detail: waiting };
    case 'quotaExceeded':
      return row(STORAGE_FULL_LINE);
    case 'syncClosed':
    case 'serverFailed':
      return row(NOT_AVAILABLE_LINE);
    case 'deviceLimit':
      return { line: deviceLimitLine(status.deviceLimit), detail: null };
    case 'relayBehind':
      return { line: pausedLine(backup), detail: null };
    case 'unreadableNote':
      return { line: unreadableLine('note'), detail: null };
    case 'unreadableCategory':
      return { line: unreadableLine('category'), detail: null };
    case 'relayGarbled':
      return { line: t(GARBLED_LINE), detail: waiting };
    case 'clockSkew':
      return { line: t(CLOCKS_APART_LINE), detail: waiting };
    case 'relayUnopenable':
      return { line: t(UNOPENABLE_LINE), detail: waiting };
    case 'unexpected':
      return { line: unexpectedLine(status.detail), detail: null };
    default:
      return { line: backsUpLine(backup, now), detail: waiting };
  }
}

/** The row under the status while a snapshot is over the server's cap. */
export function tooLargeRow(limit: number): RowLine {
  return {
    line: t('This notebook is too big to compact'),
    detail: t(
      "Your notes still sync, but Quorvane can't tidy up the sync history on this device: a full copy of the notebook is larger than the {size} the server accepts in one go.",
      { size: tooLargeSize(limit) },
    ),
  };
}

/** What a failed turn-on says; null where the page says nothing. */
export function turnOnFailureLine(failure: string | null, changed: boolean): string | null {
  switch (failure) {
    case 'unauthorized':
      return null;
    case 'cutOff':
      return t(CUT_OFF_LINE);
    case 'syncClosed':
      return t(NOT_AVAILABLE_LINE);
    case 'offline':
      return t("You're offline. Connect to the internet to turn backup on.");
    case 'deviceLimit':
      return deviceLimitLine(null);
    case 'quotaExceeded':
      return t(STORAGE_FULL_LINE);
    case 'relayBehind':
      return t(STOPPED_BEHIND_LINE);
    case 'relayGarbled':
      return t(GARBLED_TURN_ON_LINE);
    case 'unreadableNote':
      return unreadableLine('note');
    case 'unreadableCategory':
      return unreadableLine('category');
    default:
      return changed
        ? t("Couldn't turn backup on. Try again.")
        : t("Couldn't turn backup on. Nothing on this device was changed. Try again.");
  }
}

/** What a failed turn-on of a notebook with nothing of its own to keep says (a start over among them). */
export function emptyTurnOnFailureLine(failure: string | null): string {
  switch (failure) {
    case 'offline':
      return t("You're offline. Connect to the internet to turn backup on.");
    case 'syncClosed':
      return t(NOT_AVAILABLE_LINE);
    case 'relayGarbled':
      return t(GARBLED_TURN_ON_LINE);
    case 'stopped':
      return t('Stopped. Nothing on this device was changed.');
    default:
      return t("Couldn't turn backup on. Nothing on this device was changed. Try again.");
  }
}

/** What a refused turn-on says for a door the notebook keeps shut. */
export function refusalLine(outcome: EnableOutcome | string, status: SyncStatus | null, failure: string | null = null): string | null {
  switch (outcome) {
    case 'otherAccount':
      return t("These notes back up to {account}, so this can't be done here.", {
        account: accountOrAnother(status?.backup?.provider, status?.backup?.maskedEmail),
      });
    case 'needsStartOver':
      return NEEDS_START_OVER_LINES.map((l) => t(l)).join(' ');
    case 'relayBehind':
      return t(STOPPED_BEHIND_LINE);
    case 'unreadable':
      return unreadableLine(status?.unreadable ?? null);
    case 'signIn':
      return null;
    default:
      return turnOnFailureLine(failure, false);
  }
}

const DOORS = new Set(['damaged', 'otherAccount', 'needsStartOver', 'relayBehind', 'signIn', 'unreadable']);

/** The line a turn-on's answer lands on the page; null for none. */
export function enableLine(result: SyncEnableResult): string | null {
  switch (result.outcome) {
    case 'first':
    case 'rejoined':
      return result.failure ? turnOnFailureLine(result.failure, true) : null;
    case 'failed':
      return turnOnFailureLine(result.failure, result.changed);
    case 'needsJoin':
      return result.changed
        ? t(NEEDS_START_OVER_LINES[1])
        : t('Another device set sync up first. Add this one with that device, or with the recovery code you saved.');
    case 'notAllowed':
      return t(NOT_AVAILABLE_LINE);
    case 'deviceLimit':
    case 'needsConsent':
      return null;
    default:
      if (DOORS.has(result.outcome)) return refusalLine(result.outcome, result.status, result.failure);
      return result.detail ?? null;
  }
}
