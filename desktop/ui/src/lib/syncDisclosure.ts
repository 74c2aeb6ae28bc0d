// What the consent step tells a person before any note text leaves this
// device: the short explainer, then what the server holds and sees.
import { n, t } from './copy';

/** What was pressed before the consent step opened; "Agree & continue" then does that, and only that. */
export type ConsentDoor = 'enable' | 'pair' | 'recover' | 'move';

export const EXPLAINER_TITLE = 'Your notes on every device';
export const EXPLAINER_LINES = [
  'Notes are locked on this device before they leave.',
  "Our server keeps only the locked copy. We can't read it.",
  'Your other devices hold the key that unlocks them.',
  "A recovery code is your spare key. We can't see it or reset it, but any of your devices can make a new one.",
] as const;

export const CONSENT_TITLE = 'Sync your notes across devices';
export const CONSENT_SUMMARY =
  'Turning on sync uploads your notes — their text, dates, categories, reminders and to-do state — and, with “{includeSettings}” on, your settings, to {recipient}, so your other devices can read them. Everything is encrypted on this device before it is sent. Recordings are never part of a sync.';

/** The summary with the switch's name and the service filled in. */
export function consentSummary(): string {
  return t(CONSENT_SUMMARY, { includeSettings: t('Include settings'), recipient: t("Quorvane's server") });
}

export interface DisclosureSection {
  title: string;
  body: string;
}

export const CONSENT_SECTIONS: readonly DisclosureSection[] = [
  {
    title: 'What the server holds',
    body: 'The server stores only ciphertext it cannot decrypt. Your encryption key is made on your devices and never sent to us.',
  },
  {
    title: 'What it can still see',
    body: "How many changes you make and roughly how large they are, when you make them, how many devices are on your account, and the IP address they connect from, and for a few hours, the model and system version of a device you're adding, and when a device joins or your recovery code is replaced. Not what any of it says.",
  },
  {
    title: 'Your recovery code',
    body: 'You will be shown a recovery code once. It is the only way back if you lose every device. We do not keep a copy and we cannot reset it — that is the same fact as the line above.',
  },
  {
    title: 'You can turn it off',
    body: 'Turning sync off later stops this device sending and receiving. It removes nothing from your account or your other devices.',
  },
];

/** While a first backup is owed: how many notes it would send. */
export function firstBackupLine(notes: number | null | undefined): string | null {
  if (notes == null || notes <= 0) return null;
  return n(notes, 'The 1 note on this device will be backed up to this account.', 'All {n} notes on this device will be backed up to this account.');
}

/** The explainer and the consent panel are steps 1 and 2 of the set-up walk; the recovery code's are 3 and 4. */
export const SETUP_STEPS = 4;
