// What the settings-sync status says on each page: the lines about settings
// another device replaced or keywords that clash, and the one card the
// Timeline shows at its top.
import type { SettingsSyncStatus, SyncedSettingKey } from './bridge/records';
import { list, t } from './copy';

/** Each setting's name on screen and in a sentence. */
export const SETTING_NAMES: Record<SyncedSettingKey, { screen: string; sentence: string }> = {
  theme: { screen: 'Theme', sentence: 'theme' },
  timelineSort: { screen: 'Sort order', sentence: 'sort order' },
  noteFont: { screen: 'Note font', sentence: 'note font' },
  defaultBrowseLens: { screen: 'Browse view', sentence: 'Browse view' },
  captureAutoSave: { screen: 'Voice auto-save', sentence: 'voice auto-save' },
  reminderShortcut: { screen: 'Reminder keyword', sentence: 'reminder keyword' },
  todoShortcut: { screen: 'To-do keyword', sentence: 'to-do keyword' },
};

const KEYWORDS: readonly SyncedSettingKey[] = ['reminderShortcut', 'todoShortcut'];

export type SettingsLinePage = 'sync' | 'voice' | 'capture';

export interface SettingsLine {
  text: string;
  /** What the line's Dismiss clears; null: the line has none. */
  dismiss: { collision: SyncedSettingKey } | { replaced: SyncedSettingKey[] } | null;
}

/** "{list} was changed on another device", the first name as on screen and the rest as in a sentence. */
export function replacedLine(keys: readonly SyncedSettingKey[], lang?: string): string {
  const names = keys.map((key, i) => t(i === 0 ? SETTING_NAMES[key].screen : SETTING_NAMES[key].sentence, {}, lang));
  const joined = list(names, lang);
  return keys.length === 1
    ? t('{list} was changed on another device', { list: joined }, lang)
    : t('{list} were changed on another device', { list: joined }, lang);
}

function collisionLine(c: SettingsSyncStatus['collisions'][number], lang?: string): SettingsLine {
  const setting = t(SETTING_NAMES[c.key].sentence, {}, lang);
  if (c.undone) {
    return {
      text: t("Undo couldn't bring back your {setting} \u201c{keyword}\u201d \u2014 another keyword or a category uses it", { setting, keyword: c.keyword }, lang),
      dismiss: { collision: c.key },
    };
  }
  // Only another keyword answers an arriving clash.
  return {
    text: t('Your {setting} \u201c{keyword}\u201d from another device clashes with \u201c{keyword}\u201d here \u2014 pick another', { setting, keyword: c.keyword }, lang),
    dismiss: null,
  };
}

/** The lines one page draws from the status. */
export function settingsLines(status: SettingsSyncStatus | null, page: SettingsLinePage, lang?: string): SettingsLine[] {
  if (!status) return [];
  const replaced = status.replaced.filter((k) => k in SETTING_NAMES);
  if (page === 'sync') {
    const keys = replaced.filter((k) => !KEYWORDS.includes(k));
    return keys.length ? [{ text: replacedLine(keys, lang), dismiss: { replaced: keys } }] : [];
  }
  if (page === 'voice') {
    return replaced.includes('captureAutoSave') ? [{ text: replacedLine(['captureAutoSave'], lang), dismiss: { replaced: ['captureAutoSave'] } }] : [];
  }
  const collisions = status.collisions.filter((c) => KEYWORDS.includes(c.key));
  const lines = collisions.map((c) => collisionLine(c, lang));
  for (const key of KEYWORDS) {
    if (replaced.includes(key) && !collisions.some((c) => c.key === key)) lines.push({ text: replacedLine([key], lang), dismiss: { replaced: [key] } });
  }
  return lines;
}

/** An Undo shows on the Timeline when there is one and the Timeline has not closed it. */
export function undoShows(status: SettingsSyncStatus | null, closedOnTimeline: number): boolean {
  return !!status && status.undoId !== 0 && status.undoId !== closedOnTimeline;
}

/** The Undo the Timeline counts as closed after a change of the Undo or of whether it is in front. */
export function undoClosedAfter(closed: number, undoId: number, inFront: boolean): number {
  if (undoId === 0) return 0;
  return inFront ? closed : undoId;
}

export type TimelineSettingsCard =
  | { kind: 'notice' }
  | { kind: 'question' }
  | { kind: 'undo'; undoId: number }
  | { kind: 'undone'; lines: SettingsLine[] };

/** The one settings-sync card the Timeline shows, or none. */
export function timelineCard(status: SettingsSyncStatus | null, closedOnTimeline: number, lang?: string): TimelineSettingsCard | null {
  if (!status) return null;
  if (status.noticeDue) return { kind: 'notice' };
  if (status.driving && status.active && status.prompt !== null && status.prompt.length > 0) return { kind: 'question' };
  if (!status.enrolled) return null;
  if (undoShows(status, closedOnTimeline)) return { kind: 'undo', undoId: status.undoId };
  const undone = status.collisions.filter((c) => c.undone).map((c) => collisionLine(c, lang));
  if (undone.length) return { kind: 'undone', lines: undone };
  return null;
}

export const SETTINGS_NOTICE_TITLE = 'Settings now sync too';
export const SETTINGS_NOTICE_LIST = 'Theme, note font, sort order, Browse view, voice auto-save, reminder and to-do keywords';
export const SETTINGS_QUESTION_TITLE = 'Use settings from your other devices?';
export const SETTINGS_QUESTION_BODY =
  'This device has its own theme, font or keywords. Choose which to keep \u2014 you can change any of them later in Settings.';
export const SETTINGS_UNDO_LINE = "Now using your other devices' settings.";
