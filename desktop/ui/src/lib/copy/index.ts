// Looking lines up in the wording bundle: shared sync lines by their English
// text, counted lines by their plural forms, lists and sentences joined the
// language's way.
import { fill } from './fill';
import { language, type Lang } from './languages';
import { pluralCategory } from './plural';
import bundle from './wording.json';

export { fill } from './fill';
export { pluralCategory } from './plural';
export { language, languageOf, deviceLanguageTags, setDeviceLanguages, LANGUAGES, type Lang } from './languages';

type Forms = Record<string, string>;
type Line = string | Forms;
type Args = Record<string, string | number>;

const syncText = bundle.sync.text as Record<string, Partial<Record<Lang, Line>>>;
const syncPlural = bundle.sync.plural as Record<string, Partial<Record<Lang, Line>>>;
const desktopWording = bundle.desktopWording as Record<string, Partial<Record<Lang, Line>>>;
const joins = bundle.joins as Record<Lang, { comma: string; and: string; sentence: string }>;

function asText(line: Line | undefined, count?: number, lang: Lang = 'en'): string | undefined {
  if (line === undefined) return undefined;
  if (typeof line === 'string') return line;
  return line[pluralCategory(count ?? 0, lang)] ?? line.other;
}

/** A shared sync line by its English text (also its key). */
export function t(english: string, args: Args = {}, lang: string = language()): string {
  const l = lang as Lang;
  const reworded = desktopWording[english];
  let text: string;
  if (reworded) text = asText(reworded[l]) ?? asText(reworded.en) ?? english;
  else if (l === 'en') text = english;
  else text = asText(syncText[english]?.[l]) ?? english;
  return fill(text, args);
}

/** A line about a count: `one` for 1, else the plural forms of `other`; {n} is the count. */
export function n(count: number, one: string, other: string, args: Args = {}, lang: string = language()): string {
  const all = { ...args, n: count };
  if (count === 1) return t(one, all, lang);
  const l = lang as Lang;
  if (l === 'en') return fill(other, all);
  const forms = syncPlural[other]?.[l];
  const text = asText(forms, count, l) ?? asText(syncText[other]?.[l]) ?? other;
  return fill(text, all);
}

/** "A, B and C" with the language's joins; "A" alone; "" for none. */
export function list(items: readonly string[], lang: string = language()): string {
  const j = joins[lang as Lang] ?? joins.en;
  if (items.length <= 1) return items[0] ?? '';
  return items.slice(0, -1).join(j.comma) + j.and + items[items.length - 1];
}

/** Non-empty parts joined by the language's sentence separator. */
export function sentences(parts: readonly (string | null | undefined | false)[], lang: string = language()): string {
  const j = joins[lang as Lang] ?? joins.en;
  return parts.filter((p): p is string => typeof p === 'string' && p.length > 0).join(j.sentence);
}

export { ask, askHost, englishOnIos, cardTitle, duration, wrongHash } from './lines';
export { syncLocale, syncTime, turnLocale } from './sync-time';
