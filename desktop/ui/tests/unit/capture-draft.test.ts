// The capture card's draft without its view: what a save writes and counts,
// what a failed save keeps, vetoes as parse inputs, and a transcript's
// "Added" with its Undo. The fake transport stands in for the host; the
// parser's own answers are checked against the real host in the browser tests.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import type { BridgeEntry, ParsedToken, ParseResult } from '../../src/lib/bridge/records';
import { ADDED_MS, CaptureDraft, SAVE_FAILED, UNDO_FAILED, type CardFocus } from '../../src/lib/overlays/capture/draft.svelte';
import type { Pill } from '../../src/lib/overlays/parse';
import { CAPTURE_WORDS_KEY } from '../../src/lib/stores/captureDraft';
import { cardFace } from '../../src/lib/stores/cardFace.svelte';
import { resetSettingsForTests } from '../../src/lib/stores/settings.svelte';
import { toasts } from '../../src/lib/stores/toast.svelte';
import { openCapture, resetUiForTests, ui } from '../../src/lib/stores/ui.svelte';

const tok = (role: ParsedToken['role'], start: number, end: number, displayText: string, categoryId: string | null = null): ParsedToken =>
  ({ role, range: { start, end }, displayText, categoryId });

function answer(over: Partial<ParseResult> = {}): ParseResult {
  return { kind: 'note', categoryId: null, dueDate: null, hasTime: false, message: '', tokens: [], needsTimePrompt: false, strippedText: null, ...over };
}

// "todo work send the invoice": a to-do in Work.
const TODO_TEXT = 'todo work send the invoice';
const TODO = answer({ kind: 'todo', categoryId: 'W', tokens: [tok('type', 0, 4, 'todo'), tok('category', 5, 9, 'work', 'W')] });
const WORK = [{ id: 'W', name: 'Work', shortcut: 'work', colorHex: '#3366CC' }];

interface Host {
  fake: FakeTransport;
  parses: { raw: string; configOverrides: unknown }[];
  written: BridgeEntry[];
  counted: string[];
}

function host(read: (raw: string) => ParseResult = () => answer()): Host {
  const fake = createFakeTransport();
  const h: Host = { fake, parses: [], written: [], counted: [] };
  fake.on('parse_capture', (args) => {
    h.parses.push(args as Host['parses'][number]);
    return read(args.raw as string);
  });
  fake.on('entry_upsert', ({ entry }) => void h.written.push(entry as BridgeEntry));
  fake.on('entry_delete', () => true);
  fake.on('data_changed', () => null);
  fake.on('telemetry_record', ({ metric, bucket }) => void h.counted.push(`${metric}:${bucket}`));
  setTransport(fake);
  return h;
}

function focusSpy(): CardFocus & { moves: string[] } {
  const moves: string[] = [];
  return { moves, field: () => moves.push('field'), setTime: () => moves.push('setTime'), date: () => moves.push('date') };
}

// Every draft a test made: its live reading is stopped after the test, so no
// reading fires later against the next test's host or after the file ended.
const made: CaptureDraft[] = [];

function draftOf(text: string, { windowed = false } = {}) {
  const focus = focusSpy();
  const draft = new CaptureDraft({ windowed, categories: () => WORK, focus });
  made.push(draft);
  draft.text = text;
  draft.onText();
  return { draft, focus };
}

const settle = () => new Promise<void>((r) => setTimeout(r, 0));

beforeEach(() => {
  localStorage.clear();
  resetSettingsForTests();
  resetUiForTests();
  openCapture('compose');
  toasts.splice(0);
});
afterEach(() => {
  for (const draft of made.splice(0)) draft.live.stop();
  vi.useRealTimers();
  vi.restoreAllMocks();
  setTransport(createFakeTransport());
});

describe('saving a typed capture', () => {
  it('writes the entry its reading promises, counts it once and closes the card', async () => {
    const h = host((raw) => (raw === TODO_TEXT ? TODO : answer()));
    const { draft } = draftOf(TODO_TEXT);
    await draft.live.now(draft.text);
    expect(draft.pills.map((p) => [p.role, p.label])).toEqual([['type', 'To-do'], ['category', '#Work']]);
    await draft.save();
    expect(h.written).toHaveLength(1);
    expect(h.written[0]).toMatchObject({ kind: 'todo', categoryId: 'W', sourceRecordingId: null, done: false });
    // The reading on screen was current: the save asked the parser nothing more.
    expect(h.parses).toHaveLength(1);
    expect(h.counted).toHaveLength(2);
    expect(ui.captureOpen).toBe(false);
    expect(ui.captureSaving).toBe(false);
    expect(localStorage.getItem(CAPTURE_WORDS_KEY)).toBeNull();
  });

  it('reads stale words again before it writes them', async () => {
    const h = host((raw) => (raw === TODO_TEXT ? TODO : answer()));
    const { draft } = draftOf('todo');
    await draft.live.now(draft.text);
    draft.text = TODO_TEXT;
    await draft.save();
    expect(h.parses.map((p) => p.raw)).toEqual(['todo', TODO_TEXT]);
    expect(h.written[0].kind).toBe('todo');
  });

  it.each([
    ['blank words', '   ', false],
    ['a save already under way', 'milk', true],
  ])('writes nothing for %s', async (_, text, busy) => {
    const h = host();
    const { draft } = draftOf(text);
    draft.saving = busy;
    await draft.save();
    expect(h.written).toEqual([]);
  });

  it('keeps the words and says so when the write fails, and counts nothing', async () => {
    const h = host();
    h.fake.fail('entry_upsert', { kind: 'storage', message: 'disk I/O error' });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { draft } = draftOf('call the bank');
    await draft.save();
    expect(draft.saveFailed).toBe(true);
    expect(ui.captureOpen).toBe(true);
    expect(h.counted).toEqual([]);
    expect(toasts.map((t) => t.message)).toContain(SAVE_FAILED);
    expect(localStorage.getItem(CAPTURE_WORDS_KEY)).toContain('call the bank');
    // The card going after a failed save leaves the words kept.
    expect(draft.end()).toBe(true);
    expect(localStorage.getItem(CAPTURE_WORDS_KEY)).toContain('call the bank');
  });
});

describe('vetoes', () => {
  const pill = (role: Pill['role']): Pill => ({ role, label: role, kind: 'note', dashed: false, color: null });

  it.each([
    ['type', { type: true, category: false, date: false }],
    ['category', { type: false, category: true, date: false }],
    ['datetime', { type: false, category: false, date: true }],
  ] as const)('a %s veto is sent with the words at once and the focus goes back to the field', async (role, suppression) => {
    const h = host();
    const { draft, focus } = draftOf('remind me tomorrow');
    draft.veto(pill(role));
    // The parse goes out through a few promise turns: wait for it, not for one tick.
    await vi.waitFor(() => {
      expect(h.parses.at(-1)?.raw).toBe('remind me tomorrow');
      expect(focus.moves).toEqual(['field']);
    }, { timeout: 10_000 });
    expect({ ...draft.suppression }).toEqual(suppression);
  });

  it('a chosen time with no date in the words is dropped, not vetoed, and the focus goes to "Set a time"', async () => {
    const h = host();
    const { draft, focus } = draftOf('remind me to call');
    draft.setATime();
    expect(draft.chosen?.hasTime).toBe(true);
    await settle();
    draft.veto(pill('datetime'));
    await settle();
    expect(draft.chosen).toBeNull();
    expect(draft.suppression.date).toBe(false);
    expect(h.parses).toEqual([]);
    expect(focus.moves).toEqual(['date', 'setTime']);
  });

  it('a chosen time never stays behind the clock', () => {
    host();
    const { draft } = draftOf('remind me');
    draft.choose(new Date('2026-01-01T10:00:00Z'));
    const now = new Date('2026-01-01T12:00:00Z');
    draft.keepAhead(now);
    expect(new Date(draft.chosen!.instant).getTime()).toBeGreaterThan(now.getTime());
  });
});

describe('a transcript that saves itself', () => {
  async function added() {
    const h = host();
    const { draft, focus } = draftOf('buy milk');
    draft.heardAs = draft.text;
    await draft.autoSave();
    return { h, draft, focus };
  }

  it('shows "Added", and counts the capture only once it is kept for good', async () => {
    vi.useFakeTimers();
    const { h, draft } = await added();
    expect(draft.savedId).toBe(h.written[0].id);
    expect(cardFace.added).toBe(true);
    expect(h.counted).toEqual([]);
    expect(ui.captureOpen).toBe(true);
    vi.advanceTimersByTime(ADDED_MS);
    expect(h.counted).toHaveLength(2);
    expect(draft.savedId).toBeNull();
    expect(cardFace.added).toBe(false);
    expect(ui.captureOpen).toBe(false);
  });

  it('an Undo deletes the row, keeps the words for a fix and counts nothing', async () => {
    const { h, draft, focus } = await added();
    await draft.undo();
    await settle();
    expect(h.fake.calls.filter((c) => c.name === 'entry_delete').map((c) => c.args.id)).toEqual([h.written[0].id]);
    expect(draft.savedId).toBeNull();
    expect(draft.heardAs).toBeNull();
    expect(draft.text).toBe('buy milk');
    expect(ui.captureOpen).toBe(true);
    expect(focus.moves).toEqual(['field']);
    draft.end();
    expect(h.counted).toEqual([]);
  });

  it('an Undo that fails keeps the note, counts it and closes the card', async () => {
    const { h, draft } = await added();
    h.fake.fail('entry_delete', { kind: 'storage', message: 'busy' });
    await draft.undo();
    expect(toasts.map((t) => t.message)).toContain(UNDO_FAILED);
    expect(h.counted).toHaveLength(2);
    expect(ui.captureOpen).toBe(false);
  });

  it('the card closing during "Added" keeps the capture, so it counts', async () => {
    const { h, draft } = await added();
    expect(draft.end()).toBe(false);
    expect(h.counted).toHaveLength(2);
    expect(cardFace.added).toBe(false);
  });
});

describe('a reset for a new take', () => {
  it('forgets the vetoes, the chosen time and how the words were heard', () => {
    host();
    const { draft } = draftOf('remind me');
    draft.suppression.type = true;
    draft.setATime();
    draft.dictated = true;
    draft.savesItself = true;
    draft.reset('new words');
    expect({ ...draft.suppression }).toEqual({ type: false, category: false, date: false });
    expect(draft.chosen).toBeNull();
    expect([draft.dictated, draft.savesItself, draft.text]).toEqual([false, false, 'new words']);
    expect(ui.captureHasWords).toBe(true);
  });
});
