// The heights of a feed's rows: measured where a row has been drawn, the
// mean of the measured ones elsewhere, and the offsets they add up to, so a
// feed of any length lays out only the rows near its view.

export class RowHeights {
  #measured: Float64Array;
  #count: number;
  #sum = 0;
  #seen = 0;
  #tops: Float64Array | null = null;
  readonly #fallback: number;

  constructor(count = 0, fallback = 80) {
    this.#count = count;
    this.#measured = new Float64Array(count);
    this.#fallback = fallback;
  }

  get count(): number {
    return this.#count;
  }

  /** A new row count; the rows kept keep their measured heights. */
  resize(count: number): void {
    if (count === this.#count) return;
    const next = new Float64Array(count);
    next.set(this.#measured.subarray(0, Math.min(count, this.#count)));
    this.#sum = 0;
    this.#seen = 0;
    for (const h of next) {
      if (h > 0) {
        this.#sum += h;
        this.#seen++;
      }
    }
    this.#measured = next;
    this.#count = count;
    this.#tops = null;
  }

  /** Every height forgotten: the rows are other rows now. */
  clear(count: number): void {
    this.#measured = new Float64Array(count);
    this.#count = count;
    this.#sum = 0;
    this.#seen = 0;
    this.#tops = null;
  }

  /** What a row not yet drawn is taken to be. */
  get estimate(): number {
    return this.#seen > 0 ? this.#sum / this.#seen : this.#fallback;
  }

  height(i: number): number {
    const h = this.#measured[i];
    return h > 0 ? h : this.estimate;
  }

  /** Records a drawn row's height; answers whether it moved anything. */
  set(i: number, h: number): boolean {
    if (i < 0 || i >= this.#count || !(h > 0)) return false;
    const was = this.#measured[i];
    if (Math.abs(was - h) < 0.5) return false;
    if (was > 0) this.#sum -= was;
    else this.#seen++;
    this.#sum += h;
    this.#measured[i] = h;
    this.#tops = null;
    return true;
  }

  /** Where row `i` starts; `top(count)` is the whole height. */
  top(i: number): number {
    const tops = this.#prefix();
    return tops[Math.max(0, Math.min(i, this.#count))];
  }

  get total(): number {
    return this.top(this.#count);
  }

  /** The row holding offset `y` (the first or the last row past either end). */
  indexAt(y: number): number {
    if (this.#count === 0) return 0;
    const tops = this.#prefix();
    let lo = 0;
    let hi = this.#count - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (tops[mid] <= y) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  #prefix(): Float64Array {
    if (this.#tops) return this.#tops;
    const tops = new Float64Array(this.#count + 1);
    const guess = this.estimate;
    let at = 0;
    for (let i = 0; i < this.#count; i++) {
      tops[i] = at;
      const h = this.#measured[i];
      at += h > 0 ? h : guess;
    }
    tops[this.#count] = at;
    this.#tops = tops;
    return tops;
  }
}

/** The whole blocks of `size` rows that cover rows `first` to `last`, as [offset, limit], missing ones only, runs joined. */
export function missingReads(first: number, last: number, size: number, has: (block: number) => boolean): [number, number][] {
  const reads: [number, number][] = [];
  if (last < first) return reads;
  for (let b = Math.floor(first / size); b <= Math.floor(last / size); b++) {
    if (has(b)) continue;
    const run = reads[reads.length - 1];
    if (run && run[0] + run[1] === b * size) run[1] += size;
    else reads.push([b * size, size]);
  }
  return reads;
}
