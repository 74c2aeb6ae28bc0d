// The options every live parse of typed or spoken words sends. They are read
// from the settings at each parse, so a changed reminder time or shortcut
// applies to the next keystroke; no clock or zone is sent (the native side
// reads its own).
import type { ParseOptions } from '../bridge/records';
import { resolvedDateOrder } from '../format';
import { prefs } from '../stores/settings.svelte';

/** The readings struck with a ✕; kept for the card's life and sent on every parse. */
export interface Suppression {
  type: boolean;
  category: boolean;
  date: boolean;
}

export const NO_SUPPRESSION: Readonly<Suppression> = Object.freeze({ type: false, category: false, date: false });

export const DAYPART_HOURS = { morningHour: 9, middayHour: 12, eveningHour: 18 } as const;

/**
 * The options of a capture parse. A transcript is `dictated`: its quotation
 * marks were heard, not typed, so they shield nothing.
 */
export function captureOptions(suppression: Readonly<Suppression> = NO_SUPPRESSION, dictated = false): ParseOptions {
  return {
    numericOrder: resolvedDateOrder(prefs.dateOrder),
    dayparts: {
      ...DAYPART_HOURS,
      reminderHour: prefs.reminderTime.hour,
      reminderMinute: prefs.reminderTime.minute,
    },
    bakeDefaultTime: false,
    typeShortcuts: { reminder: prefs.reminderShortcut, todo: prefs.todoShortcut },
    overrides: {
      suppressType: suppression.type,
      suppressCategory: suppression.category,
      suppressDate: suppression.date,
      establishedKind: false,
      establishedCategory: false,
      honorQuoteShields: !dictated,
    },
  };
}

/**
 * The options of an open note's live read: its kind is settled, and its
 * category once the note has one the person kept.
 */
export function noteEditOptions(establishedCategory: boolean): ParseOptions {
  const options = captureOptions();
  options.overrides = { ...options.overrides, establishedKind: true, establishedCategory };
  return options;
}
