import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import {
  categoryById, countVocabulary, data, deleteEntry, fetchAll, followCategories, initData, invalidate, loadCategories,
  notesChangedSince, resetDataForTests, saveMerging, setPinned, toggleDone,
} from '../../src/lib/stores/data.svelte';
import { CONFLICT_MARKS_KEY } from '../../src/lib/stores/merging';
import { clearToastsForTests, toasts } from '../../src/lib/stores/toast.svelte';
import { settled } from '../../src/lib/stores/writes';
import { entry, fakeNotebook } from './notebook-fake';

const work = { id: 'C1', name: 'Work', shortcut: 'work', colorHex: '#E89B17' };

beforeEach(() => {
  resetDataForTests();
  clearToastsForTests();
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('initData', () => {
  it('seeds the three defaults in order on an empty list, each with a fresh upper-case id', async () => {
    const nb = fakeNotebook();
    setTransport(nb.fake);
    await initData();
    expect(data.categories.map((c) => [c.name, c.colorHex, c.shortcut])).toEqual([
      ['Work', '#E89B17', 'work'], ['Ideas', '#8A5BD6', 'idea'], ['Personal', '#B84FC9', 'personal'],
    ]);
    for (const c of data.categories) expect(c.id).toMatch(/^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$/);
    expect(new Set(data.categories.map((c) => c.id)).size).toBe(3);
    expect(data.ready).toBe(true);
  });

  it('passes over a name taken meanwhile and seeds the rest', async () => {
    const nb = fakeNotebook();
    setTransport(nb.fake);
    let first = true;
    nb.fake.on('categories_list', () => {
      // Another window creates "Work" between the read and the seeding.
      if (first) {
        first = false;
        return [];
      }
      return structuredClone(nb.categories);
    });
    nb.categories.push(work);
    await initData();
    expect(data.categories.map((c) => c.name)).toEqual(['Work', 'Ideas', 'Personal']);
    expect(toasts).toHaveLength(0);
  });

  it.each([
    ['a failing read', (nb: ReturnType<typeof fakeNotebook>) => nb.fake.fail('categories_list', { kind: 'storage', message: 'io' })],
    ['an answer that is not a list', (nb: ReturnType<typeof fakeNotebook>) => nb.fake.on('categories_list', () => null)],
  ])('seeds nothing after %s, and still finishes', async (_, breakIt) => {
    const nb = fakeNotebook();
    breakIt(nb);
    setTransport(nb.fake);
    await initData();
    expect(nb.writes()).toEqual([]);
    expect(data.categories).toEqual([]);
    expect(data.ready).toBe(true);
  });

  it('ends with any other seeding failure', async () => {
    const nb = fakeNotebook();
    nb.fake.fail('category_upsert', { kind: 'invalidArgument', message: 'bad' });
    setTransport(nb.fake);
    await expect(initData()).rejects.toEqual({ kind: 'invalidArgument', message: 'bad' });
    expect(data.ready).toBe(false);
  });

  it('registers its listeners once however often it runs, and a "data:changed" never re-broadcasts', async () => {
    const nb = fakeNotebook([], [work]);
    setTransport(nb.fake);
    await initData();
    await initData();
    expect(nb.fake.listenerCount('data:changed')).toBe(1);
    const before = data.version;
    const broadcasts = nb.fake.calls.filter((c) => c.name === 'data_changed').length;
    nb.fake.emit('data:changed');
    await settled();
    expect(data.version).toBe(before + 1);
    expect(nb.fake.calls.filter((c) => c.name === 'data_changed').length).toBe(broadcasts);
  });
});

describe('the notes a change names', () => {
  it('gathers the ids named since a version; a change that names none, or a gap, stands for every note', async () => {
    const nb = fakeNotebook([], [work]);
    setTransport(nb.fake);
    await initData();
    const start = data.version;
    nb.fake.emit('data:changed', { ids: ['A'] });
    nb.fake.emit('data:changed', { ids: ['B', 'A'] });
    expect(notesChangedSince(start)).toEqual(new Set(['A', 'B']));
    expect(notesChangedSince(start + 1)).toEqual(new Set(['B', 'A']));
    expect(notesChangedSince(data.version)).toEqual(new Set());
    await invalidate(['W']);
    expect(nb.fake.calls.filter((c) => c.name === 'data_changed').at(-1)?.args, 'the other windows hear the note')
      .toEqual({ ids: ['W'] });

    const everything: [string, () => unknown][] = [
      ['a bare "data:changed"', () => nb.fake.emit('data:changed')],
      ['ids that are not all texts', () => nb.fake.emit('data:changed', { ids: ['C', 7] })],
      ['a payload without ids', () => nb.fake.emit('data:changed', { notes: ['C'] })],
      ['a write of this window', () => invalidate()],
      ['a write of this window that names its note', () => invalidate(['W'])],
      ['a version raised without a change kept', () => data.version++],
    ];
    for (const [what, change] of everything) {
      const at = data.version;
      await change();
      expect(notesChangedSince(at), what).toBeNull();
      expect(notesChangedSince(start), what).toBeNull();
    }
    const after = data.version;
    for (let i = 0; i < 100; i++) nb.fake.emit('data:changed', { ids: [`N${i}`] });
    expect(notesChangedSince(after + 99)).toEqual(new Set(['N99']));
    expect(notesChangedSince(after), 'changes no longer kept').toBeNull();
  });
});

describe('following the categories', () => {
  it('a change during a read makes exactly one more read; an unchanged list is not taken again', async () => {
    const nb = fakeNotebook([], [work]);
    setTransport(nb.fake);
    await loadCategories();
    const shown = data.categories;
    let release!: () => void;
    let reads = 0;
    nb.fake.on('categories_list', async () => {
      reads++;
      if (reads === 1) await new Promise<void>((r) => (release = r));
      return structuredClone(nb.categories);
    });
    const askCalls = () => nb.fake.calls.filter((c) => c.name === 'ask_set_categories').length;
    const asked = askCalls();
    const running = followCategories();
    await new Promise((r) => setTimeout(r, 0));
    void followCategories();
    void followCategories();
    release();
    await running;
    expect(reads).toBe(2);
    expect(data.categories).toBe(shown);
    expect(askCalls()).toBe(asked);
  });

  it('takes a changed list and tells the ask side, best-effort', async () => {
    const nb = fakeNotebook([], [work]);
    nb.fake.fail('ask_set_categories', { kind: 'unsupported', message: 'no ask' });
    setTransport(nb.fake);
    await loadCategories();
    nb.categories = [work, { id: 'C2', name: 'Ideas', shortcut: 'idea', colorHex: '#8A5BD6' }];
    await followCategories();
    expect(data.categories.map((c) => c.name)).toEqual(['Work', 'Ideas']);
    expect(categoryById('C2')?.name).toBe('Ideas');
    expect(categoryById(null)).toBeUndefined();
  });
});

describe('writes from a fresh read', () => {
  it('toggleDone: the stored state writes nothing; a note ticked done has no completion time; a to-do has one', async () => {
    const nb = fakeNotebook([entry({ id: 'N', kind: 'note' }), entry({ id: 'T', kind: 'todo', done: true })]);
    setTransport(nb.fake);
    await expect(toggleDone('T', true)).resolves.toBe(true);
    expect(nb.writes()).toEqual([]);
    await expect(toggleDone('N')).resolves.toBe(true);
    expect(nb.entries.get('N')).toMatchObject({ done: true, completedAt: null });
    await expect(toggleDone('T')).resolves.toBe(true);
    await expect(toggleDone('T')).resolves.toBe(true);
    expect(nb.entries.get('T')!.completedAt).toMatch(/Z$/);
    await expect(toggleDone('missing')).resolves.toBe(false);
    expect(data.version).toBe(3);
  });

  it('setPinned patches the pin alone, never updatedAt', async () => {
    const nb = fakeNotebook([entry({ id: 'N' })]);
    setTransport(nb.fake);
    await expect(setPinned('N', true)).resolves.toBe(true);
    const patch = nb.fake.calls.find((c) => c.name === 'entry_update_if_exists')!.args.patch;
    expect(patch).toEqual({ isPinned: true });
    await expect(setPinned('N', true)).resolves.toBe(true);
    expect(nb.writes()).toEqual(['entry_update_if_exists']);
  });

  it.each([
    ['toggleDone', () => toggleDone('N'), "Couldn't update the to-do. Try again."],
    ['setPinned', () => setPinned('N', true), "Couldn't save your changes. Try again."],
    ['deleteEntry', () => deleteEntry('N'), "Couldn't delete this note. Try again."],
  ])('%s: a failure toasts its line and answers false', async (_, write, line) => {
    const nb = fakeNotebook([entry({ id: 'N' })]);
    nb.fake.fail('entry_update_if_exists', { kind: 'busy', message: 'the notebook is being emptied' });
    nb.fake.fail('entry_delete', { kind: 'busy', message: 'the notebook is being emptied' });
    setTransport(nb.fake);
    await expect(write()).resolves.toBe(false);
    expect(toasts.map((t) => t.message)).toEqual([line]);
    expect(data.version).toBe(0);
  });

  it('deleteEntry reads the lock from the stored row', async () => {
    const nb = fakeNotebook([entry({ id: 'N', isLocked: true })]);
    setTransport(nb.fake);
    await expect(deleteEntry('N')).resolves.toBe(false);
    expect(toasts.map((t) => t.message)).toEqual(['Locked. Unlock it first.']);
    expect(nb.entries.has('N')).toBe(true);
  });

  it('saveMerging sends both rows without their vectors and marks a conflict copy it made', async () => {
    const nb = fakeNotebook();
    const copy = entry({ id: 'COPY' });
    nb.fake.on('entry_save_merging', ({ modified }) => ({ note: modified, copy, displacedAt: '2026-01-02T00:00:00.000Z' }));
    setTransport(nb.fake);
    await saveMerging(entry({ id: 'N', text: 'mine' }), entry({ id: 'N', text: 'base' }));
    const args = nb.fake.calls[0].args as { modified: { embedding: number[] }; base: { embedding: number[] } };
    expect([args.modified.embedding, args.base.embedding]).toEqual([[], []]);
    expect(JSON.parse(localStorage.getItem(CONFLICT_MARKS_KEY)!)).toEqual([
      { copyId: 'COPY', originalId: 'N', losingAt: '2026-01-02T00:00:00.000Z' },
    ]);
  });
});

describe('paging', () => {
  it('a page of exactly the page size is followed by another request; a shorter one ends', async () => {
    const nb = fakeNotebook();
    const rows = Array.from({ length: 5 }, (_, i) => entry({ id: `E${i}`, createdAt: `2026-01-0${i + 1}T00:00:00.000Z` }));
    const cursors: unknown[] = [];
    nb.fake.on('entries_page', ({ afterCursor, limit }) => {
      cursors.push(afterCursor);
      const from = afterCursor ? rows.findIndex((r) => r.id === (afterCursor as { id: string }).id) + 1 : 0;
      return rows.slice(from, from + (limit as number));
    });
    setTransport(nb.fake);
    expect((await fetchAll({ type: 'all' }, 'created', 5)).length).toBe(5);
    expect(cursors).toEqual([null, { createdAt: rows[4].createdAt, updatedAt: rows[4].updatedAt, id: 'E4' }]);
    cursors.length = 0;
    expect((await fetchAll({ type: 'all' }, 'created', 2)).map((r) => r.id)).toEqual(['E0', 'E1', 'E2', 'E3', 'E4']);
    expect(cursors).toHaveLength(3);
  });
});

describe('the ask vocabulary', () => {
  it('lower-cases, splits on everything but letters and digits, and keeps words of three or more', () => {
    expect(countVocabulary(["Don't panic: Café café 42 x9 naïve—naïve", 'abc'])).toEqual([
      { term: 'don', count: 1 }, { term: 'panic', count: 1 }, { term: 'café', count: 2 }, { term: 'naïve', count: 2 }, { term: 'abc', count: 1 },
    ]);
  });
});
