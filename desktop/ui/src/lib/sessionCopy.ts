// The account's lines, and how a failure of an account command reads.
import { failureLine, toFailure } from './bridge/failure';
import { t } from './copy';

/** The shared failure text of every page: the page's own line for the kinds it knows, else the message. */
export function messageOfFailure(error: unknown): string {
  return failureLine(error, toFailure(error).message);
}

/** The application is signing out or emptying the notebook; such a message is not for a person. */
export function isBusyRefusal(error: unknown): boolean {
  return toFailure(error).kind === 'busy';
}

/** `fallback` for a busy refusal or a rejection without a message, else the failure text. */
export function messageOr(error: unknown, fallback: string): string {
  if (isBusyRefusal(error) || toFailure(error).message === '') return fallback;
  return messageOfFailure(error);
}

export const sessionUnreadableLine = (): string =>
  t("Quorvane can't read your sign-in on this device right now. Try again in a moment.");

export const keyUnreadableLine = (): string =>
  t("Quorvane can't read your backup key on this device right now. Try again in a moment.");

/** A provider's word as a person reads it: Apple and Google by their brand names. */
export function providerName(provider: string | null | undefined): string {
  switch (provider) {
    case 'apple':
      return 'Apple';
    case 'google':
      return 'Google';
    case 'email':
      return 'Email';
    default:
      return provider ? provider : 'provider';
  }
}

export function linkNotAttachedLine(provider: string): string {
  return t(
    "You're signed in, but your {provider} sign-in couldn't be attached to this account. Sign out and sign in with {provider} again to retry.",
    { provider: providerName(provider) },
  );
}
