// The hub rows' subtitles that read the person's settings and notebook.
import { changedCount, comboLabel } from '../../stores/shortcuts.svelte';
import type { Theme } from '../../stores/settings-document';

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
