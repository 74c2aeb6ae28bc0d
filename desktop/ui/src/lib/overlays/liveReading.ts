// The cadence of a live parse: one parse per pause in the typing, never one
// per keystroke, never a second for the text already read or being read (a
// pasted megabyte costs a parse each time), and only the newest parse may
// write its answer.
import type { ParseResult } from '../bridge/records';

export const PARSE_PAUSE_MS = 120;

export class LiveReading {
  /** The text the current reading answered; null when nothing was read yet. */
  readText: string | null = null;
  private sequence = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;
  /** The parse under way: its text and its end. */
  private reading: { text: string; done: Promise<void> } | null = null;

  constructor(
    private readonly read: (text: string) => Promise<ParseResult>,
    private readonly apply: (reading: ParseResult | null, text: string) => void,
    private readonly pauseMs = PARSE_PAUSE_MS,
  ) {}

  /** The text changed: a parse follows the pause, unless this text is already read. */
  changed(text: string): void {
    clearTimeout(this.timer);
    if (text === this.readText || text === this.reading?.text) return;
    this.timer = setTimeout(() => void this.now(text), this.pauseMs);
  }

  /** Ends when the parse of `text` under way has answered (at once when there is none). */
  async settled(text: string): Promise<void> {
    if (this.reading?.text === text) await this.reading.done;
  }

  /** Parses at once. A failed parse leaves the reading as it was. */
  now(text: string): Promise<void> {
    clearTimeout(this.timer);
    const mine = ++this.sequence;
    this.reading = null;
    if (text.trim() === '') {
      this.readText = text;
      this.apply(null, text);
      return Promise.resolve();
    }
    const done = (async () => {
      try {
        const reading = await this.read(text);
        if (mine !== this.sequence) return;
        this.readText = text;
        this.apply(reading, text);
      } catch (e) {
        if (mine === this.sequence) console.warn('parse_capture failed', e);
      } finally {
        if (mine === this.sequence) this.reading = null;
      }
    })();
    this.reading = { text, done };
    return done;
  }

  /** The notebook under the words changed: the same words must be read again. */
  forget(): void {
    this.readText = null;
    this.reading = null;
    this.sequence++;
  }

  stop(): void {
    clearTimeout(this.timer);
    this.reading = null;
    this.sequence++;
  }
}
