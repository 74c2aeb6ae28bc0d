// An in-memory notebook behind the fake transport, for the page-side stores'
// rules (ordering, single flight, what is written). Their real answers are
// checked against the native test host in the browser tests.
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import type { BridgeCategory, BridgeEntry } from '../../src/lib/bridge/records';

export function entry(over: Partial<BridgeEntry> = {}): BridgeEntry {
  return {
    id: 'E1', kind: 'note', text: 'text', categoryId: null, dueDate: null, hasTime: false, done: false,
    completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
    createdAt: '2026-01-01T10:00:00.000Z', updatedAt: '2026-01-01T10:00:00.000Z', embedding: [0.5],
    embeddingModelVersion: '1', sourceRecordingId: null, ...over,
  };
}

export interface FakeNotebook {
  fake: FakeTransport;
  entries: Map<string, BridgeEntry>;
  categories: BridgeCategory[];
  writes: () => string[];
}

const WRITES = new Set(['entry_update_if_exists', 'entry_delete', 'entry_save_merging', 'category_upsert', 'entry_upsert']);

export function fakeNotebook(rows: BridgeEntry[] = [], categories: BridgeCategory[] = []): FakeNotebook {
  const fake = createFakeTransport();
  const entries = new Map(rows.map((r) => [r.id, { ...r }]));
  const nb: FakeNotebook = {
    fake, entries, categories,
    writes: () => fake.calls.filter((c) => WRITES.has(c.name)).map((c) => c.name),
  };
  fake.on('entry_get', ({ id }) => structuredClone(entries.get(id as string) ?? null));
  fake.on('entry_update_if_exists', ({ id, patch }) => {
    const row = entries.get(id as string);
    if (!row) return null;
    Object.assign(row, patch);
    return structuredClone(row);
  });
  fake.on('entry_delete', ({ id }) => entries.delete(id as string));
  fake.on('categories_list', () => structuredClone(nb.categories));
  fake.on('category_upsert', ({ category }) => {
    const c = category as BridgeCategory;
    if (nb.categories.some((x) => x.name === c.name)) throw { kind: 'categoryNameInUse', message: c.name };
    nb.categories.push(c);
    return null;
  });
  fake.on('data_changed', () => null);
  fake.on('ask_set_categories', () => null);
  fake.on('deleted_sweep', () => 0);
  return nb;
}
