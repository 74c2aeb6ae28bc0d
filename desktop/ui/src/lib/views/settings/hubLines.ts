// The hub rows' subtitles that read the person's settings and notebook.
import { changedCount, comboLabel } from '../../stores/shortcuts.svelte';
import type { AuthStatus } from '../../bridge/records';
import type { Theme } from '../../pageStorage/settings-document';

export function themeWord(theme: Theme): string {
  return theme === 'dark' ? 'Dark' : theme === 'light' ? 'Light' : 'System';
}

export function captureSubtitle(categories: number): string {
  if (categories === 0) return 'Type keywords, no categories yet';
  return `Type keywords and ${categories} ${categories === 1 ? 'category' : 'categories'}`;
}

export function shortcutsSubtitle(): string {
  const changed = changedCount();
  if (changed > 0) return `${changed} changed from default`;
  return `${comboLabel('openPalette')} palette, ${comboLabel('newNote')} new note`;
}

/** The Account row: the session as the last status read says it. */
export function accountSubtitle(status: AuthStatus | null, supported: boolean): string {
  if (!supported) return 'Sign-in needs the desktop app';
  if (status?.state === 'needsLink') return 'Finish signing in';
  if (status?.state === 'signedIn' || status?.state === 'sessionUnreadable') return status.email || 'Signed in';
  return 'Not signed in';
}
