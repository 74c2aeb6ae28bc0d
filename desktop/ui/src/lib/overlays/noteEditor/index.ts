// Every rule of editing an open note, without a screen of its own. A save is
// a merge against the row as stored, so nothing the screen never changed goes
// back old; when the stored note moves while it is open, the screen asks
// (a bar) rather than silently overwriting typed words. Saves take their turn
// on the page's write queue, which outlives the screen.
import type { BridgeEntry, Iso, ParseResult, SavedEdit } from '../../bridge/records';
import { EntryEditBuffer, holdsTheSameEdit, merging, trimmed } from './buffer';
import { localNoon, readableInstant, sameInstant } from './dates';

export { EntryEditBuffer, holdsTheSameEdit, merging } from './buffer';
export { dueBecomingAReminder, localNoon, readableInstant, sameInstant } from './dates';

export const TEXT_SAVE_PAUSE_MS = 800;
export const PARSE_PAUSE_MS = 300;

export type Bar = 'cameBackChanged' | 'newerElsewhere';

export interface NoteStore {
  read(id: string): Promise<BridgeEntry | null>;
  save(modified: BridgeEntry, base: BridgeEntry): Promise<SavedEdit | null>;
  flip(id: string, patch: Partial<BridgeEntry>): Promise<BridgeEntry | null>;
  inTurn<T>(job: () => Promise<T>, noteId: string): Promise<T>;
  datePhrase(text: string): Promise<string | null>;
  parse(text: string, categoryEstablished: boolean): Promise<ParseResult>;
  version(): number;
  replacing(): boolean;
  replacements(): number;
  invalidate(): unknown;
  forgetDraft(id: string): void;
  draftSaved(id: string, text: string, saved: BridgeEntry): void;
  draftMoved(id: string, text: string, base: BridgeEntry): void;
}

export interface NoteSeams {
  now(): Iso;
  nextDefaultReminder(): Iso | Date;
  onChanged(): void;
  onSaveFailed(): void;
}

export type FieldEdit = Partial<Pick<BridgeEntry, 'kind' | 'categoryId' | 'dueDate' | 'hasTime' | 'done' | 'completedAt' | 'alarmEnabled' | 'alarmDate'>>;

/** The screen's own date, kept while the text is kept over a stored copy whose date differs. */
interface SetAside {
  due: Iso | null;
  hasTime: boolean;
  kind: BridgeEntry['kind'];
  following: { due: Iso | null; hasTime: boolean };
  words: string | null | undefined;
  answered: boolean;
  compared: Promise<void>;
}

const wordsKey = (w: string | null | undefined) => (w ?? '').toLowerCase();

export class NoteEditor {
  readonly id: string;
  readonly buffer: EntryEditBuffer;
  private gone: { unsaved: boolean; moved: boolean } | null = null;
  private barNow: Bar | null = null;
  private offerNow: BridgeEntry | null = null;
  private typedUnderBar = false;
  private barWhenGone: Bar | null = null;
  private heldSaves = 0;
  private readHeldBack = false;
  private setAside: SetAside | null = null;
  /** Undefined while the words of the opening text are being read. */
  private lastDateWords: string | null | undefined = undefined;
  private wordsRun = 0;
  private categoryClearedByHand = false;
  private parseTimer: ReturnType<typeof setTimeout> | null = null;
  private parseRun = 0;
  private parseInFlight = false;
  private parseOwed = false;
  private parseOwedWhenGone = false;
  private parseHeldByDelete = false;
  private deletingHere = false;
  private textTimer: ReturnType<typeof setTimeout> | null = null;
  private replacementsAtFound: number;
  private saves = new Set<Promise<unknown>>();

  constructor(row: BridgeEntry, private readonly store: NoteStore, private readonly seams: NoteSeams) {
    this.id = row.id;
    this.buffer = new EntryEditBuffer(row);
    this.replacementsAtFound = store.replacements();
    this.readDateWordsAfresh();
  }

  // ---- readings

  get bar(): Bar | null {
    return this.barNow;
  }
  /** The stored copy the bar's first button takes. */
  get offer(): BridgeEntry | null {
    return this.offerNow;
  }
  get goneNote(): 'saved' | 'unsaved' | null {
    return this.gone ? (this.gone.unsaved ? 'unsaved' : 'saved') : null;
  }
  get goneMoved(): boolean {
    return this.gone?.moved ?? false;
  }
  get isGone(): boolean {
    return this.gone !== null;
  }
  get editingHeld(): boolean {
    return this.gone !== null || this.barNow === 'cameBackChanged';
  }
  /** Whether a date-words comparison or a parse is still to answer (for tests and the flusher). */
  get dateSetAside(): boolean {
    return this.setAside !== null;
  }

  // ---- operations

  textChanged(body: string): void {
    if (this.editingHeld || body === this.buffer.draft.text) return;
    this.buffer.draft.text = body;
    if (this.barNow === 'newerElsewhere') {
      // Typing answers the bar for the text: from now on saves carry it.
      this.typedUnderBar = true;
      this.scheduleTextSave();
      this.scheduleParse();
      void this.afterDateCompared().then(() => {
        if (this.applyKeptDate()) this.persistDraft();
      });
      return;
    }
    this.scheduleTextSave();
    this.scheduleParse();
  }

  chooseCategory(id: string | null): void {
    if (this.editingHeld) return;
    this.categoryClearedByHand = id === null;
    this.buffer.draft.categoryId = id;
    this.persistDraft();
    // Its answer was asked before the choice.
    if (this.parseInFlight) this.runParse(false);
    this.seams.onChanged();
  }

  /** Answers whether the change entered the draft. */
  edit(change: FieldEdit): boolean {
    if (this.editingHeld) return false;
    for (const key of ['dueDate', 'alarmDate'] as const)
      if (key in change && !readableInstant(change[key] ?? null)) {
        console.warn(`[note] refused an unreadable ${key}`);
        return false;
      }
    Object.assign(this.buffer.draft, change);
    this.persistDraft();
    this.seams.onChanged();
    return true;
  }

  async flipStored(field: 'isPinned' | 'isLocked', value: boolean): Promise<void> {
    if (this.editingHeld) return;
    this.buffer.draft[field] = value;
    this.seams.onChanged();
    let row: BridgeEntry | null = null;
    try {
      row = await this.store.flip(this.id, { [field]: value });
    } catch {
      console.warn('[note] the pin or lock was not written');
      this.seams.onSaveFailed();
    }
    if (row) {
      void this.store.invalidate();
      return;
    }
    this.buffer.draft[field] = !value;
    this.seams.onChanged();
    void this.refresh();
  }

  keepMine(): void {
    if (this.barNow === null) return;
    this.clearTextTimer();
    this.barNow = null;
    this.offerNow = null;
    this.typedUnderBar = false;
    if (this.parseTimer !== null || this.parseOwed) {
      this.cancelParse();
      this.parseOwed = false;
      this.runParse(true);
    } else {
      void this.afterDateCompared().then(() => {
        if (this.barNow !== null) return;
        const changed = this.applyKeptDate();
        if (changed || this.buffer.holdsUnsavedEdits()) this.persistDraft();
        this.seams.onChanged();
      });
    }
    this.seams.onChanged();
  }

  takeLatest(): void {
    const bar = this.barNow;
    const offer = this.offerNow;
    if (bar === null || offer === null) return;
    this.barNow = null;
    this.offerNow = null;
    this.typedUnderBar = false;
    this.store.forgetDraft(this.id);
    const b = this.buffer;
    // Typing the store never had is not thrown away: it is kept as the copy,
    // beside the text taken.
    const screen = trimmed(b.draft.text);
    if (screen !== trimmed(b.landedText) && screen !== trimmed(offer.text))
      this.keepAsCopy({ ...b.draft, text: screen }, b.sendingBase(), offer.text);
    if (bar === 'cameBackChanged') {
      b.reset(offer);
      b.typed = false;
    } else {
      this.clearTextTimer();
      // The person saw the other text and took it: it is what the screen's
      // text rests on from now on.
      b.textFrom = offer.text;
      if (b.base.text === offer.text && !b.saveOnItsWay()) {
        b.draft.text = b.base.text;
        b.lastQueuedText = trimmed(b.base.text);
        b.typed = false;
      } else {
        b.draft.text = offer.text;
        b.draft.dueDate = offer.dueDate;
        b.draft.hasTime = offer.hasTime;
        if (b.draft.kind !== offer.kind) {
          b.draft.kind = offer.kind;
          b.draft.done = offer.done;
        }
        if (b.holdsUnsavedEdits()) this.persistDraft();
      }
    }
    this.setAside = null;
    this.cancelParse();
    this.parseOwed = false;
    this.readDateWordsAfresh();
    this.seams.onChanged();
  }

  /** Reads the stored row; the page calls it on every change of the store's version. */
  async refresh(): Promise<void> {
    const at = this.store.version();
    let row: BridgeEntry | null;
    try {
      row = await this.store.read(this.id);
    } catch {
      // A failed read is not a gone note.
      console.warn('[note] the note was not read again');
      return;
    }
    if (this.store.version() !== at) return; // that version reads again
    this.land(row);
    this.seams.onChanged();
  }

  deleteStarting(): void {
    this.deletingHere = true;
    this.clearTextTimer();
    if (this.parseTimer !== null) {
      this.cancelParse();
      this.parseHeldByDelete = true;
    }
  }

  deleteRefused(): void {
    this.deletingHere = false;
    if (this.parseHeldByDelete) {
      this.parseHeldByDelete = false;
      this.scheduleParse();
    }
  }

  /** Leaving, switching notes, the flush before quitting, and the retry of a failed save. */
  flushPendingText(): Promise<void> {
    if (this.editingHeld || this.deletingHere) return Promise.resolve();
    const b = this.buffer;
    const idle = this.saves.size === 0;
    if (this.parseTimer !== null) {
      // One write carries the text and the date its words give.
      this.cancelParse();
      return this.persistDraft(true);
    }
    // A save already on its way is not sent twice; one that failed is sent again.
    const owed = this.textHeld()
      ? idle && b.unsavedFields()
      : b.textNeedsSaving() || (idle && (b.saveOnItsWay() || b.unsavedFields()));
    return owed ? this.persistDraft() : Promise.resolve();
  }

  /** Resolves once every save this editor queued has settled. */
  async savesLanded(): Promise<void> {
    while (this.saves.size > 0) await Promise.allSettled([...this.saves]);
  }

  /** Stops the timers; queued saves go on. */
  dispose(): void {
    this.clearTextTimer();
    if (this.parseTimer !== null) clearTimeout(this.parseTimer);
    this.parseTimer = null;
    this.parseRun++;
    this.wordsRun++;
  }

  // ---- the save path

  private textHeld(): boolean {
    return this.barNow === 'newerElsewhere' && !this.typedUnderBar;
  }

  private markQueued(): void {
    this.buffer.markQueued(this.seams.now());
  }

  private tracked<T>(p: Promise<T>): Promise<void> {
    const settled = p.then(() => undefined, () => undefined);
    this.saves.add(settled);
    void settled.then(() => this.saves.delete(settled));
    return settled;
  }

  /** The only way anything is written; `parseFirst` runs a pending parse as a step of the save. */
  private persistDraft(parseFirst = false): Promise<void> {
    const held = this.textHeld();
    const bar = this.barNow;
    if (held) {
      this.buffer.draft.updatedAt = this.seams.now();
      this.heldSaves++;
    } else {
      this.clearTextTimer();
      this.markQueued();
    }
    const job = this.store.inTurn(async () => {
      if (parseFirst) {
        if (this.gone !== null || this.barNow !== bar) {
          // The note went or a bar came up meanwhile: the parse is owed instead.
          this.parseOwed = true;
          return;
        }
        await this.parseNow();
        if (!held) this.markQueued();
      }
      await this.saveAndLand(held);
    }, this.id);
    return this.tracked(
      job.finally(() => {
        if (!held) return;
        this.heldSaves--;
        if (this.heldSaves === 0 && this.readHeldBack) {
          this.readHeldBack = false;
          void this.refresh();
        }
      }),
    );
  }

  private async saveAndLand(held: boolean): Promise<void> {
    if (this.setAside && !this.setAside.answered) await this.setAside.compared;
    const b = this.buffer;
    const sent: BridgeEntry = held ? { ...b.draft, text: b.base.text } : { ...b.draft, text: trimmed(b.draft.text) };
    // The screen's text goes with the text it was written on, so a stored
    // text it never showed is kept as a copy rather than overwritten.
    const sentBase = held ? { ...b.base } : b.sendingBase();
    let answer: SavedEdit | null;
    try {
      answer = await this.store.save(sent, sentBase);
    } catch (e) {
      console.warn('[note] the save failed', e);
      this.seams.onSaveFailed();
      return;
    }
    if (answer === null) {
      void this.refresh();
      return;
    }
    const stored = answer.note;
    this.store.draftSaved(this.id, sent.text, stored);
    const screenText = b.draft.text;
    b.draft = { ...merging(stored, b.draft, sent), updatedAt: stored.updatedAt };
    b.base = { ...stored };
    if (!held && stored.text === sent.text) b.textFrom = b.landedText = stored.text;
    if (this.barNow === 'newerElsewhere' && answer.copy !== null && this.offerNow !== null &&
      trimmed(answer.copy.text) === trimmed(this.offerNow.text)) {
      // The other device's text is kept as a copy beside the screen's:
      // nothing is left to choose.
      this.barNow = null;
      this.offerNow = null;
      this.typedUnderBar = false;
    }

    if (this.barNow === 'cameBackChanged') {
      this.keepScreensText(stored, screenText);
      this.offerNow = stored;
    } else if (!held && stored.text !== sent.text &&
      (this.barNow === 'newerElsewhere' || b.typed || trimmed(screenText) !== b.lastQueuedText)) {
      if (trimmed(screenText) === sent.text) this.putUpBar('newerElsewhere', stored, screenText);
      else if (this.barNow === 'newerElsewhere') {
        this.keepScreensText(stored, screenText);
        this.offerNow = stored;
      } else if (b.lastQueuedText === sent.text && stored.text !== trimmed(screenText)) {
        this.putUpBar('newerElsewhere', stored, screenText);
      }
    } else if (held && this.barNow === 'newerElsewhere' && stored.text !== sent.text) {
      if (stored.text === trimmed(screenText)) {
        // The screen's own text has landed: nothing is left to choose.
        b.textFrom = b.landedText = stored.text;
        this.keepScreensText(stored, screenText);
        b.typed = true;
        this.setAside = null;
        this.barNow = null;
        this.offerNow = null;
        if (this.parseOwed) {
          this.parseOwed = false;
          this.scheduleParse();
        }
      } else if (this.textHeld()) this.putUpBar('newerElsewhere', stored, screenText);
      else this.offerNow = stored;
    }

    if (b.draft.text !== screenText && this.barNow === null) {
      // Nothing was typed in this visit: the screen follows the stored text.
      b.draft.text = b.base.text;
      b.lastQueuedText = trimmed(b.base.text);
      b.textFrom = b.landedText = b.base.text;
      b.typed = false;
      this.setAside = null;
      this.cancelParse();
      this.readDateWordsAfresh();
    }
    this.seams.onChanged();
    void this.store.invalidate();
  }

  /**
   * "Use theirs" over typing the store never had: the screen's text is saved
   * over theirs, which keeps theirs as a conflict copy; then the note takes
   * their text again and the copy the screen's, so theirs stays the note and
   * the screen's text is the copy.
   */
  private keepAsCopy(mine: BridgeEntry, base: BridgeEntry, theirs: string): void {
    const job = this.store.inTurn(async () => {
      try {
        const kept = await this.store.save(mine, base);
        if (kept === null) return;
        // The note is theirs again whatever became of the copy.
        await this.store.save({ ...kept.note, text: theirs, updatedAt: this.seams.now() }, kept.note);
        if (kept.copy !== null) await this.store.save({ ...kept.copy, text: mine.text, updatedAt: this.seams.now() }, kept.copy);
      } catch (e) {
        console.warn('[note] the screen\'s text was not kept as a copy', e);
        this.seams.onSaveFailed();
      }
      void this.store.invalidate();
    }, this.id);
    void this.tracked(job);
  }

  private putUpBar(bar: Bar, stored: BridgeEntry, screenText = this.buffer.draft.text): void {
    this.clearTextTimer();
    if (this.parseTimer !== null) {
      this.parseOwed = true;
      this.cancelParse();
    }
    // The text is no longer the draft record's to write.
    this.store.forgetDraft(this.id);
    this.keepScreensText(stored, screenText);
    this.barNow = bar;
    this.offerNow = stored;
    this.typedUnderBar = false;
  }

  private keepScreensText(stored: BridgeEntry, screenText = this.buffer.draft.text): void {
    const b = this.buffer;
    const s = this.setAside;
    const following = s !== null && sameInstant(b.draft.dueDate, s.following.due) && b.draft.hasTime === s.following.hasTime;
    const own = following && s
      ? { due: s.due, hasTime: s.hasTime, kind: s.kind }
      : { due: b.draft.dueDate, hasTime: b.draft.hasTime, kind: b.draft.kind };
    b.draft = { ...merging(stored, b.draft, b.base), text: screenText };
    b.base = { ...stored };
    b.lastQueuedText = trimmed(stored.text);
    // The screen's text was stored and then replaced by one it never showed:
    // saved again, it is written on nothing the store holds, and the text it
    // replaces is kept as a copy.
    if (trimmed(screenText) === trimmed(b.textFrom) && trimmed(stored.text) !== trimmed(screenText)) b.textFrom = '';
    if (sameInstant(b.draft.dueDate, own.due) && b.draft.hasTime === own.hasTime) {
      this.setAside = null;
      return;
    }
    const aside: SetAside = {
      ...own,
      following: { due: b.draft.dueDate, hasTime: b.draft.hasTime },
      words: following && s ? s.words : undefined,
      answered: false,
      compared: Promise.resolve(),
    };
    aside.compared = (async () => {
      try {
        const mine = aside.words !== undefined ? aside.words : await this.store.datePhrase(screenText);
        aside.words = mine;
        const theirs = await this.store.datePhrase(stored.text);
        // The same date words on both sides: the date picked elsewhere stands.
        if (wordsKey(mine) === wordsKey(theirs) && this.setAside === aside) this.setAside = null;
      } catch {
        console.warn('[note] the date words were not compared; the date stays set aside');
      } finally {
        aside.answered = true;
      }
    })();
    this.setAside = aside;
  }

  private afterDateCompared(): Promise<void> {
    return this.setAside && !this.setAside.answered ? this.setAside.compared : Promise.resolve();
  }

  /** Answers whether the draft changed. */
  private applyKeptDate(): boolean {
    const d = this.buffer.draft;
    const before = { due: d.dueDate, hasTime: d.hasTime };
    const s = this.setAside;
    if (s) {
      this.setAside = null;
      const following = sameInstant(d.dueDate, s.following.due) && d.hasTime === s.following.hasTime;
      const becameReminder = s.kind === 'note' && d.kind === 'reminder';
      if (following && !(becameReminder && s.due === null)) {
        d.dueDate = becameReminder && s.due !== null && !s.hasTime ? localNoon(s.due) : s.due;
        d.hasTime = s.hasTime;
      }
    }
    this.reminderKeepsADay();
    return !sameInstant(before.due, d.dueDate) || before.hasTime !== d.hasTime;
  }

  private reminderKeepsADay(): void {
    const d = this.buffer.draft;
    if (d.kind === 'reminder' && d.dueDate === null) {
      d.dueDate = localNoon(this.seams.nextDefaultReminder());
      d.hasTime = false;
    }
  }

  // ---- landing a read

  private land(row: BridgeEntry | null): void {
    const b = this.buffer;
    if (row === null) {
      if (this.gone !== null || this.deletingHere) return;
      this.gone = {
        unsaved: b.holdsUnsavedEdits(),
        moved: this.store.replacing() || this.store.replacements() !== this.replacementsAtFound,
      };
      // A bar typed under was answered.
      this.barWhenGone = this.barNow === 'newerElsewhere' && this.typedUnderBar ? null : this.barNow;
      this.parseOwedWhenGone = this.parseTimer !== null || this.parseOwed;
      this.barNow = null;
      this.offerNow = null;
      this.parseOwed = false;
      this.clearTextTimer();
      this.cancelParse();
      return;
    }
    this.replacementsAtFound = this.store.replacements();
    if (this.gone !== null) {
      const left = this.gone;
      this.gone = null;
      const owed = this.parseOwedWhenGone;
      this.parseOwedWhenGone = false;
      if (this.barWhenGone !== null) {
        const bar = holdsTheSameEdit(row, b.base) ? this.barWhenGone : 'cameBackChanged';
        this.barWhenGone = null;
        this.putUpBar(bar, row);
        this.parseOwed = owed;
        return;
      }
      if (left.unsaved) {
        if (!holdsTheSameEdit(row, b.base)) {
          this.putUpBar('cameBackChanged', row);
          this.parseOwed = owed;
        } else if (owed || this.setAside !== null) {
          this.runParse(true);
        } else {
          void this.persistDraft();
        }
        return;
      }
    }
    if (this.barNow === 'cameBackChanged') {
      if (!holdsTheSameEdit(row, b.base)) this.offerNow = row;
      return;
    }
    if (this.textHeld() && row.text === trimmed(b.draft.text)) {
      if (this.heldSaves > 0) {
        this.readHeldBack = true;
        return;
      }
      // Another device typed the same words.
      b.textFrom = b.landedText = row.text;
      this.keepScreensText(row);
      this.setAside = null;
      this.barNow = null;
      this.offerNow = null;
      if (this.parseOwed) {
        this.parseOwed = false;
        this.scheduleParse();
      }
      return;
    }
    if (this.barNow === 'newerElsewhere' && this.offerNow && row.text === this.offerNow.text && row.text === b.base.text &&
      !holdsTheSameEdit(row, b.base)) {
      if (!b.saveOnItsWay()) this.keepScreensText(row);
      this.offerNow = row;
      return;
    }
    if ((b.typed || b.textNeedsSaving()) && !b.saveOnItsWay() && row.text !== b.base.text && row.text !== trimmed(b.draft.text)) {
      this.putUpBar('newerElsewhere', row);
      return;
    }
    if (holdsTheSameEdit(row, b.base) || b.holdsUnsavedEdits()) return;
    const textMoved = row.text !== b.base.text;
    b.reset(row, trimmed(b.draft.text) === trimmed(row.text) ? b.draft.text : undefined);
    this.setAside = null;
    if (textMoved) {
      this.cancelParse();
      this.readDateWordsAfresh();
    }
  }

  // ---- the live parse

  private scheduleTextSave(): void {
    this.clearTextTimer();
    this.textTimer = setTimeout(() => {
      this.textTimer = null;
      if (this.buffer.textNeedsSaving()) void this.persistDraft();
    }, TEXT_SAVE_PAUSE_MS);
  }

  private clearTextTimer(): void {
    if (this.textTimer !== null) clearTimeout(this.textTimer);
    this.textTimer = null;
  }

  private scheduleParse(): void {
    if (this.parseTimer !== null) clearTimeout(this.parseTimer);
    this.parseTimer = setTimeout(() => {
      this.parseTimer = null;
      this.runParse(false);
    }, PARSE_PAUSE_MS);
  }

  /** Drops a pending parse and every answer still on its way. */
  private cancelParse(): void {
    if (this.parseTimer !== null) clearTimeout(this.parseTimer);
    this.parseTimer = null;
    this.parseRun++;
    this.parseInFlight = false;
  }

  /** Parses now; saves when the answer changed the draft, or always with `thenSave`. */
  private runParse(thenSave: boolean): void {
    void this.parseNow().then((changed) => {
      if (this.editingHeld || this.deletingHere) return;
      if (changed || (thenSave && this.buffer.holdsUnsavedEdits())) void this.persistDraft();
      if (changed) this.seams.onChanged();
    });
  }

  /** Answers whether the parse changed the draft. */
  private async parseNow(): Promise<boolean> {
    const run = ++this.parseRun;
    const text = this.buffer.draft.text;
    const established = this.buffer.draft.categoryId !== null || this.categoryClearedByHand;
    this.parseInFlight = true;
    let answer: ParseResult;
    try {
      answer = await this.store.parse(text, established);
    } catch {
      if (run === this.parseRun) this.parseInFlight = false;
      console.warn('[note] the text was not parsed');
      return run === this.parseRun ? this.applyKeptDate() : false;
    }
    if (run !== this.parseRun) return false;
    this.parseInFlight = false;
    if (this.buffer.draft.text !== text) return false;
    return this.applyParse(answer, text);
  }

  private applyParse(answer: ParseResult, text: string): boolean {
    const d = this.buffer.draft;
    const before = JSON.stringify(d);
    this.applyKeptDate();
    let kindChanged = false;
    if (answer.tokens.some((t) => t.role === 'type') && answer.kind !== d.kind) {
      d.kind = answer.kind;
      kindChanged = true;
      if (d.kind !== 'todo') {
        d.done = false;
        d.completedAt = null;
      }
    }
    if (answer.tokens.some((t) => t.role === 'category') && answer.categoryId !== d.categoryId) d.categoryId = answer.categoryId;
    // The date follows its words: unchanged words never move a date picked by hand.
    const token = answer.tokens.find((t) => t.role === 'datetime');
    const words = token ? text.slice(token.range.start, token.range.end) : null;
    const wordsChanged = this.lastDateWords !== undefined && wordsKey(words) !== wordsKey(this.lastDateWords);
    if ((wordsChanged || kindChanged) && answer.dueDate !== null) {
      d.dueDate = d.kind === 'note' ? answer.dueDate : (answer.firingDueDate ?? answer.dueDate);
      d.hasTime = answer.hasTime;
    } else if (wordsChanged && words === null && answer.dueDate === null) {
      d.dueDate = null;
      d.hasTime = false;
    }
    this.reminderKeepsADay();
    this.lastDateWords = words;
    if (answer.strippedText !== null && answer.strippedText !== d.text) {
      d.text = answer.strippedText;
      this.store.draftMoved(this.id, d.text, this.buffer.base);
    }
    return JSON.stringify(d) !== before;
  }

  private readDateWordsAfresh(): void {
    this.lastDateWords = undefined;
    const run = ++this.wordsRun;
    this.store.datePhrase(this.buffer.draft.text).then(
      (words) => {
        if (run === this.wordsRun) this.lastDateWords = words;
      },
      () => console.warn('[note] the date words were not read'),
    );
  }
}
