// Lines by id from the ask, desktop-ask, voice and card-title sections. A
// line is a template or plural forms; the exact form "1" is used for a count
// of 1, else the language's category, else "other". An unknown id or a
// missing form is a programming error and throws.
import { fill } from './fill';
import { language, type Lang } from './languages';
import { pluralCategory } from './plural';
import { ask as askLines, askCardTitles, askHost as askHostLines, englishOnIOS as englishOnIosLines } from './wording.json';

type Forms = Record<string, string>;
type Section = Record<string, Partial<Record<Lang, string | Forms>>>;

const sections = {
  ask: askLines as Section,
  askHost: askHostLines as Section,
  englishOnIOS: englishOnIosLines as Section,
};

export interface LineOptions {
  count?: number;
  args?: Record<string, string | number>;
}

function lookup(section: Section, sectionName: string, id: string, lang: string, opts: LineOptions): string {
  const row = section[id];
  if (!row) throw new Error(`unknown ${sectionName} line ${id}`);
  const line = row[lang as Lang] ?? row.en!;
  let text: string;
  if (typeof line === 'string') text = line;
  else {
    const count = opts.count ?? 0;
    const form = count === 1 && line['1'] !== undefined ? '1' : pluralCategory(count, lang);
    const chosen = line[form] ?? (form === '1' ? undefined : line.other);
    if (chosen === undefined) throw new Error(`${sectionName} line ${id} has no form ${form} in ${lang}`);
    text = chosen;
  }
  const args = opts.count === undefined ? opts.args : { n: opts.count, ...opts.args };
  return fill(text, args ?? {});
}

export function ask(id: string, lang: string = language(), opts: LineOptions = {}): string {
  return lookup(sections.ask, 'ask', id, lang, opts);
}

export function askHost(id: string, lang: string = language(), opts: LineOptions = {}): string {
  return lookup(sections.askHost, 'askHost', id, lang, opts);
}

export function englishOnIos(id: string, lang: string = language(), opts: LineOptions = {}): string {
  return lookup(sections.englishOnIOS, 'englishOnIOS', id, lang, opts);
}

/** A card title; English, then the empty text, when missing. */
export function cardTitle(title: string, lang: string = language()): string {
  const row = (askCardTitles as Record<string, Partial<Record<Lang, string>>>)[title];
  return row?.[lang as Lang] ?? row?.en ?? '';
}

/** Whole minutes from 60 s up, else seconds. */
export function duration(seconds: number, lang: string = language()): string {
  if (seconds >= 60) return englishOnIos('durationMinutes', lang, { count: Math.floor(seconds / 60) });
  return englishOnIos('durationSeconds', lang, { count: Math.round(seconds) });
}

/** The "wrongHash" line with each digest cut to its first 12 characters. */
export function wrongHash(expected: string, got: string, lang: string = language()): string {
  return ask('wrongHash', lang, { args: { expected: expected.slice(0, 12), got: got.slice(0, 12) } });
}

// Short names the failure rules use.
export const askLine = (id: string, lang?: string) => ask(id, lang);
export const englishOnIOS = (id: string, lang?: string) => englishOnIos(id, lang);
