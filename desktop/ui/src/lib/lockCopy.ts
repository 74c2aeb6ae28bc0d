// What a refusal of this device's lock says, by what the lock was asked for.
import { t } from './copy';

export type LockPurpose = 'replace' | 'add' | 'remove';
export type LockWord = 'failed' | 'noLock' | 'unavailable';

const LOCK_WORDS = new Set<string>(['failed', 'noLock', 'unavailable']);

export function isLockWord(word: unknown): word is LockWord {
  return typeof word === 'string' && LOCK_WORDS.has(word);
}

/** The prompt's reason completes "Quorvane is trying to …". */
export function lockReason(purpose: LockPurpose): string {
  switch (purpose) {
    case 'replace':
      return "confirm it's you before making a new recovery code";
    case 'add':
      return "confirm it's you before a device is added to your account";
    default:
      return "confirm it's you before removing a device";
  }
}

const NO_LOCK: Record<LockPurpose, string> = {
  replace: "Quorvane asks for this device's lock every time, before it makes a recovery code — and this device has no lock set. Add one in the device's settings, then come back.",
  add: "Quorvane asks for this device's lock every time, before a device is added — and this device has no lock set. Add one in the device's settings, then come back.",
  remove: "Quorvane asks for this device's lock every time, before a device is removed — and this device has no lock set. Add one in the device's settings, then come back.",
};

export function lockRefusalLine(word: LockWord, purpose: LockPurpose): string {
  if (word === 'failed') return t("Quorvane couldn't confirm it was you.");
  if (word === 'unavailable') return t("This device couldn't be asked to confirm it was you.");
  return t(NO_LOCK[purpose]);
}

/** "failed" offers a second try; the others only an OK. */
export function lockOffersRetry(word: LockWord): boolean {
  return word === 'failed';
}
