// A small English-only reading for a page served outside the desktop shell
// (development in a plain browser), where no native parser answers. It finds
// kind phrases, category names and shortcuts and date phrases; a date phrase
// is only a label here, no instant is resolved.
import type { BridgeCategory, EntryKind, ParseOptions, ParsedToken, ParseResult } from '../bridge/records';

const KIND_PHRASES: [RegExp, EntryKind][] = [
  [/\bnote to self\b/iu, 'note'],
  [/\b(?:remind me|reminder|don't forget|don’t forget)\b/iu, 'reminder'],
  [/(?:\bto-do\b|\btodo\b|\btask\b)/iu, 'todo'],
];

const WEEKDAY = '(?:mon|tues?|wed(?:nes)?|thu(?:rs?)?|fri|sat(?:ur)?|sun)(?:day)?';
const CLOCK = '(?:at\\s+)?(?:\\d{1,2}(?::\\d{2})?\\s*(?:am|pm)|\\d{1,2}:\\d{2}|at\\s+\\d{1,2})';
const DAY = `(?:today|tomorrow|tonight|next\\s+(?:week|month|${WEEKDAY})|(?:on\\s+)?${WEEKDAY}|in\\s+\\d+\\s+(?:minutes?|mins?|hours?|hrs?|days?|weeks?))`;
const DATE_PHRASE = new RegExp(`\\b(?:${DAY}(?:\\s+${CLOCK})?|${CLOCK})\\b`, 'iu');

function escaped(words: string): string {
  return words.replace(/[.*+?^${}()|[\]\\]/gu, '\\$&');
}

const token = (role: ParsedToken['role'], start: number, text: string, categoryId: string | null = null): ParsedToken => ({
  role,
  range: { start, end: start + text.length },
  displayText: text,
  categoryId,
});

export function substituteParse(raw: string, options: ParseOptions, categories: readonly BridgeCategory[]): ParseResult {
  const o = options.overrides ?? {};
  const tokens: ParsedToken[] = [];
  let kind: EntryKind = 'note';
  let strippedText: string | null = null;

  const shortcuts = options.typeShortcuts ?? { reminder: 'r', todo: 'todo' };
  const lead = /^\s*(\S+)\s+/u.exec(raw);
  const leadKind: EntryKind | null =
    lead && lead[1].toLowerCase() === shortcuts.reminder.toLowerCase() ? 'reminder'
      : lead && lead[1].toLowerCase() === shortcuts.todo.toLowerCase() ? 'todo' : null;
  if (!o.suppressType && leadKind !== null && lead) {
    kind = leadKind;
    tokens.push(token('type', lead[0].indexOf(lead[1]), lead[1]));
    strippedText = raw.slice(lead[0].length);
  } else if (!o.suppressType) {
    for (const [pattern, k] of KIND_PHRASES) {
      const m = pattern.exec(raw);
      if (m) {
        kind = k;
        tokens.push(token('type', m.index, m[0]));
        break;
      }
    }
  }

  let categoryId: string | null = null;
  if (!o.suppressCategory) {
    for (const c of categories) {
      const words = [c.name, c.shortcut].filter((w) => w.trim() !== '').map(escaped).join('|');
      if (words === '') continue;
      const m = new RegExp(`(?<![\\p{L}\\p{N}])(?:${words})(?![\\p{L}\\p{N}])`, 'iu').exec(raw);
      if (m && !tokens.some((t) => m.index < t.range.end && t.range.start < m.index + m[0].length)) {
        categoryId = c.id;
        tokens.push(token('category', m.index, m[0], c.id));
        break;
      }
    }
  }

  if (!o.suppressDate) {
    const m = DATE_PHRASE.exec(raw);
    if (m) tokens.push(token('datetime', m.index, m[0]));
  }

  return {
    kind,
    categoryId,
    dueDate: null,
    hasTime: false,
    message: raw.replace(/\s+/gu, ' ').trim(),
    tokens,
    needsTimePrompt: kind === 'reminder' && !tokens.some((t) => t.role === 'datetime'),
    strippedText,
  };
}
