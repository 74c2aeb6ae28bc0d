// The bundle against the wording list it was extracted from, and every
// translation against its English line.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { buildBundle, parseWordingRows, rowsSlice, syncLinesOf } from '../../scripts/wording-rows.mjs';
import { pluralCategory } from '../../src/lib/copy/plural';
import bundle from '../../src/lib/copy/wording.json';

const copyDir = join(__dirname, '..', '..', 'src', 'lib', 'copy');
const rowsText = readFileSync(join(copyDir, 'wording-rows.md'), 'utf8');
const rows = parseWordingRows(rowsText);
const OTHER_LANGS = bundle.languages.filter((l) => l !== 'en');

type Line = string | Record<string, string>;
const placeholders = (s: string) => [...s.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();

// The categories a language's counts can fall into, and those it needs: with an
// exact "1" form, the count 1 never reads its category.
function categories(lang: string, hasExactOne: boolean) {
  const all = new Set<string>();
  const needed = new Set<string>();
  for (let c = 0; c <= 200; c++) {
    const cat = pluralCategory(c, lang);
    all.add(cat);
    if (!(c === 1 && hasExactOne)) needed.add(cat);
  }
  return { all, needed };
}

// Checks one translated line against its English forms; answers the faults.
function check(where: string, lang: string, english: Line, line: Line, exactOneAllowed: boolean, oneCountIsElsewhere = false): string[] {
  const faults: string[] = [];
  const englishOther = typeof english === 'string' ? english : english.other;
  if (typeof line === 'string') {
    if (placeholders(line).join() !== placeholders(englishOther).join()) faults.push(`${where} [${lang}] placeholders`);
    return faults;
  }
  const hasOne = '1' in line;
  if (hasOne && !exactOneAllowed) faults.push(`${where} [${lang}] has an exact "1" form`);
  const { all, needed } = categories(lang, hasOne || oneCountIsElsewhere);
  for (const cat of needed) if (!(cat in line)) faults.push(`${where} [${lang}] lacks ${cat}`);
  for (const form of Object.keys(line)) {
    if (form !== '1' && !all.has(form)) faults.push(`${where} [${lang}] has form ${form}`);
    const ref = form === '1' && typeof english !== 'string' ? english['1'] ?? englishOther : englishOther;
    if (placeholders(line[form]).join() !== placeholders(ref).join()) faults.push(`${where} [${lang}] ${form} placeholders`);
  }
  return faults;
}

describe('wording bundle', () => {
  it('holds exactly the rows of the wording list, in English', () => {
    for (const [section, count] of Object.entries(rows.declared)) {
      const held = rows.sections[section as keyof typeof rows.sections];
      expect(Array.isArray(held) ? held.length : Object.keys(held).length, section).toBe(count);
    }
    expect(Object.keys(bundle.sync.text)).toEqual(rows.sections.syncText);
    expect(Object.keys(bundle.sync.plural)).toEqual(rows.sections.syncPlural);
    for (const section of ['ask', 'askHost', 'englishOnIOS', 'askCardTitles'] as const) {
      const english = Object.fromEntries(Object.entries(bundle[section]).map(([id, l]) => [id, (l as Record<string, Line>).en]));
      expect(english, section).toEqual(rows.sections[section]);
    }
    const desktop = Object.fromEntries(Object.entries(bundle.desktopWording).map(([k, l]) => [k, l.en]));
    expect(desktop).toEqual(rows.sections.desktopWording);
    expect(bundle.joins).toEqual(rows.joins);
    expect(bundle.languages).toEqual(['en', 'es', 'pt', 'fr', 'de', 'ru', 'zh', 'ja', 'ko']);
  });

  it('is what the extraction script builds from the list and the translations today', () => {
    const translations: Record<string, Record<string, Record<string, unknown>>> = {};
    for (const lang of OTHER_LANGS) {
      const file = join(copyDir, 'translations', `${lang}.json`);
      translations[lang] = existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : {};
    }
    expect(bundle).toEqual(buildBundle(rows, translations));
  });

  it("each language's sync lines, loaded apart, are the bundle's lines of that language, every line kept", () => {
    const sync = bundle.sync as { text: Record<string, Record<string, Line>>; plural: Record<string, Record<string, Line>> };
    let kept = 0;
    for (const lang of OTHER_LANGS) {
      const apart = JSON.parse(readFileSync(join(copyDir, 'sync-lines', `${lang}.json`), 'utf8'));
      expect(apart, lang).toEqual(syncLinesOf(bundle, lang));
      kept += Object.keys(apart.text).length + Object.keys(apart.plural).length;
    }
    const inBundle = [...Object.values(sync.text), ...Object.values(sync.plural)].reduce((sum, byLang) => sum + Object.keys(byLang).length, 0);
    expect(kept).toBe(inBundle);
    expect(existsSync(join(copyDir, 'sync-lines', 'en.json'))).toBe(false);
  });

  it('keeps the example rows word for word', () => {
    for (const ex of rows.examples) {
      for (const [lang, line] of Object.entries(ex.lines)) {
        const held = ex.byId ? (bundle.englishOnIOS as Record<string, Record<string, Line>>)[ex.key][lang]
          : lang === 'en' ? ex.key : (bundle.sync.text as Record<string, Record<string, Line>>)[ex.key][lang];
        expect(held, `${ex.key} ${lang}`).toBe(line);
      }
    }
  });

  it('every translation keeps the English placeholders and the plural forms its language uses', () => {
    const faults: string[] = [];
    const text = bundle.sync.text as Record<string, Record<string, Line>>;
    for (const [key, langs] of Object.entries(text))
      for (const [lang, line] of Object.entries(langs)) faults.push(...check(`sync.text ${key}`, lang, key, line, false));
    const plural = bundle.sync.plural as Record<string, Record<string, Line>>;
    for (const [key, langs] of Object.entries(plural))
      for (const [lang, line] of Object.entries(langs)) faults.push(...check(`sync.plural ${key}`, lang, key, line, false, true));
    for (const section of ['ask', 'askHost', 'englishOnIOS', 'desktopWording'] as const) {
      const rowsOf = bundle[section] as Record<string, Record<string, Line>>;
      for (const [id, langs] of Object.entries(rowsOf))
        for (const [lang, line] of Object.entries(langs)) if (lang !== 'en') faults.push(...check(`${section} ${id}`, lang, langs.en, line, section !== 'desktopWording'));
    }
    expect(faults).toEqual([]);
  });

  it('reads a quote escaped inside a row as a plain quote', () => {
    // The page looks lines up by their English text, which never holds the escape.
    expect(rows.sections.syncText).toContain('Cut off "{name}"?');
    const escaped = [...Object.keys(bundle.sync.text), ...Object.keys(bundle.sync.plural)].filter((k) => k.includes('\\'));
    expect(escaped).toEqual([]);
  });

  it('no language holds a key or a language the English lacks', () => {
    const known = new Set(bundle.languages);
    const extra: string[] = [];
    for (const [section, value] of Object.entries(bundle)) {
      if (!['ask', 'askHost', 'englishOnIOS', 'askCardTitles', 'desktopWording'].includes(section)) continue;
      for (const [id, langs] of Object.entries(value as Record<string, Record<string, unknown>>))
        for (const lang of Object.keys(langs)) if (!known.has(lang)) extra.push(`${section} ${id} ${lang}`);
    }
    for (const lang of OTHER_LANGS) {
      const file = join(copyDir, 'translations', `${lang}.json`);
      if (!existsSync(file)) continue;
      const tr = JSON.parse(readFileSync(file, 'utf8')) as Record<string, Record<string, unknown>>;
      const english: Record<string, Set<string>> = {
        syncText: new Set(rows.sections.syncText),
        syncPlural: new Set(rows.sections.syncPlural),
        desktopWording: new Set(Object.keys(rows.sections.desktopWording)),
        ask: new Set(Object.keys(rows.sections.ask)),
        askHost: new Set(Object.keys(rows.sections.askHost)),
        englishOnIOS: new Set(Object.keys(rows.sections.englishOnIOS)),
        askCardTitles: new Set(Object.keys(rows.sections.askCardTitles)),
      };
      for (const [section, keys] of Object.entries(tr)) {
        if (!english[section]) extra.push(`${lang}: section ${section}`);
        else for (const key of Object.keys(keys)) if (!english[section].has(key)) extra.push(`${lang}: ${section} ${key}`);
      }
    }
    expect(extra).toEqual([]);
  });

  it.runIf(!!process.env.QUORVANE_WORDING_SOURCE)('the stored wording list is what the source holds today', () => {
    expect(rowsText).toBe(rowsSlice(readFileSync(process.env.QUORVANE_WORDING_SOURCE!, 'utf8')));
  });
});
