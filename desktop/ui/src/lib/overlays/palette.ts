// The command palette's rows, in table order, and their filtering.
import { newChat } from '../stores/askThread.svelte';
import type { Action } from '../stores/shortcuts.svelte';
import { backToSettingsHub, closeOverlays, openCapture, showView, toggleSidebar } from '../stores/ui.svelte';

export interface PaletteRow {
  group: 'GO TO' | 'ACTIONS';
  label: string;
  shortcut: Action | null;
  run(): void;
}

export const PALETTE_ROWS: readonly PaletteRow[] = [
  { group: 'GO TO', label: 'Timeline', shortcut: 'goTimeline', run: () => (closeOverlays(), showView('timeline')) },
  { group: 'GO TO', label: 'Browse', shortcut: 'goBrowse', run: () => showView('browse') },
  { group: 'GO TO', label: 'Ask', shortcut: 'goAsk', run: () => showView('ask') },
  { group: 'GO TO', label: 'Dictation', shortcut: null, run: () => showView('dictation') },
  { group: 'GO TO', label: 'Settings', shortcut: 'goSettings', run: () => (showView('settings'), backToSettingsHub()) },
  { group: 'ACTIONS', label: 'New note', shortcut: 'newNote', run: () => (closeOverlays(), openCapture('compose')) },
  { group: 'ACTIONS', label: 'Start voice capture', shortcut: 'startVoice', run: () => (closeOverlays(), openCapture('recording')) },
  { group: 'ACTIONS', label: 'Toggle sidebar', shortcut: 'toggleSidebar', run: () => (toggleSidebar(), closeOverlays()) },
  { group: 'ACTIONS', label: 'New chat', shortcut: null, run: () => (showView('ask'), newChat()) },
];

/** Rows whose label holds the trimmed query, case-insensitively, in table order. */
export function matchingRows(query: string, rows: readonly PaletteRow[] = PALETTE_ROWS, label = (r: PaletteRow) => r.label): PaletteRow[] {
  const q = query.trim().toLocaleLowerCase();
  return rows.filter((r) => label(r).toLocaleLowerCase().includes(q));
}

/** The highlight moved by one with wrap-around. */
export function moveHighlight(at: number, by: 1 | -1, count: number): number {
  return count === 0 ? 0 : (at + by + count) % count;
}
