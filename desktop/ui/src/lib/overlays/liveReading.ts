// The cadence of a live parse: one parse per pause in the typing, never one
// per keystroke, and only the newest parse may write its answer.
import type { ParseResult } from '../bridge/records';

export const PARSE_PAUSE_MS = 120;

export class LiveReading {
  /** The text the current reading answered; null when nothing was read yet. */
  readText: string | null = null;
  private sequence = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly read: (text: string) => Promise<ParseResult>,
    private readonly apply: (reading: ParseResult | null, text: string) => void,
    private readonly pauseMs = PARSE_PAUSE_MS,
  ) {}

  /** The text changed: a parse follows the pause, unless this text is already read. */
  changed(text: string): void {
    clearTimeout(this.timer);
    if (text === this.readText) return;
    this.timer = setTimeout(() => void this.now(text), this.pauseMs);
  }

  /** Parses at once. A failed parse leaves the reading as it was. */
  async now(text: string): Promise<void> {
    clearTimeout(this.timer);
    const mine = ++this.sequence;
    if (text.trim() === '') {
      this.readText = text;
      this.apply(null, text);
      return;
    }
    try {
      const reading = await this.read(text);
      if (mine !== this.sequence) return;
      this.readText = text;
      this.apply(reading, text);
    } catch (e) {
      if (mine === this.sequence) console.warn('parse_capture failed', e);
    }
  }

  /** The notebook under the words changed: the same words must be read again. */
  forget(): void {
    this.readText = null;
    this.sequence++;
  }

  stop(): void {
    clearTimeout(this.timer);
    this.sequence++;
  }
}
