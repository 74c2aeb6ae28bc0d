// node scripts/extract-wording.mjs [SOURCE.md]
//
// Builds the wording bundle (src/lib/copy/wording.json, and each language's
// sync lines apart in src/lib/copy/sync-lines/<lang>.json) from the wording list
// and the translations (src/lib/copy/translations/<lang>.json). With SOURCE
// (a document that holds the wording list) the list is first extracted into
// src/lib/copy/wording-rows.md; without it the stored list is used.
import { readFileSync, writeFileSync, existsSync, mkdirSync, renameSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { LANGUAGES, buildBundle, parseWordingRows, rowsSlice, syncLinesOf } from './wording-rows.mjs';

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
const bundle = buildBundle(rows, translations);
writeWhole(join(copyDir, 'wording.json'), JSON.stringify(bundle, null, 1) + '\n');
// Each language's sync lines again on their own: the page loads only the
// device language's, never the whole table.
mkdirSync(join(copyDir, 'sync-lines'), { recursive: true });
for (const lang of LANGUAGES.slice(1))
  writeWhole(join(copyDir, 'sync-lines', `${lang}.json`), JSON.stringify(syncLinesOf(bundle, lang), null, 1) + '\n');
console.log(`wording bundle: ${rows.sections.syncText.length} sync lines, ${rows.sections.syncPlural.length} counted lines`);
