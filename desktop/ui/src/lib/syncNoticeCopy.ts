// What the account notices say: the cards of what happened on another
// device, and the answer of a recovery code test.
import type { RecoveryCodeTestWord, SyncNoticeCard } from './bridge/syncRecords';
import { syncTime, t } from './copy';

export function noticeTitle(card: SyncNoticeCard): string {
  if (card.kind === 'joined') return t('A new device joined your notes');
  return card.label
    ? t('Your recovery code was replaced on {label}', { label: card.label })
    : t('Your recovery code was replaced on another device');
}

export function noticeBody(card: SyncNoticeCard, now: Date = new Date()): string {
  const time = card.atMs != null ? syncTime(new Date(card.atMs), now) : null;
  if (card.kind === 'joined')
    return card.label && time
      ? t('{label} · {time}. If this wasn\'t you, check your devices.', { label: card.label, time })
      : t("If this wasn't you, check your devices.");
  return time
    ? t('{time}. The code you saved before no longer works.', { time })
    : t('The code you saved before no longer works.');
}

const TEST_LINES: Record<RecoveryCodeTestWord, string> = {
  works: 'This code works',
  doesNotOpen: "This code doesn't open your notes",
  typo: 'That code has a typo — check what you typed and try again.',
  noKeyset: 'This account has no recovery code yet.',
  offline: "You're offline. Connect to the internet to test your code.",
  failed: "Couldn't test your code. Try again.",
};

export function recoveryTestLine(word: RecoveryCodeTestWord | string): string {
  return t(TEST_LINES[word as RecoveryCodeTestWord] ?? TEST_LINES.failed);
}

export const STORAGE_FULL_CARD_LINE = "Sync stopped: this account's sync storage is full.";
