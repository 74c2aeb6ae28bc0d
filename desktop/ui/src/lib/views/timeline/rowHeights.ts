// The heights of a feed's rows: measured where a row has been drawn, the
// mean of the measured ones elsewhere, and the offsets they add up to, so a
// feed of any length lays out only the rows near its view. The measured
// heights are summed in a Fenwick tree, so a row measured or an offset asked
// for costs a few dozen steps, not a pass over every row.

export class RowHeights {
  #measured: Float64Array;
  #sums: Float64Array; // Fenwick tree of measured heights
  #counts: Float64Array; // Fenwick tree of rows measured
  #count: number;
  #sum = 0;
  #seen = 0;
  readonly #fallback: number;

  constructor(count = 0, fallback = 80) {
    this.#fallback = fallback;
    this.#count = count;
    this.#measured = new Float64Array(count);
    this.#sums = new Float64Array(count + 1);
    this.#counts = new Float64Array(count + 1);
  }

  get count(): number {
    return this.#count;
  }

  /** A new row count; the rows kept keep their measured heights. */
  resize(count: number): void {
    if (count === this.#count) return;
    const kept = this.#measured.subarray(0, Math.min(count, this.#count));
    this.clear(count);
    kept.forEach((h, i) => {
      if (h > 0) this.set(i, h);
    });
  }

  /** Every height forgotten: the rows are other rows now. */
  clear(count: number): void {
    this.#count = count;
    this.#measured = new Float64Array(count);
    this.#sums = new Float64Array(count + 1);
    this.#counts = new Float64Array(count + 1);
    this.#sum = 0;
    this.#seen = 0;
  }

  /** What a row not yet drawn is taken to be. */
  get estimate(): number {
    return this.#seen > 0 ? this.#sum / this.#seen : this.#fallback;
  }

  height(i: number): number {
    const h = this.#measured[i];
    return h > 0 ? h : this.estimate;
  }

  /** Records a drawn row's height; answers whether the row's height changed by half a pixel or more. */
  set(i: number, h: number): boolean {
    if (i < 0 || i >= this.#count || !(h > 0)) return false;
    const was = this.#measured[i];
    const shown = was > 0 ? was : this.estimate;
    if (was > 0 && Math.abs(was - h) < 0.01) return false;
    this.#add(i, h - was, was > 0 ? 0 : 1);
    this.#sum += h - was;
    if (!(was > 0)) this.#seen++;
    this.#measured[i] = h;
    return Math.abs(shown - h) >= 0.5;
  }

  /** Where row `i` starts; `top(count)` is the whole height. */
  top(i: number): number {
    const n = Math.max(0, Math.min(i, this.#count));
    let sum = 0;
    let seen = 0;
    for (let k = n; k > 0; k -= k & -k) {
      sum += this.#sums[k];
      seen += this.#counts[k];
    }
    return sum + (n - seen) * this.estimate;
  }

  get total(): number {
    return this.#sum + (this.#count - this.#seen) * this.estimate;
  }

  /** The row holding offset `y` (the first or the last row past either end). */
  indexAt(y: number): number {
    if (this.#count === 0) return 0;
    // Descend the tree: the most rows whose heights add up to no more than y.
    const guess = this.estimate;
    let at = 0;
    let before = 0;
    let step = 1;
    while (step * 2 <= this.#count) step *= 2;
    for (; step > 0; step >>= 1) {
      const next = at + step;
      if (next > this.#count) continue;
      const height = this.#sums[next] + (step - this.#counts[next]) * guess;
      if (before + height <= y) {
        at = next;
        before += height;
      }
    }
    return Math.min(at, this.#count - 1);
  }

  #add(i: number, dh: number, dn: number): void {
    for (let k = i + 1; k <= this.#count; k += k & -k) {
      this.#sums[k] += dh;
      this.#counts[k] += dn;
    }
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
