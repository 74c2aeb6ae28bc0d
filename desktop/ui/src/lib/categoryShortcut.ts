// The rules of a category's shortcut. Shortcuts share one namespace with the
// two type shortcuts (the parser resolves one leading word per capture);
// whether one is free is the native side's answer, which folds text as the
// notebook does.
import type { BridgeCategory } from './bridge/records';

type Shown = Pick<BridgeCategory, 'shortcut' | 'parkedShortcut' | 'heldByAnother'>;

export function normalisedShortcut(text: string): string {
  return text.trim().toLowerCase();
}

/** A parked category shows its real shortcut, not the stored placeholder. */
export function displayShortcut(c: Shown): string {
  return c.parkedShortcut ?? c.shortcut;
}

/**
 * The shortcut column to save, or null when refused. A free shortcut is
 * saved as typed (a parked category saved with its real one gets it back);
 * a taken one equal to what the category shows keeps the stored column, so a
 * parked category stays parked.
 */
export function shortcutToSave(existing: Shown | null, typed: string, free: boolean): string | null {
  if (free) return typed;
  if (existing && typed === normalisedShortcut(displayShortcut(existing))) return existing.shortcut;
  return null;
}

/** Whether the editor says another category holds this one's real shortcut. */
export function showsHeldNote(existing: Shown | null, typed: string): boolean {
  if (!existing?.parkedShortcut || !existing.heldByAnother) return false;
  return normalisedShortcut(typed) === normalisedShortcut(existing.parkedShortcut);
}
