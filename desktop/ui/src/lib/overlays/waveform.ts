// The level meter's numbers, shared by the capture card and the dictation
// pill: how a level event becomes a bar and how the bars are laid out.

export const WAVE_BARS = 28;
const FLOOR_PX = 4;
const SPAN_PX = 20;

/** A level event's loudness as a bar level in 0..1; a square root lifts quiet speech. */
export function levelOf(rms: number): number {
  if (!Number.isFinite(rms)) return 0;
  return Math.min(1, Math.sqrt(Math.max(0, rms)) * 1.9);
}

/** The newest level appended, the oldest dropped beyond the bar count. */
export function pushLevel(levels: readonly number[], level: number): number[] {
  const next = [...levels, level];
  return next.length > WAVE_BARS ? next.slice(next.length - WAVE_BARS) : next;
}

export function barHeight(level: number): number {
  return FLOOR_PX + Math.round(SPAN_PX * Math.min(1, Math.max(0, level)));
}

/** Heights of every bar, newest rightmost; a short history is padded on the left at level 0. */
export function barHeights(levels: readonly number[]): number[] {
  const recent = levels.slice(-WAVE_BARS);
  return [...Array<number>(WAVE_BARS - recent.length).fill(0), ...recent].map(barHeight);
}

/** A frozen bar: 40 % of its last height, or a low trace when no level ever came. */
export function frozenHeights(levels: readonly number[]): number[] {
  if (levels.length === 0) return Array<number>(WAVE_BARS).fill(3);
  return barHeights(levels).map((h) => Math.max(2, Math.round(h * 0.4)));
}
