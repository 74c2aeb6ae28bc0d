// The words of one capture card and their life: read live by the entry
// parser, bent by the person's vetoes, saved as the entry the pills promise,
// and, for a transcript that saves itself, held under "Added" with an Undo.
// The card's view draws this state; the voice take writes into it.
import { tick } from 'svelte';
import { invoke, newEntryId, nowIso } from '../../bridge/client';
import type { BridgeCategory, BridgeEntry, EntryKind, ParseResult } from '../../bridge/records';
import { t } from '../../copy';
import { captureKind, captureSource, record } from '../../telemetry';
import { captureWords, captureWordsForgotten, keepCaptureWords, type CaptureSurface } from '../../stores/captureDraft';
import { noteSavedHere } from '../../stores/captureTips.svelte';
import { cardFace } from '../../stores/cardFace.svelte';
import { clock } from '../../stores/clock.svelte';
import { invalidate } from '../../stores/data.svelte';
import { prefs } from '../../stores/settings.svelte';
import { showError } from '../../stores/toast.svelte';
import { closeOverlays, ui } from '../../stores/ui.svelte';
import { voice } from '../../stores/voice.svelte';
import { LiveReading } from '../liveReading';
import {
  capturedNote, dueOf, keptAhead, nextDefaultReminderInstant, pillsFor, readCapture, segmentsFor, staysANote,
  type ChosenTime, type Pill, type Suppression,
} from '../parse';

export const SAVE_FAILED = "Couldn't save your note. Your text is still here — try again.";
export const UNDO_FAILED = "Couldn't undo that. The note is still saved.";
/** How long "Added" and its Undo show before the card closes. */
export const ADDED_MS = 4000;

/** Where the card puts the focus after a step that moved it. */
export interface CardFocus {
  field(): void;
  setTime(): void;
  date(): void;
}

export interface DraftOptions {
  /** The quick-capture window's card (true) or the main window's. */
  windowed: boolean;
  categories: () => readonly BridgeCategory[];
  focus: CardFocus;
}

// The counts of a capture that may still be undone: taken when it is kept for good.
interface Counts {
  kind: EntryKind;
  fromPanel: boolean;
  voice: boolean;
}

export class CaptureDraft {
  text = $state('');
  reading = $state<ParseResult | null>(null);
  /** The words `reading` was read from. */
  readText = $state<string | null>(null);
  readonly suppression = $state<Suppression>({ type: false, category: false, date: false });
  chosen = $state<ChosenTime | null>(null);
  /** The id of a transcript that saved itself, while its "Added" shows. */
  savedId = $state<string | null>(null);
  savingItself = $state(false);

  /** A transcript in the field is read as dictated words: its quotation marks were heard, not typed. */
  dictated = false;
  /** The field as the last take left it, while its held row still has that transcript. */
  heardAs: string | null = null;
  /** The take's transcript may save itself once read. */
  savesItself = false;
  saving = false;
  saveFailed = false;

  readonly blank = $derived(this.text.trim() === '');
  readonly shown = $derived(this.blank ? null : this.reading);
  readonly due = $derived(dueOf(this.shown, this.chosen));
  readonly pills = $derived<Pill[]>(this.pillsNow());
  readonly segments = $derived(segmentsFor(this.text, this.shown?.tokens ?? []));
  readonly needsTime = $derived(this.shown !== null && this.shown.needsTimePrompt);
  readonly asNote = $derived(staysANote(this.shown, this.chosen));
  readonly unsavedWords = $derived(!this.blank && this.savedId === null);
  /** A transcript is shown for fixing before it is saved. */
  readonly waiting = $derived(ui.captureState === 'preview' && this.savedId === null && !this.savingItself);
  readonly current = $derived(this.readText === this.text);

  readonly live: LiveReading;
  private readonly options: DraftOptions;
  private readonly surface: CaptureSurface;
  private readonly forgottenAtOpen = captureWordsForgotten();
  private keeping = false;
  private heldCounts: Counts | null = null;
  private addedTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(options: DraftOptions) {
    this.options = options;
    this.surface = options.windowed ? 'panel' : 'main';
    this.text = ui.captureSeed ?? (options.windowed ? null : captureWords('main')) ?? '';
    this.live = new LiveReading(
      (words) => readCapture(words, this.suppression, this.dictated),
      (answer, words) => {
        this.reading = answer;
        this.readText = words;
      },
    );
  }

  /** The card is up: words it opened with are kept and read at once. */
  begin(): void {
    ui.captureHasWords = !this.blank;
    if (this.blank) return;
    this.keepWords();
    void this.live.now(this.text);
  }

  /** The words at stake if the page went now. */
  keepWords(): void {
    if (captureWordsForgotten() !== this.forgottenAtOpen) return;
    if (!this.keeping && this.blank) return;
    this.keeping = true;
    keepCaptureWords(this.surface, this.text);
  }

  /** The words changed (typed, seeded or dictated). */
  onText(): void {
    ui.captureHasWords = !this.blank;
    this.keepWords();
    this.live.changed(this.text);
  }

  /** The notebook under the parser changed: what was read is read again. */
  reread(): void {
    this.live.forget();
    this.live.changed(this.text);
  }

  /** A chosen time never falls behind the clock. */
  keepAhead(now: Date): void {
    const ahead = keptAhead(this.chosen, now);
    if (ahead !== this.chosen) this.chosen = ahead;
  }

  setATime(): void {
    this.chosen = { instant: nextDefaultReminderInstant(new Date(), prefs.reminderTime).toISOString(), hasTime: true };
    void tick().then(() => this.options.focus.date());
  }

  choose(at: Date): void {
    this.chosen = { instant: at.toISOString(), hasTime: true };
  }

  veto(pill: Pill): void {
    const shown = this.shown;
    const hasDateToken = shown?.tokens.some((tk) => tk.role === 'datetime') ?? false;
    if (pill.role === 'datetime' && this.chosen !== null && !hasDateToken && !shown?.dueDate) {
      this.chosen = null;
      void tick().then(() => this.options.focus.setTime());
      return;
    }
    if (pill.role === 'type') this.suppression.type = true;
    else if (pill.role === 'category') this.suppression.category = true;
    else this.suppression.date = true;
    // The veto is a parse input: the words are read again at once.
    void this.live.now(this.text);
    this.options.focus.field();
  }

  /** Empties the card's vetoes, time and "Added" for a new take's words. */
  reset(words: string): void {
    this.takeHeldCounts();
    this.endAdded();
    this.suppression.type = false;
    this.suppression.category = false;
    this.suppression.date = false;
    this.chosen = null;
    this.savesItself = false;
    this.savingItself = false;
    this.dictated = false;
    this.text = words;
    this.onText();
  }

  async save(): Promise<void> {
    if (this.blank || this.saving || this.savedId !== null) return;
    this.saving = true;
    ui.captureSaving = true;
    try {
      const saved = await this.persist();
      if (saved === null) return;
      this.takeCounts(saved.counts);
      ui.captureSaving = false;
      this.saving = false;
      closeOverlays();
    } finally {
      this.saving = false;
      ui.captureSaving = false;
    }
  }

  /** A transcript that saves itself shows "Added" with an Undo before the card closes. */
  async autoSave(): Promise<void> {
    if (this.saving) return;
    this.saving = true;
    ui.captureSaving = true;
    try {
      const saved = await this.persist();
      if (saved === null) return;
      this.heldCounts = saved.counts;
      this.savedId = saved.id;
      cardFace.added = true;
      this.addedTimer = setTimeout(() => {
        this.takeHeldCounts();
        this.endAdded();
        closeOverlays();
      }, ADDED_MS);
    } finally {
      this.saving = false;
      ui.captureSaving = false;
      this.savingItself = false;
    }
  }

  async undo(): Promise<void> {
    const id = this.savedId;
    if (id === null) return;
    clearTimeout(this.addedTimer);
    this.addedTimer = undefined;
    try {
      await invoke('entry_delete', { id });
    } catch {
      showError(t(UNDO_FAILED));
      this.takeHeldCounts();
      this.endAdded();
      closeOverlays();
      return;
    }
    // An undone capture was never kept; its words stay for a fix.
    this.heldCounts = null;
    this.endAdded();
    this.heardAs = null;
    this.savesItself = false;
    void invalidate([id]);
    this.keepWords();
    void tick().then(() => this.options.focus.field());
  }

  /** The card goes: a capture under "Added" counts, and the kept words go unless a save failed. Answers whether they stay. */
  end(): boolean {
    this.live.stop();
    this.takeHeldCounts();
    this.endAdded();
    if (!this.saveFailed) keepCaptureWords(this.surface, '');
    ui.captureHasWords = false;
    return this.saveFailed;
  }

  private pillsNow(): Pill[] {
    const shown = this.shown;
    if (!shown) return [];
    return pillsFor(shown, this.due, { categories: this.options.categories(), reminderTime: prefs.reminderTime, now: clock.now });
  }

  private takeCounts(counts: Counts): void {
    record(captureKind(counts.kind));
    record(captureSource(counts.fromPanel, counts.voice));
    noteSavedHere();
  }

  private takeHeldCounts(): void {
    if (this.heldCounts) this.takeCounts(this.heldCounts);
    this.heldCounts = null;
  }

  private endAdded(): void {
    clearTimeout(this.addedTimer);
    this.addedTimer = undefined;
    this.savedId = null;
    cardFace.added = false;
  }

  /** Writes the card's words; null when the write failed and the words stay for another try. */
  private async persist(): Promise<{ counts: Counts; id: string } | null> {
    const words = this.text;
    // A parse of these words under way is waited for, not sent again.
    await this.live.settled(words);
    let answer: ParseResult | null = this.readText === words ? this.reading : null;
    if (answer === null) answer = await readCapture(words, this.suppression, this.dictated).catch(() => null);
    this.chosen = keptAhead(this.chosen, new Date());
    const note = capturedNote(words, answer, this.chosen);
    const now = nowIso();
    // A transcript's note takes its recording's id, so the drain never writes it a second time.
    const rowId = this.heardAs !== null ? voice.heldId : null;
    const entry: BridgeEntry = {
      id: rowId ?? newEntryId(), kind: note.kind, text: note.text, categoryId: note.categoryId, dueDate: note.dueDate,
      hasTime: note.hasTime, done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false,
      isLocked: false, createdAt: now, updatedAt: now, embedding: [], embeddingModelVersion: '', sourceRecordingId: rowId,
    };
    try {
      await invoke('entry_upsert', { entry });
    } catch (e) {
      console.warn('[capture] entry_upsert failed', e);
      this.saveFailed = true;
      this.keepWords();
      showError(t(SAVE_FAILED));
      return null;
    }
    this.saveFailed = false;
    if (rowId !== null) void voice.settleSaved();
    keepCaptureWords(this.surface, '');
    void invalidate([entry.id]);
    return { counts: { kind: entry.kind, fromPanel: this.options.windowed, voice: this.heardAs !== null }, id: entry.id };
  }
}
