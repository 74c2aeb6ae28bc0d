// The hub rows' subtitles that read the person's settings and notebook.
import type { Platform } from '../../bridge/transport';
import { keyLabel } from '../../chromeKeys';
import type { Theme } from '../../stores/settings-document';

export function themeWord(theme: Theme): string {
  return theme === 'dark' ? 'Dark' : theme === 'light' ? 'Light' : 'System';
}

export function captureSubtitle(categories: number): string {
  if (categories === 0) return 'Type keywords, no categories yet';
  return `Type keywords and ${categories} ${categories === 1 ? 'category' : 'categories'}`;
}

export function shortcutsSubtitle(p: Platform): string {
  return `${keyLabel('openPalette', p)} palette, ${keyLabel('newNote', p)} new note`;
}
