// The lens reads' orderings and sizes.
import type { BridgeEntry } from '../../bridge/records';

export const LENS_SCREENFUL = 100;
export const MOST_PINS = 200;
export const CATEGORY_FEED_PAGE = 200;

export type { BrowseLens as Lens } from '../../pageStorage/settings-document';

/** By due date (ISO texts compare as text), undated rows last in either direction. */
export function byDue(rows: readonly BridgeEntry[], direction: 'ascending' | 'descending'): BridgeEntry[] {
  const sign = direction === 'ascending' ? 1 : -1;
  return [...rows].sort((a, b) => {
    if (a.dueDate === null || b.dueDate === null) return (a.dueDate === null ? 1 : 0) - (b.dueDate === null ? 1 : 0);
    return a.dueDate < b.dueDate ? -sign : a.dueDate > b.dueDate ? sign : 0;
  });
}
