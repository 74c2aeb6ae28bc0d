// node scripts/extract-wording.mjs [SOURCE.md]
//
// Builds the wording bundle (src/lib/copy/wording.json) from the wording list
// and the translations (src/lib/copy/translations/<lang>.json). With SOURCE
// (a document that holds the wording list) the list is first extracted into
// src/lib/copy/wording-rows.md; without it the stored list is used.
import { readFileSync, writeFileSync, existsSync, renameSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { LANGUAGES, parseWordingRows, rowsSlice } from './wording-rows.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const copyDir = join(here, '..', 'src', 'lib', 'copy');
const rowsFile = join(copyDir, 'wording-rows.md');

function writeWhole(path, text) {
  writeFileSync(path + '.tmp', text);
  renameSync(path + '.tmp', path);
}

const source = process.argv[2];
if (source) writeWhole(rowsFile, rowsSlice(readFileSync(source, 'utf8')));
const rows = parseWordingRows(readFileSync(rowsFile, 'utf8'));

const translations = {};
for (const lang of LANGUAGES.slice(1)) {
  const file = join(copyDir, 'translations', `${lang}.json`);
  translations[lang] = existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : {};
}
const tr = (lang, section, key) => translations[lang]?.[section]?.[key];

// The example rows carry their own translations; a translation file wins.
const exampleLine = (lang, section, key) => {
  const ex = rows.examples.find((e) => e.key === key && (e.byId ? section !== 'syncText' : section === 'syncText'));
  return ex?.lines[lang];
};

function byLanguage(section, key, english) {
  const out = { en: english };
  for (const lang of LANGUAGES.slice(1)) {
    const line = tr(lang, section, key) ?? exampleLine(lang, section, key);
    if (line !== undefined) out[lang] = line;
  }
  return out;
}

const bundle = {
  schema: 1,
  languages: LANGUAGES,
  joins: rows.joins,
  sync: { text: {}, plural: {} },
  desktopWording: {},
  ask: {},
  askHost: {},
  englishOnIOS: {},
  askCardTitles: {},
};
for (const key of rows.sections.syncText) {
  const { en, ...rest } = byLanguage('syncText', key, key);
  bundle.sync.text[key] = rest;
}
for (const key of rows.sections.syncPlural) {
  const { en, ...rest } = byLanguage('syncPlural', key, key);
  bundle.sync.plural[key] = rest;
}
for (const [shared, desktop] of Object.entries(rows.sections.desktopWording))
  bundle.desktopWording[shared] = byLanguage('desktopWording', shared, desktop);
for (const section of ['ask', 'askHost', 'englishOnIOS', 'askCardTitles'])
  for (const [id, english] of Object.entries(rows.sections[section]))
    bundle[section][id] = byLanguage(section, id, english);

writeWhole(join(copyDir, 'wording.json'), JSON.stringify(bundle, null, 1) + '\n');
console.log(`wording bundle: ${rows.sections.syncText.length} sync lines, ${rows.sections.syncPlural.length} counted lines`);
