// The note editor's rules over a fake store and clock: the store merges as
// the native save does (changed field groups from the editor, the editor's
// text wins and a differing stored text becomes a copy), and "another device"
// writes straight into its rows.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BridgeEntry, ParseResult, SavedEdit } from '../../src/lib/bridge/records';
import { trimmingTrailingEmptyBlocks as trim } from '../../src/lib/markdown';
import {
  NoteEditor, dueBecomingAReminder, localNoon, merging, readableInstant, sameInstant,
  type NoteStore,
} from '../../src/lib/overlays/noteEditor';
import { entry } from './notebook-fake';

const NEXT_DEFAULT = '2026-03-10T22:00:00.000Z';
const TOMORROW = '2026-03-05T14:00:00.000Z';
const FRIDAY = '2026-03-06T17:00:00.000Z';

/** Words the fake parser knows: a leading "todo ", "#work", and the date words below. */
const DATE_WORDS: Record<string, string> = { tomorrow: TOMORROW, friday: FRIDAY };

function fakeParse(text: string): ParseResult {
  const tokens: ParseResult['tokens'] = [];
  let kind: BridgeEntry['kind'] = 'note';
  let strippedText: string | null = null;
  if (text.startsWith('todo ')) {
    kind = 'todo';
    tokens.push({ role: 'type', range: { start: 0, end: 4 }, displayText: 'todo', categoryId: null });
    strippedText = text.slice(5);
  }
  let categoryId: string | null = null;
  const cat = text.indexOf('#work');
  if (cat >= 0) {
    categoryId = 'C-WORK';
    tokens.push({ role: 'category', range: { start: cat, end: cat + 5 }, displayText: '#work', categoryId });
  }
  let dueDate: string | null = null;
  for (const [word, at] of Object.entries(DATE_WORDS)) {
    const i = text.toLowerCase().indexOf(word);
    if (i < 0) continue;
    dueDate = at;
    tokens.push({ role: 'datetime', range: { start: i, end: i + word.length }, displayText: word, categoryId: null });
    break;
  }
  return { kind, categoryId, dueDate, hasTime: dueDate !== null, message: '', tokens, needsTimePrompt: false, strippedText };
}

class FakeStore implements NoteStore {
  rows = new Map<string, BridgeEntry>();
  versionNow = 0;
  saves: { modified: BridgeEntry; base: BridgeEntry }[] = [];
  copies: BridgeEntry[] = [];
  forgotten: string[] = [];
  moved: string[] = [];
  private tail: Promise<unknown> = Promise.resolve();
  private clock = 0;

  stamp(): string {
    return new Date(Date.UTC(2026, 2, 4, 12, 0, 0, ++this.clock)).toISOString();
  }
  /** Another device writes the row. */
  elsewhere(id: string, patch: Partial<BridgeEntry> | null): void {
    if (patch === null) this.rows.delete(id);
    else {
      const row = this.rows.get(id) ?? entry({ id });
      this.rows.set(id, { ...row, ...patch, updatedAt: this.stamp() });
    }
    this.versionNow++;
  }
  async read(id: string) {
    const row = this.rows.get(id);
    return row ? structuredClone(row) : null;
  }
  async save(modified: BridgeEntry, base: BridgeEntry): Promise<SavedEdit | null> {
    this.saves.push({ modified: structuredClone(modified), base: structuredClone(base) });
    const stored = this.rows.get(modified.id);
    if (!stored) return null;
    const note = merging(stored, modified, base);
    let copy: BridgeEntry | null = null;
    const held = trim(stored.text);
    const mine = trim(modified.text);
    if (held !== trim(base.text)) {
      if (mine === trim(base.text)) note.text = stored.text;
      else if (mine !== held && held !== '') copy = { ...stored, id: `${stored.id}-copy` };
    }
    note.updatedAt = this.stamp();
    this.rows.set(note.id, note);
    if (copy) {
      this.copies.push(copy);
      this.rows.set(copy.id, copy);
    }
    return { note: structuredClone(note), copy, displacedAt: copy ? stored.updatedAt : null };
  }
  async flip(id: string, patch: Partial<BridgeEntry>) {
    const row = this.rows.get(id);
    if (!row) return null;
    Object.assign(row, patch);
    return structuredClone(row);
  }
  inTurn<T>(job: () => Promise<T>): Promise<T> {
    const run = this.tail.then(job);
    this.tail = run.catch(() => undefined);
    return run;
  }
  async datePhrase(text: string) {
    const token = fakeParse(text).tokens.find((t) => t.role === 'datetime');
    return token ? text.slice(token.range.start, token.range.end) : null;
  }
  async parse(text: string) {
    return fakeParse(text);
  }
  version = () => this.versionNow;
  replacing = () => false;
  replacements = () => 0;
  invalidate = () => void this.versionNow++;
  forgetDraft = (id: string) => void this.forgotten.push(id);
  draftSaved = () => {};
  draftMoved = (_id: string, text: string) => void this.moved.push(text);
}

let store: FakeStore;
let failed = 0;

function open(over: Partial<BridgeEntry> = {}): NoteEditor {
  const row = entry({ id: 'N1', text: 'Plan', embedding: [], ...over });
  store.rows.set(row.id, row);
  return new NoteEditor(structuredClone(row), store, {
    now: () => '2026-03-04T12:30:00.000Z',
    nextDefaultReminder: () => NEXT_DEFAULT,
    onChanged: () => {},
    onSaveFailed: () => void failed++,
  });
}

const settle = () => vi.advanceTimersByTimeAsync(0);
const pause = (ms: number) => vi.advanceTimersByTimeAsync(ms);
const textSaves = () => store.saves.map((s) => s.modified.text);

beforeEach(() => {
  vi.useFakeTimers();
  store = new FakeStore();
  failed = 0;
});
afterEach(() => vi.useRealTimers());

describe('the helpers', () => {
  it('reads only instants the store can read', () => {
    const cases: [string | null, boolean][] = [
      [null, true],
      ['2026-03-02T12:00:00.000Z', true],
      ['2024-02-29T12:00:00Z', true],
      ['2026-02-30T12:00:00.000Z', false],
      ['2026-03-02', false],
      ['12026-03-02T12:00:00.000Z', false],
      ['2026-13-02T12:00:00.000Z', false],
      ['soon', false],
    ];
    for (const [iso, readable] of cases) expect(readableInstant(iso), String(iso)).toBe(readable);
  });

  it('compares instants by millisecond and becomes a reminder with a day', () => {
    expect(sameInstant('2026-03-02T12:00:00Z', '2026-03-02T12:00:00.000Z')).toBe(true);
    expect(sameInstant('2026-03-02T12:00:00Z', null)).toBe(false);
    expect(dueBecomingAReminder(null, false, NEXT_DEFAULT)).toEqual({ dueDate: localNoon(NEXT_DEFAULT), hasTime: false });
    expect(dueBecomingAReminder(FRIDAY, false, NEXT_DEFAULT)).toEqual({ dueDate: localNoon(FRIDAY), hasTime: false });
    expect(dueBecomingAReminder(FRIDAY, true, NEXT_DEFAULT)).toEqual({ dueDate: FRIDAY, hasTime: true });
    expect(new Date(localNoon(FRIDAY)).getHours()).toBe(12);
  });
});

describe('the note editor', () => {
  it('typing, then leaving within the pause, saves the text once', async () => {
    const ed = open();
    await settle();
    ed.textChanged('Plan a');
    await pause(200);
    ed.textChanged('Plan ab');
    await pause(100);
    // Focus leaving and the screen closing both flush, with the parse still pending.
    await Promise.all([ed.flushPendingText(), ed.flushPendingText()]);
    await ed.flushPendingText();
    await pause(2000);
    expect(textSaves()).toEqual(['Plan ab']);
    expect(store.rows.get('N1')!.text).toBe('Plan ab');
    expect(ed.buffer.holdsUnsavedEdits()).toBe(false);
  });

  it('typing while another device changes the category keeps both', async () => {
    const ed = open();
    await settle();
    ed.textChanged('Plan trip');
    store.elsewhere('N1', { categoryId: 'C-HOME' });
    await ed.refresh();
    await pause(800);
    expect(store.rows.get('N1')).toMatchObject({ text: 'Plan trip', categoryId: 'C-HOME' });
    expect(ed.buffer.draft).toMatchObject({ text: 'Plan trip', categoryId: 'C-HOME' });
    expect(ed.bar).toBeNull();
  });

  it('another device\'s text after this visit saved puts up the bar; Show latest and Keep mine', async () => {
    for (const answer of ['takeLatest', 'keepMine'] as const) {
      store = new FakeStore();
      const ed = open();
      await settle();
      ed.textChanged('Plan party');
      await pause(800);
      store.elsewhere('N1', { text: 'Plan trip' });
      await ed.refresh();
      expect(ed.bar, answer).toBe('newerElsewhere');
      expect(ed.buffer.draft.text).toBe('Plan party');
      expect(ed.offer?.text).toBe('Plan trip');
      ed[answer]();
      await pause(1000);
      const expected = answer === 'takeLatest' ? 'Plan trip' : 'Plan party';
      expect(ed.bar).toBeNull();
      expect(ed.buffer.draft.text).toBe(expected);
      expect(store.rows.get('N1')!.text, answer).toBe(expected);
      // Keeping mine never erases the other device's saved text: it stays as
      // a copy. Taking theirs after seeing it leaves nothing lost to keep.
      expect(store.copies.map((c) => c.text), answer).toEqual(answer === 'keepMine' ? ['Plan trip'] : []);
    }
  });

  it('under the bar a field edit saves the stored text with it; typing then answers the bar for the text', async () => {
    const ed = open();
    await settle();
    ed.textChanged('Plan party');
    await pause(800);
    store.elsewhere('N1', { text: 'Plan trip' });
    await ed.refresh();
    expect(ed.edit({ kind: 'todo' })).toBe(true);
    await settle();
    expect(store.rows.get('N1')).toMatchObject({ kind: 'todo', text: 'Plan trip' });
    expect(ed.bar).toBe('newerElsewhere');
    expect(ed.buffer.draft.text).toBe('Plan party');
    ed.textChanged('Plan party!');
    await pause(800);
    expect(store.rows.get('N1')).toMatchObject({ kind: 'todo', text: 'Plan party!' });
    // Typing on under the bar keeps the other device's text as a copy, and
    // the bar has nothing left to ask.
    expect(store.copies.map((c) => c.text)).toEqual(['Plan trip']);
    expect(ed.bar).toBeNull();
    ed.textChanged('Plan party!!');
    await pause(800);
    expect(store.rows.get('N1')!.text).toBe('Plan party!!');
    expect(store.copies).toHaveLength(1);
  });

  it('typing on under the bar each time another device saves keeps each of its texts once', async () => {
    const ed = open();
    await settle();
    ed.textChanged('Plan party');
    await pause(800);
    for (const [theirs, mine] of [['Plan trip', 'Plan party!'], ['Plan trip again', 'Plan party!!']]) {
      store.elsewhere('N1', { text: theirs });
      await ed.refresh();
      expect(ed.bar, theirs).toBe('newerElsewhere');
      ed.textChanged(mine);
      await pause(800);
      expect(store.rows.get('N1')!.text).toBe(mine);
      expect(ed.bar).toBeNull();
      // The save said what it was written on, not the stored text it never showed.
      expect(store.saves.at(-1)!.base.text).not.toBe(theirs);
    }
    expect(store.copies.map((c) => c.text)).toEqual(['Plan trip', 'Plan trip again']);
  });

  it('Show latest over typing the store never had keeps the screen\'s text as the copy', async () => {
    const ed = open();
    await settle();
    ed.textChanged('Plan party');
    await pause(800);
    store.elsewhere('N1', { text: 'Plan trip' });
    await ed.refresh();
    expect(ed.bar).toBe('newerElsewhere');
    ed.textChanged('Plan party, music');
    ed.takeLatest();
    await ed.savesLanded();
    await pause(1000);
    expect(ed.bar).toBeNull();
    expect(ed.buffer.draft.text).toBe('Plan trip');
    expect(store.rows.get('N1')!.text).toBe('Plan trip');
    expect(store.rows.get('N1-copy')!.text).toBe('Plan party, music');
    expect(store.copies).toHaveLength(1);
  });

  it('back with changes over unsaved words: either answer keeps both texts, the one not taken as the copy', async () => {
    for (const answer of ['keepMine', 'takeLatest'] as const) {
      store = new FakeStore();
      const ed = open();
      await settle();
      const before = structuredClone(store.rows.get('N1')!);
      ed.textChanged('Plan more');
      store.elsewhere('N1', null);
      await ed.refresh();
      store.rows.set('N1', { ...before, text: 'Plan elsewhere', updatedAt: store.stamp() });
      store.versionNow++;
      await ed.refresh();
      expect(ed.bar, answer).toBe('cameBackChanged');
      ed[answer]();
      await ed.savesLanded();
      await pause(1000);
      const [note, copy] = answer === 'keepMine' ? ['Plan more', 'Plan elsewhere'] : ['Plan elsewhere', 'Plan more'];
      expect(store.rows.get('N1')!.text, answer).toBe(note);
      expect(store.rows.get('N1-copy')?.text, answer).toBe(copy);
      expect(ed.buffer.draft.text, answer).toBe(note);
    }
  });

  it('a note deleted elsewhere with unsaved edits is gone "unsaved"; back unchanged it saves, back changed it asks', async () => {
    for (const back of ['unchanged', 'changed'] as const) {
      store = new FakeStore();
      const ed = open();
      await settle();
      const before = structuredClone(store.rows.get('N1')!);
      ed.textChanged('Plan more');
      store.elsewhere('N1', null);
      await ed.refresh();
      expect(ed.goneNote).toBe('unsaved');
      expect(ed.editingHeld).toBe(true);
      ed.textChanged('ignored while gone');
      await pause(1000);
      expect(store.saves).toEqual([]);
      store.rows.set('N1', back === 'unchanged' ? before : { ...before, text: 'Plan elsewhere', updatedAt: store.stamp() });
      store.versionNow++;
      await ed.refresh();
      await pause(1000);
      expect(ed.isGone).toBe(false);
      if (back === 'unchanged') {
        expect(ed.bar).toBeNull();
        expect(store.rows.get('N1')!.text).toBe('Plan more');
      } else {
        expect(ed.bar).toBe('cameBackChanged');
        expect(ed.editingHeld).toBe(true);
        expect(store.saves).toEqual([]);
        ed.keepMine();
        await pause(1000);
        expect(store.rows.get('N1')!.text).toBe('Plan more');
      }
    }
  });

  it('a leading type shortcut typed in the body changes the kind and leaves the text', async () => {
    const ed = open();
    await settle();
    ed.textChanged('todo Plan');
    await pause(300);
    await settle();
    expect(ed.buffer.draft).toMatchObject({ kind: 'todo', text: 'Plan' });
    expect(store.moved).toEqual(['Plan']);
    await pause(800);
    expect(store.rows.get('N1')).toMatchObject({ kind: 'todo', text: 'Plan' });
  });

  it('an unchanged date phrase never moves a hand-picked date; new words do', async () => {
    const ed = open({ text: 'Call Ann tomorrow', kind: 'todo', dueDate: TOMORROW, hasTime: true });
    await settle();
    const picked = '2026-03-20T15:00:00.000Z';
    expect(ed.edit({ dueDate: picked, hasTime: true })).toBe(true);
    ed.textChanged('Call Ann and Bob tomorrow');
    await pause(300);
    await settle();
    expect(ed.buffer.draft.dueDate).toBe(picked);
    ed.textChanged('Call Ann and Bob friday');
    await pause(300);
    await settle();
    expect(ed.buffer.draft.dueDate).toBe(FRIDAY);
  });

  it('a parse that drops a reminder\'s date words gives it the next default reminder day, date-only', async () => {
    const ed = open({ text: 'Pay rent tomorrow', kind: 'reminder', dueDate: TOMORROW, hasTime: true });
    await settle();
    ed.textChanged('Pay rent');
    await pause(300);
    await settle();
    expect(ed.buffer.draft).toMatchObject({ kind: 'reminder', dueDate: localNoon(NEXT_DEFAULT), hasTime: false });
    await pause(800);
    expect(store.rows.get('N1')).toMatchObject({ dueDate: localNoon(NEXT_DEFAULT), hasTime: false });
  });

  it('a due or alarm time the store cannot read never enters the draft', async () => {
    const ed = open({ kind: 'todo' });
    await settle();
    for (const bad of ['2026-02-30T12:00:00.000Z', '2026-03-02', '12026-03-02T12:00:00.000Z']) {
      expect(ed.edit({ dueDate: bad, hasTime: true }), bad).toBe(false);
      expect(ed.edit({ alarmEnabled: true, alarmDate: bad }), bad).toBe(false);
    }
    await pause(1000);
    expect(ed.buffer.draft).toMatchObject({ dueDate: null, alarmDate: null, alarmEnabled: false });
    expect(store.saves).toEqual([]);
  });

  it('a failed save keeps the text unlanded and the next flush sends it again', async () => {
    const ed = open();
    await settle();
    const save = store.save.bind(store);
    store.save = async () => {
      throw { kind: 'storage', message: 'disk' };
    };
    ed.textChanged('Plan b');
    await pause(800);
    expect(failed).toBe(1);
    expect(ed.buffer.holdsUnsavedEdits()).toBe(true);
    store.save = save;
    await ed.flushPendingText();
    expect(store.rows.get('N1')!.text).toBe('Plan b');
  });

  it('a failed pin write flips the draft back and reads the row', async () => {
    const ed = open();
    await settle();
    store.flip = async () => {
      throw { kind: 'storage', message: 'disk' };
    };
    await ed.flipStored('isPinned', true);
    await settle();
    expect(ed.buffer.draft.isPinned).toBe(false);
    expect(failed).toBe(1);
  });
});
