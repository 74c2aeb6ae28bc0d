// The typing demo's script: three lines typed at a person's pace, each held
// with its caption, looping until the flow ends.
export const DEMO_LINES = [
  { line: 'remind me to call mom tomorrow 5pm', caption: 'Plain words are enough — no syntax to learn.' },
  { line: 'todo work send the invoice fri 9am', caption: 'Stack them — type, category and date at once.' },
  { line: 'idea an app that tracks flights', caption: 'No type word — it stays a note, filed under Ideas.' },
] as const;

export const FIRST_LINE_DELAY_MS = 500;
export const CHAR_MS = 45;
export const BEFORE_SPACE_MS = 110;
export const HOLD_MS = 2200;

export const DEMO_LABEL =
  'Animated examples. Typing “remind me to call mom tomorrow 5pm” makes a reminder for tomorrow at 5 PM; ' +
  'a category word like “work” files the line, and plain words like “fri 9am” set the date.';

/** The wait before each character of the line is typed. */
export function keystrokeDelays(line: string): number[] {
  return [...line].map((ch) => (ch === ' ' ? BEFORE_SPACE_MS : CHAR_MS));
}

/** The texts a line shows as it is typed, one per keystroke (whole code points). */
export function typedPrefixes(line: string): string[] {
  const chars = [...line];
  return chars.map((_, i) => chars.slice(0, i + 1).join(''));
}
