// The one notice above the feed: the first true input, in this order. Cards
// of subsystems not in this window yet have false inputs.
export type TopCard = 'pausedBackup' | 'storageFull' | 'deviceJoined' | 'codeReplaced' | 'settingsSync' | 'conflictNotice' | 'codeReminder' | 'news';

export type TopCardInputs = Record<TopCard, boolean>;

const ORDER: readonly TopCard[] = ['pausedBackup', 'storageFull', 'deviceJoined', 'codeReplaced', 'settingsSync', 'conflictNotice', 'codeReminder', 'news'];

export const NO_TOP_CARD_INPUTS: TopCardInputs = {
  pausedBackup: false, storageFull: false, deviceJoined: false, codeReplaced: false,
  settingsSync: false, conflictNotice: false, codeReminder: false, news: false,
};

export function timelineTopCard(inputs: TopCardInputs): TopCard | null {
  return ORDER.find((card) => inputs[card]) ?? null;
}
