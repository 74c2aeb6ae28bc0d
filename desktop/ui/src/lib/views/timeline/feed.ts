// The feed's day groups: rows grouped by the local day of their sort stamp,
// in page order, pinned first within their own day only.
import type { BridgeEntry, SortBy } from '../../bridge/records';
import { dayKey } from './days';

export interface DayGroup {
  key: string;
  day: Date;
  entries: BridgeEntry[];
}

export function groupByDay(rows: readonly BridgeEntry[], sort: SortBy): DayGroup[] {
  const groups: DayGroup[] = [];
  const byKey = new Map<string, DayGroup>();
  for (const row of rows) {
    const stamp = new Date(sort === 'updated' ? row.updatedAt : row.createdAt);
    const key = dayKey(stamp);
    let group = byKey.get(key);
    if (!group) {
      group = { key, day: stamp, entries: [] };
      byKey.set(key, group);
      groups.push(group);
    }
    group.entries.push(row);
  }
  for (const g of groups) g.entries = [...g.entries.filter((e) => e.isPinned), ...g.entries.filter((e) => !e.isPinned)];
  return groups;
}
