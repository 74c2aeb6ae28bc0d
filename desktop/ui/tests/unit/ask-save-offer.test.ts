// The save offer over the in-memory notebook: the write is held back by hand
// so an Undo can arrive before it lands, which the real executable never
// does on cue.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import type { BridgeEntry, ParseResult } from '../../src/lib/bridge/records';
import { askSaveOffers, parseOffer, resetAskSaveOffersForTests, UNDO_MS } from '../../src/lib/stores/askSaveOffer.svelte';
import { resetDataForTests } from '../../src/lib/stores/data.svelte';
import { resetSettingsForTests } from '../../src/lib/stores/settings.svelte';
import { fakeNotebook, type FakeNotebook } from './notebook-fake';

let nb: FakeNotebook;
let parses: { raw: string; typeShortcuts: unknown; suppressType: unknown; now: unknown }[];
let holdWrite: (() => void) | null;
let hold: boolean;
let assistive: boolean;

const settle = async () => {
  for (let i = 0; i < 40; i++) await Promise.resolve();
};

function reading(raw: string): ParseResult {
  const reminder = raw.startsWith('r ');
  return {
    kind: reminder ? 'reminder' : raw.startsWith('todo ') ? 'todo' : 'note', categoryId: null,
    dueDate: reminder ? '2026-12-17T09:00:00.000Z' : null, hasTime: reminder, message: raw.replace(/^(r|todo) /, ''),
    tokens: [], needsTimePrompt: false, strippedText: null,
  };
}

beforeEach(() => {
  resetDataForTests();
  resetSettingsForTests();
  resetAskSaveOffersForTests();
  nb = fakeNotebook();
  setTransport(nb.fake);
  parses = [];
  holdWrite = null;
  hold = false;
  assistive = false;
  nb.fake.on('telemetry_record', () => null);
  nb.fake.on('assistive_tech_running', () => assistive);
  nb.fake.on('parse_capture', ({ raw, configOverrides }) => {
    const o = configOverrides as { typeShortcuts: unknown; overrides: { suppressType: unknown }; now?: unknown };
    parses.push({ raw: raw as string, typeShortcuts: o.typeShortcuts, suppressType: o.overrides.suppressType, now: o.now });
    return reading(raw as string);
  });
  nb.fake.on('entry_upsert', ({ entry }) => {
    const row = entry as BridgeEntry;
    const land = () => void nb.entries.set(row.id, { ...row });
    if (!hold) return land(), null;
    return new Promise((resolve) => (holdWrite = () => (land(), resolve(null))));
  });
});

afterEach(() => vi.useRealTimers());

describe('parseOffer', () => {
  it('registers only the lead\'s own shortcut', async () => {
    await parseOffer('call Sam tomorrow', 'reminder');
    await parseOffer('buy milk', 'todo');
    await parseOffer('remind me later', 'note');
    expect(parses.map((p) => [p.raw, p.typeShortcuts, p.suppressType])).toEqual([
      ['r call Sam tomorrow', { reminder: 'r', todo: '' }, false],
      ['todo buy milk', { reminder: '', todo: 'todo' }, false],
      ['remind me later', { reminder: 'r', todo: 'todo' }, true],
    ]);
  });

  it('a reminder without a due day is a note, and a failed parse keeps the words as a note', async () => {
    nb.fake.on('parse_capture', () => ({ ...reading('r x'), dueDate: null }));
    expect((await parseOffer('x', 'reminder')).kind).toBe('note');
    nb.fake.fail('parse_capture', { kind: 'parse', message: 'no' });
    expect(await parseOffer('the words', 'todo')).toEqual({ kind: 'note', text: 'the words', categoryId: null, dueDate: null, hasTime: false });
  });
});

describe('the pill and its Undo', () => {
  const offer = { text: 'call Sam tomorrow', kind: 'reminder' as const };

  it('an Undo before the write lands deletes the note once it lands', async () => {
    hold = true;
    await askSaveOffers.show(7, offer);
    expect(askSaveOffers.shown(7)?.parsed.kind).toBe('reminder');
    const tap = new Date('2026-12-16T10:00:00.000Z');
    expect(askSaveOffers.take(7, tap)).toBe(true);
    expect(askSaveOffers.take(7, tap)).toBe(false);
    await settle();
    expect(parses[parses.length - 1].now).toBe(tap.toISOString());
    const undone = askSaveOffers.undo();
    expect(askSaveOffers.undoable).toBeNull();
    expect(nb.writes()).toEqual(['entry_upsert']);
    holdWrite!();
    await undone;
    expect(nb.writes()).toEqual(['entry_upsert', 'entry_delete']);
    expect(nb.entries.size).toBe(0);
    expect(askSaveOffers.taken.has(7)).toBe(false);
  });

  it('an Undo after the note was edited keeps it', async () => {
    await askSaveOffers.show(8, offer);
    askSaveOffers.take(8);
    const saved = await askSaveOffers.written(8);
    nb.entries.get(saved!.id)!.updatedAt = '2026-12-16T11:00:00.000Z';
    await askSaveOffers.undo();
    expect(nb.writes()).toEqual(['entry_upsert']);
    expect(nb.entries.size).toBe(1);
  });

  for (const running of [false, true])
    it(`the Undo ${running ? 'stays while assistive technology runs' : `goes after ${UNDO_MS} ms`}`, async () => {
      vi.useFakeTimers();
      assistive = running;
      await askSaveOffers.show(9, offer);
      askSaveOffers.take(9);
      await settle();
      vi.advanceTimersByTime(UNDO_MS - 1);
      expect(askSaveOffers.undoable).toBe(9);
      vi.advanceTimersByTime(1);
      expect(askSaveOffers.undoable).toBe(running ? 9 : null);
    });

  it('a failed write shows the toast, brings the pill back and ends the Undo', async () => {
    nb.fake.fail('entry_upsert', { kind: 'storage', message: 'full' });
    await askSaveOffers.show(10, offer);
    askSaveOffers.take(10);
    expect(await askSaveOffers.written(10)).toBeNull();
    expect([askSaveOffers.taken.has(10), askSaveOffers.undoable]).toEqual([false, null]);
  });
});
