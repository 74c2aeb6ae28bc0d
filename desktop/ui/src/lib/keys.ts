// How shortcut keys are drawn on this platform (from the native side's
// capabilities, never from the user agent).
import type { Platform } from './bridge/transport';

export function modifierLabel(p: Platform): string {
  return p.modifier === 'meta' ? '⌘' : 'Ctrl';
}

/** Whether a key event carries the platform's shortcut modifier. */
export function hasModifier(e: Pick<KeyboardEvent, 'ctrlKey' | 'metaKey'>, p: Platform): boolean {
  return p.modifier === 'meta' ? e.metaKey : e.ctrlKey;
}
