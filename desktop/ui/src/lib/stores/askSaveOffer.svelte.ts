// The one write of the Ask screen: saving a declined typed command as a
// note, with an Undo that takes back the save and never an edit made since.
// Offers are keyed by the question's ticket; a change of hands forgets the
// shown and taken offers, while writes already under way finish.
import { invoke, newEntryId } from '../bridge/client';
import type { BridgeEntry, CaptureOfferDto, EntryKind, ParseOptions } from '../bridge/records';
import { captureOptions } from '../overlays/captureOptions';
import { captureKind, captureSource, record } from '../telemetry';
import { invalidate } from './data.svelte';
import { showError } from './toast.svelte';
import { inTurn } from './writes';

export const UNDO_MS = 3000;
export const SAVE_FAILED = "Couldn't save your note. Your text is still here — try again.";
export const DELETE_FAILED = "Couldn't delete this note. Try again.";

export interface ParsedOffer {
  kind: EntryKind;
  text: string;
  categoryId: string | null;
  dueDate: string | null;
  hasTime: boolean;
}

export interface ShownOffer { offer: CaptureOfferDto; parsed: ParsedOffer }

/**
 * Reads the offer as the capture card would, with only the lead's own type
 * shortcut registered, so a renamed shortcut or a kind word inside the
 * command changes nothing.
 */
export async function parseOffer(text: string, lead: EntryKind, time?: Date): Promise<ParsedOffer> {
  const options: ParseOptions = captureOptions();
  if (time) options.now = time.toISOString();
  let raw = text;
  if (lead === 'note') options.overrides = { ...options.overrides, suppressType: true };
  else if (lead === 'todo') {
    raw = `todo ${text}`;
    options.typeShortcuts = { reminder: '', todo: 'todo' };
  } else {
    raw = `r ${text}`;
    options.typeShortcuts = { reminder: 'r', todo: '' };
  }
  try {
    const r = await invoke('parse_capture', { raw, configOverrides: options });
    const kind = r.kind === 'reminder' && !r.dueDate ? 'note' : r.kind;
    return { kind, text: r.message.trim() || text, categoryId: r.categoryId, dueDate: r.dueDate, hasTime: r.hasTime };
  } catch {
    return { kind: 'note', text, categoryId: null, dueDate: null, hasTime: false };
  }
}

interface OfferState {
  shown: Record<number, ShownOffer>;
  taken: number[];
  undoable: number | null;
}

const s = $state<OfferState>({ shown: {}, taken: [], undoable: null });

let hands = 0;
let timer: ReturnType<typeof setTimeout> | null = null;
const showing = new Set<number>();
/** Each taken offer's write: the stored row once it lands, null when it failed. */
const writes = new Map<number, Promise<BridgeEntry | null>>();

function clearTimer(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
}

function untake(ticket: number): void {
  s.taken = s.taken.filter((t) => t !== ticket);
}

/** The first time an answer with an offer is on screen for a ticket: parse it once. */
async function show(ticket: number, offer: CaptureOfferDto): Promise<void> {
  if (showing.has(ticket)) return;
  showing.add(ticket);
  const mine = hands;
  const parsed = await parseOffer(offer.text, offer.kind);
  if (mine !== hands) return;
  s.shown[ticket] = { offer, parsed };
}

function blankEntry(p: ParsedOffer, at: string): BridgeEntry {
  return {
    id: newEntryId(), kind: p.kind, text: p.text, categoryId: p.categoryId, dueDate: p.dueDate, hasTime: p.hasTime,
    done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
    createdAt: at, updatedAt: at, embedding: [], embeddingModelVersion: '', sourceRecordingId: null,
  };
}

async function write(ticket: number, shown: ShownOffer, tap: Date): Promise<BridgeEntry | null> {
  // "tomorrow" is the day after the tap; a reading of another kind leaves the pill's standing.
  const again = await parseOffer(shown.offer.text, shown.offer.kind, tap);
  const parsed = again.kind === shown.parsed.kind ? again : shown.parsed;
  const entry = blankEntry(parsed, tap.toISOString());
  return inTurn(async () => {
    try {
      await invoke('entry_upsert', { entry });
    } catch {
      showError(SAVE_FAILED);
      untake(ticket);
      if (s.undoable === ticket) endUndo();
      return null;
    }
    const stored = await invoke('entry_get', { id: entry.id }).catch(() => entry);
    record(captureKind(entry.kind));
    record(captureSource(false, false));
    void invalidate();
    return stored ?? entry;
  });
}

/** The pill's tap: the write starts, this offer's Undo shows, and unless assistive technology runs it goes after a while. */
function take(ticket: number, tap: Date = new Date()): boolean {
  const shown = s.shown[ticket];
  if (!shown || s.taken.includes(ticket)) return false;
  s.taken = [...s.taken, ticket];
  endUndo();
  s.undoable = ticket;
  const startTimer = () => {
    if (s.undoable !== ticket || timer !== null) return;
    timer = setTimeout(() => {
      timer = null;
      if (s.undoable === ticket) endUndo();
    }, UNDO_MS);
  };
  invoke('assistive_tech_running').then((running) => {
    if (running !== true) startTimer();
  }, startTimer);
  writes.set(ticket, write(ticket, shown, tap));
  return true;
}

/** Takes back the save: once the write lands, and only while the row is as it was saved. */
async function undo(): Promise<void> {
  const ticket = s.undoable;
  if (ticket === null) return;
  endUndo();
  const saved = await writes.get(ticket);
  if (!saved) return;
  const removed = await inTurn(async () => {
    try {
      const now = await invoke('entry_get', { id: saved.id });
      if (now === null) return true;
      if (now.isLocked || now.updatedAt !== saved.updatedAt) return false;
      await invoke('entry_delete', { id: saved.id });
    } catch {
      showError(DELETE_FAILED);
      return false;
    }
    void invalidate();
    return true;
  }, saved.id);
  if (removed) {
    writes.delete(ticket);
    untake(ticket);
  }
}

/** Ends the Undo without writing or deleting anything. */
function endUndo(): void {
  clearTimer();
  s.undoable = null;
}

/** A change of hands: what was shown and taken is forgotten; writes under way finish. */
function forget(): void {
  hands++;
  endUndo();
  showing.clear();
  s.shown = {};
  s.taken = [];
}

export const askSaveOffers = {
  show, take, undo, endUndo, forget,
  shown: (ticket: number): ShownOffer | undefined => s.shown[ticket],
  get undoable(): number | null {
    return s.undoable;
  },
  get taken(): ReadonlySet<number> {
    return new Set(s.taken);
  },
  /** For tests: the write of a taken offer. */
  written: (ticket: number) => writes.get(ticket) ?? Promise.resolve(null),
};

export function resetAskSaveOffersForTests(): void {
  forget();
  writes.clear();
}
