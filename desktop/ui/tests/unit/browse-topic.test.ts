// The See-all list with its two commands injected, and the lens orderings.
import { describe, expect, it } from 'vitest';
import type { AskTopicScope, BridgeEntry, BrowseTopicOutcome, BrowseTopicPage } from '../../src/lib/bridge/records';
import { byDue } from '../../src/lib/views/browse/lenses';
import { BrowseTopicModel, type TopicHit } from '../../src/lib/views/browse/topicModel.svelte';

const scope: AskTopicScope = { terms: 'garden', language: 'en', railQuery: null, modelVersion: 'm', categoryId: null };
const hitOf = (id: string): TopicHit => ({ entry: { id } as BridgeEntry, snippet: { text: id, ranges: [] } });
const ids = (n: number) => Array.from({ length: n }, (_, i) => `N${i + 1}`);
const settle = async () => { for (let i = 0; i < 10; i++) await Promise.resolve(); };

function listOf(total: number, gone: Set<string> = new Set()) {
  const asked: string[][] = [];
  const model = new BrowseTopicModel(scope, {
    topic: async (): Promise<BrowseTopicOutcome> =>
      ({ outcome: 'found', total, ids: ids(total), firstPage: ids(total).slice(0, 30).map(hitOf) }),
    page: async (_, wanted): Promise<BrowseTopicPage> => {
      asked.push(wanted);
      return { outcome: 'rows', hits: wanted.filter((id) => !gone.has(id)).map(hitOf) };
    },
  });
  return { model, asked };
}

describe('the See-all list', () => {
  it('pages by 30 ids and offers what is left', async () => {
    const { model, asked } = listOf(75);
    await model.open();
    expect(model.rows).toHaveLength(30);
    expect(model.more).toBe(30);
    await model.showMore();
    expect(asked[0]).toEqual(ids(75).slice(30, 60));
    expect(model.more).toBe(15);
    await model.showMore();
    expect(model.rows).toHaveLength(75);
    expect(model.more).toBe(0);
  });

  it('a redraw that loses two rows lowers the count by two', async () => {
    const gone = new Set<string>();
    const { model } = listOf(40, gone);
    await model.open();
    gone.add('N3').add('N7');
    await model.redraw();
    expect(model.total).toBe(38);
    expect(model.rows.map((r) => r.entry.id)).not.toContain('N3');
    expect(model.rows).toHaveLength(28);
  });

  it('owes a redraw asked while a page is out', async () => {
    const { model, asked } = listOf(40);
    await model.open();
    const paging = model.showMore();
    void model.redraw();
    await paging;
    await settle();
    expect(asked).toHaveLength(2);
    expect(asked[1]).toHaveLength(40);
  });

  it('a cancelled opening fails the list', async () => {
    const model = new BrowseTopicModel(scope, {
      topic: async () => ({ outcome: 'cancelled' }),
      page: async () => ({ outcome: 'cancelled' }),
    });
    await model.open();
    expect(model.failed).toBe(true);
    expect(model.rows).toEqual([]);
  });
});

describe('reminder order', () => {
  it('puts undated rows last both ways', () => {
    const rows = [null, '2026-03-02T09:00:00.000Z', null, '2026-01-02T09:00:00.000Z']
      .map((dueDate, i) => ({ id: `R${i}`, dueDate }) as BridgeEntry);
    expect(byDue(rows, 'ascending').map((r) => r.id)).toEqual(['R3', 'R1', 'R0', 'R2']);
    expect(byDue(rows, 'descending').map((r) => r.id)).toEqual(['R1', 'R3', 'R0', 'R2']);
  });
});
