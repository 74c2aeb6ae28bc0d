// The keys the frame draws: the default combination of each action it names,
// or the person's override from the settings document.
import type { Platform } from './bridge/transport';
import { prefs } from './stores/settings.svelte';

export type Action =
  | 'openPalette' | 'newNote' | 'startVoice' | 'quickCapture'
  | 'toggleSidebar' | 'goTimeline' | 'goBrowse' | 'goAsk' | 'goSettings';

function defaultCombo(action: Action, p: Platform): string {
  const mod = p.modifier === 'meta' ? 'meta' : 'ctrl';
  switch (action) {
    case 'openPalette':
      return `${mod}+k`;
    case 'newNote':
      return `${mod}+n`;
    case 'startVoice':
      return p.os === 'macos' ? 'alt+space' : 'alt+shift+d';
    case 'quickCapture':
      return p.os === 'macos' ? 'ctrl+shift+space' : 'alt+shift+space';
    case 'toggleSidebar':
      return `${mod}+\\`;
    case 'goTimeline':
      return `${mod}+1`;
    case 'goBrowse':
      return `${mod}+2`;
    case 'goAsk':
      return `${mod}+3`;
    case 'goSettings':
      return `${mod}+4`;
  }
}

const NAMES: Record<string, string> = { meta: 'Win', ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift', space: 'Space' };
const MAC: Record<string, string> = { meta: '⌘', ctrl: '⌃', alt: '⌥', shift: '⇧', space: 'Space' };

export function comboFor(action: Action, p: Platform): string {
  return prefs.shortcuts[action] ?? defaultCombo(action, p);
}

/** The combination a key press spells, in the table's grammar ("ctrl+shift+k"). */
export function comboOfEvent(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>): string {
  const parts: string[] = [];
  if (e.metaKey) parts.push('meta');
  if (e.ctrlKey) parts.push('ctrl');
  if (e.altKey) parts.push('alt');
  if (e.shiftKey) parts.push('shift');
  parts.push(e.key === ' ' ? 'space' : e.key.toLowerCase());
  return parts.join('+');
}

export function keyLabel(action: Action, p: Platform): string {
  const combo = comboFor(action, p);
  const tokens = combo.split(/\+(?=.)/);
  const mac = p.os === 'macos';
  const shown = tokens.map((t) => (mac ? MAC : NAMES)[t] ?? (t.length === 1 ? t.toUpperCase() : t));
  return shown.join(mac ? '' : '+');
}
