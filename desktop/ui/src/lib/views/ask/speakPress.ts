// The Speak button's pointer rule and where dictated words go in the box.
// Presses are read on press and release, not on click, because the button's
// label changes under the pointer once recording starts.

export const HOLD_MS = 300;

export type PressAction = 'start' | 'stop' | 'none';

/**
 * A press held `HOLD_MS` or longer is push-to-talk (its release stops); a
 * shorter one is a tap that leaves the take running until the next press's
 * release.
 */
export function createPressRule() {
  let pressedAt: number | null = null;
  let startedByThisPress = false;
  return {
    press(at: number, idle: boolean): PressAction {
      pressedAt = at;
      startedByThisPress = idle;
      return idle ? 'start' : 'none';
    },
    release(at: number): PressAction {
      if (pressedAt === null) return 'none';
      const held = at - pressedAt;
      pressedAt = null;
      if (!startedByThisPress) return 'stop';
      return held >= HOLD_MS ? 'stop' : 'none';
    },
    /** The take ended some other way: a release still to come means nothing. */
    reset(): void {
      pressedAt = null;
      startedByThisPress = false;
    },
  };
}

const isSpace = (ch: string | undefined) => ch === undefined || /\s/u.test(ch);

/**
 * The box's text with `words` put at the caret (over a selection), a space
 * added on either side only where the neighbouring text has none.
 */
export function insertDictated(value: string, start: number, end: number, words: string): { value: string; caret: number } {
  const before = value.slice(0, start);
  const after = value.slice(end);
  const lead = before !== '' && !isSpace(before[before.length - 1]) && !isSpace(words[0]) ? ' ' : '';
  const tail = after !== '' && !isSpace(after[0]) && !isSpace(words[words.length - 1]) ? ' ' : '';
  const inserted = lead + words + tail;
  return { value: before + inserted + after, caret: before.length + lead.length + words.length };
}
