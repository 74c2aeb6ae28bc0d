// The rows a windowed feed draws: from row `first` to row `last` of the
// feed's order, each a card or, while its page is being read, a placeholder,
// gathered into day sections. A day's header sits on the row that starts the
// day; within a day, pinned rows lead among the rows of it that are loaded
// next to each other.
import type { BridgeEntry, SortBy } from '../../bridge/records';
import { dayKey } from './days';

export interface WindowSlot {
  /** The row's place in the feed's order. */
  index: number;
  entry: BridgeEntry | null;
  key: string;
  /** Whether this row starts its day, so it carries the day's header. */
  header: boolean;
}

export interface WindowSection {
  key: string;
  /** The local day of the section's rows; null for placeholders alone. */
  day: Date | null;
  slots: WindowSlot[];
}

// How far a day's run is followed beyond the window for its pinned rows.
const RUN_REACH = 1000;

export function windowSections(rowAt: (i: number) => BridgeEntry | undefined, count: number, first: number,
                               last: number, sort: SortBy): WindowSection[] {
  const days = new Map<BridgeEntry, string>();
  const stampOf = (e: BridgeEntry) => new Date(sort === 'updated' ? e.updatedAt : e.createdAt);
  const dayOf = (e: BridgeEntry): string => {
    let k = days.get(e);
    if (k === undefined) {
      k = dayKey(stampOf(e));
      days.set(e, k);
    }
    return k;
  };
  const sameDay = (i: number, k: string): boolean => {
    const e = rowAt(i);
    return e !== undefined && dayOf(e) === k;
  };

  const slots: WindowSlot[] = [];
  const ids = new Set<string>();
  const end = Math.min(last, count - 1);
  let i = Math.max(0, first);
  while (i <= end) {
    const e = rowAt(i);
    if (!e) {
      slots.push({ index: i, entry: null, key: `#${i}`, header: false });
      i++;
      continue;
    }
    const k = dayOf(e);
    let a = i;
    while (a > 0 && i - a < RUN_REACH && sameDay(a - 1, k)) a--;
    let b = i;
    while (b + 1 < count && b - end < RUN_REACH && sameDay(b + 1, k)) b++;
    const run: BridgeEntry[] = [];
    for (let j = a; j <= b; j++) run.push(rowAt(j)!);
    const ordered = run.some((r) => r.isPinned) ? [...run.filter((r) => r.isPinned), ...run.filter((r) => !r.isPinned)] : run;
    const starts = a === 0 || (rowAt(a - 1) !== undefined && i - a < RUN_REACH);
    for (let p = i; p <= Math.min(b, end); p++) {
      const entry = ordered[p - a];
      const key = ids.has(entry.id) ? `${entry.id}#${p}` : entry.id;
      ids.add(entry.id);
      slots.push({ index: p, entry, key, header: p === a && starts });
    }
    i = Math.min(b, end) + 1;
  }

  const sections: WindowSection[] = [];
  const keys = new Set<string>();
  let open: WindowSection | null = null;
  for (const slot of slots) {
    const k = slot.entry ? dayOf(slot.entry) : null;
    const opensDay = slot.entry !== null && (open === null || open.day === null || dayKey(open.day) !== k || slot.header);
    if (open === null || opensDay) {
      let key = k ?? 'pending';
      while (keys.has(key)) key += '+';
      keys.add(key);
      open = { key, day: slot.entry ? stampOf(slot.entry) : null, slots: [] };
      sections.push(open);
    }
    open.slots.push(slot);
  }
  return sections;
}
