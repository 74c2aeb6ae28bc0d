// The keys the frame draws: the default combination of each action it names,
// or the person's override from the settings document.
import type { Platform } from './bridge/transport';
import { prefs } from './stores/settings.svelte';

type Action = 'openPalette' | 'newNote' | 'startVoice' | 'quickCapture';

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
  }
}

const NAMES: Record<string, string> = { meta: 'Win', ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift', space: 'Space' };
const MAC: Record<string, string> = { meta: '⌘', ctrl: '⌃', alt: '⌥', shift: '⇧', space: 'Space' };

export function keyLabel(action: Action, p: Platform): string {
  const combo = prefs.shortcuts[action] ?? defaultCombo(action, p);
  const tokens = combo.split(/\+(?=.)/);
  const mac = p.os === 'macos';
  const shown = tokens.map((t) => (mac ? MAC : NAMES)[t] ?? (t.length === 1 ? t.toUpperCase() : t));
  return shown.join(mac ? '' : '+');
}
