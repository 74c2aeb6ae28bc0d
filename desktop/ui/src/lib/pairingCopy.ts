// What a pairing says: its failure lines from either side, the button that
// goes on after a failure, the countdown and how long ago a request asked.
import { n, t } from './copy';
import { deviceLimitLine, NOT_AVAILABLE_LINE } from './syncLines';

export type PairRole = 'join' | 'authorize';

/** A session lives this long; a request began its expiry minus this. */
export const PAIR_SESSION_MS = 300_000;

const MISMATCH_LINE =
  "Codes don't match. Someone may be interfering with this connection. Try again on a different network, or use your recovery code.";
const NEEDS_DIGITS_LINE = "To add an iPhone, open Settings → Sync on the iPhone and choose 'I have a recovery code'.";
const COULD_NOT_FINISH_LINE = "Couldn't finish setting up.";

/** The device-limit line as the device that adds another says it. */
export function adderLimitLine(limit: number | null | undefined): string {
  if (!limit) return t('This account already backs up from as many devices as it can. Remove one you no longer use, then add the new one.');
  return n(
    limit,
    'This account already backs up from 1 device, the most it can. Remove one you no longer use, then add the new one.',
    'This account already backs up from {n} devices, the most it can. Remove one you no longer use, then add the new one.',
  );
}

/** The line of a pairing that ended on `word`, on this device's side; `account` names another account's backup. */
export function pairFailureLine(word: string, role: PairRole, limit: number | null = 0, account = 'another account'): string {
  const joining = role === 'join';
  switch (word) {
    case 'deviceLimit':
      return joining ? deviceLimitLine(limit) : adderLimitLine(limit);
    case 'expired':
      return joining ? t('This code expired.') : t('That code has expired. Show a new one on your other device.');
    case 'mismatch':
      return t(MISMATCH_LINE);
    case 'alreadyAnswered':
      return joining ? t(MISMATCH_LINE) : t('This request was already answered.');
    case 'unreachable':
      return t("Can't reach Quorvane.");
    case 'rateLimited':
      return t('Too many pairing attempts. Try again in an hour.');
    case 'syncClosed':
      return t(NOT_AVAILABLE_LINE);
    case 'signedOut':
      return t('Sign in to add a device.');
    case 'needsDigits':
      return t(NEEDS_DIGITS_LINE);
    case 'notThisAccountsBackup':
      return t('These notes back up to {account}, so this can\'t be done here.', { account });
    case 'notSetUpForBackup':
      return joining
        ? t(COULD_NOT_FINISH_LINE)
        : t("This device is no longer set up for your backup, so it can't add another device.");
    default:
      return t(COULD_NOT_FINISH_LINE);
  }
}

/** Replacing the recovery code speaks the authorizing side's lines. */
export function replaceFailureLine(word: string, limit: number | null = 0, account = 'another account'): string {
  return pairFailureLine(word, 'authorize', limit, account);
}

/** The joining side's own button after a failure, or null when only Cancel is offered. */
export function pairRecoveryLine(word: string): string | null {
  if (word === 'expired') return t('Show a new code');
  if (word === 'unreachable') return t('Retry');
  if (word === 'couldNotFinish' || word === 'keyKept') return t('Try again');
  return null;
}

/** "Expires in 4:52", or null once the code has run out. */
export function pairCountdown(expiresAtMs: number, nowMs: number): string | null {
  const left = Math.floor((expiresAtMs - nowMs) / 1000);
  if (left <= 0) return null;
  const minutes = Math.floor(left / 60);
  const seconds = String(left % 60).padStart(2, '0');
  return t('Expires in {time}', { time: `${minutes}:${seconds}` });
}

/** "Asked just now." for the first minute, then "Asked 1 min ago." to "Asked 5 min ago.", counted from when the session began. */
export function pairAskedLine(expiresAtMs: number, nowMs: number): string {
  const began = expiresAtMs - PAIR_SESSION_MS;
  if (nowMs - began < 60_000) return t('Asked just now.');
  const minutes = Math.min(5, Math.max(1, Math.floor((nowMs - began) / 60_000)));
  return n(minutes, 'Asked 1 min ago.', 'Asked {n} min ago.');
}

/** The pairing word of a rejection. */
export function pairWordOf(kind: string, message: string): string {
  if (kind === 'pairing') return message;
  if (kind === 'syncGated') return 'signedOut';
  return 'couldNotFinish';
}
