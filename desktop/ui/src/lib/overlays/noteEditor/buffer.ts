// The open note as two copies: what the screen holds (`draft`) and what the
// store last reported (`base`). Which fields count as the person's change is
// always decided against `base`, so a save never sends back a value the
// screen only showed.
import type { BridgeEntry } from '../../bridge/records';
import { trimmingTrailingEmptyBlocks } from '../../markdown';
import { sameInstant } from './dates';

export const trimmed = trimmingTrailingEmptyBlocks;

/** The stored entry with each field group the person changed (draft against base) taken from the draft. */
export function merging(stored: BridgeEntry, draft: BridgeEntry, base: BridgeEntry): BridgeEntry {
  const out = { ...stored };
  for (const key of ['kind', 'text', 'categoryId', 'done', 'isPinned', 'isLocked'] as const)
    if (draft[key] !== base[key]) (out as Record<string, unknown>)[key] = draft[key];
  if (!sameInstant(draft.dueDate, base.dueDate) || draft.hasTime !== base.hasTime) {
    out.dueDate = draft.dueDate;
    out.hasTime = draft.hasTime;
  }
  if (draft.alarmEnabled !== base.alarmEnabled || !sameInstant(draft.alarmDate, base.alarmDate)) {
    out.alarmEnabled = draft.alarmEnabled;
    out.alarmDate = draft.alarmDate;
  }
  return out;
}

function sameFields(a: BridgeEntry, b: BridgeEntry): boolean {
  return a.kind === b.kind && a.categoryId === b.categoryId && sameInstant(a.dueDate, b.dueDate) && a.hasTime === b.hasTime &&
    a.done === b.done && a.alarmEnabled === b.alarmEnabled && sameInstant(a.alarmDate, b.alarmDate);
}

export function holdsTheSameEdit(a: BridgeEntry, b: BridgeEntry): boolean {
  return a.id === b.id && a.text === b.text && sameFields(a, b) && a.isPinned === b.isPinned && a.isLocked === b.isLocked;
}

export class EntryEditBuffer {
  draft: BridgeEntry;
  base: BridgeEntry;
  /** Trimmed text of the last save handed out, or of the opening text. */
  lastQueuedText: string;
  /** A save queued in this visit carried a text the store did not hold. */
  typed = false;
  /**
   * The stored text the screen's text was written on. It stays behind `base`
   * while the store holds a text the screen never took (a bar keeps the
   * screen's text over it), so a save of the screen's text is seen to
   * displace that text, which is then kept as a conflict copy. Empty when
   * the screen's text was itself stored and then replaced that way.
   */
  textFrom: string;
  /** The last text the store took from this screen (or opened with). */
  landedText: string;

  constructor(row: BridgeEntry) {
    this.draft = { ...row };
    this.base = { ...row };
    this.lastQueuedText = trimmed(row.text);
    this.textFrom = row.text;
    this.landedText = row.text;
  }

  /** The base a save of the screen's text is sent with. */
  sendingBase(): BridgeEntry {
    return { ...this.base, text: this.textFrom };
  }

  textNeedsSaving(): boolean {
    return trimmed(this.draft.text) !== this.lastQueuedText;
  }

  saveOnItsWay(): boolean {
    return this.lastQueuedText !== trimmed(this.base.text);
  }

  /** Pin and lock are written on their own and never count here. */
  unsavedFields(): boolean {
    return !sameFields(this.draft, this.base);
  }

  holdsUnsavedEdits(): boolean {
    return this.textNeedsSaving() || this.saveOnItsWay() || this.unsavedFields();
  }

  /** The draft's text is handed out for saving now. */
  markQueued(now: string): void {
    this.draft.updatedAt = now;
    if (trimmed(this.draft.text) !== trimmed(this.base.text)) this.typed = true;
    this.lastQueuedText = trimmed(this.draft.text);
  }

  /** The screen takes `row` whole, as saved. */
  reset(row: BridgeEntry, keepText?: string): void {
    this.draft = { ...row, text: keepText ?? row.text };
    this.base = { ...row };
    this.lastQueuedText = trimmed(row.text);
    this.textFrom = row.text;
    this.landedText = row.text;
  }
}
