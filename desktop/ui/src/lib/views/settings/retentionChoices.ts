// The "Keep history" choices: the offered ones, and a stored number that is
// none of them shown as one more choice of that many days.
export interface RetentionChoice { days: number | null; label: string }

const OFFERED: readonly RetentionChoice[] = [
  { days: null, label: 'Until deleted' },
  { days: 7, label: '7 days' },
  { days: 30, label: '30 days' },
  { days: 90, label: '90 days' },
];

export function retentionChoices(current: number | null): RetentionChoice[] {
  if (OFFERED.some((c) => c.days === current)) return [...OFFERED];
  return [...OFFERED, { days: current, label: `${current} days` }];
}

/** Fewer days than now, or any number while rows are kept until deleted, deletes rows: it asks first. */
export function asksFirst(from: number | null, to: number | null): boolean {
  return to !== null && (from === null || to < from);
}
