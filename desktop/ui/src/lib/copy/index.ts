// Looking lines up in the wording bundle: shared sync lines by their English
// text, counted lines by their plural forms, lists and sentences joined the
// language's way. The sync lines of a language other than English are a
// chunk of that language alone, loaded by `loadWording` before the page
// draws; until then (and for a language not loaded) a line reads in English.
import { fill } from './fill';
import { deviceLanguageTags, language, languageOf, type Lang } from './languages';
import { pluralCategory } from './plural';
import { desktopWording as desktopLines, joins as joinLines } from './wording.json';

export { fill } from './fill';
export { pluralCategory } from './plural';
export { language, languageOf, deviceLanguageTags, setDeviceLanguages, LANGUAGES, type Lang } from './languages';

type Forms = Record<string, string>;
type Line = string | Forms;
type Args = Record<string, string | number>;

interface SyncLines {
  text: Record<string, Line>;
  plural: Record<string, Line>;
}

const desktopWording = desktopLines as Record<string, Partial<Record<Lang, Line>>>;
const joins = joinLines as Record<Lang, { comma: string; and: string; sentence: string }>;

const syncChunks = import.meta.glob<SyncLines>('./sync-lines/*.json', { import: 'default' });
const syncLines = new Map<string, SyncLines>();

/**
 * Loads the sync lines of `lang` or, without one, of every device language
 * the product speaks (a text such as a news card's may be in any of them).
 * English and a language the product does not speak have nothing to load; a
 * failed load leaves its lines in English and is tried again on the next call.
 */
export async function loadWording(lang?: string): Promise<void> {
  await Promise.all(
    unloaded(lang).map(async ([l, load]) => {
      syncLines.set(l, await load());
    }),
  );
}

/** Whether every device language's sync lines are loaded (none to load for English), so the page can draw now. */
export function wordingLoaded(): boolean {
  return unloaded().length === 0;
}

/** The languages of `lang`, or of every device language, whose sync lines are a chunk not loaded yet, with its loader. */
function unloaded(lang?: string): [string, () => Promise<SyncLines>][] {
  const langs = lang === undefined ? new Set(deviceLanguageTags().map((tag) => languageOf([tag]))) : [lang];
  const out: [string, () => Promise<SyncLines>][] = [];
  for (const l of langs) {
    const load = syncChunks[`./sync-lines/${l}.json`];
    if (load && !syncLines.has(l)) out.push([l, load]);
  }
  return out;
}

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
  else text = asText(syncLines.get(l)?.text[english]) ?? english;
  return fill(text, args);
}

/** A line about a count: `one` for 1, else the plural forms of `other`; {n} is the count. */
export function n(count: number, one: string, other: string, args: Args = {}, lang: string = language()): string {
  const all = { ...args, n: count };
  if (count === 1) return t(one, all, lang);
  const l = lang as Lang;
  if (l === 'en') return fill(other, all);
  const lines = syncLines.get(l);
  const text = asText(lines?.plural[other], count, l) ?? asText(lines?.text[other]) ?? other;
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
