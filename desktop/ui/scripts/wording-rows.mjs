// Reads the product's wording list (a Markdown document: the joins table, two
// example rows in every language, then every row by section) into plain data.
// Used by extract-wording.mjs to build the bundle and by the tests to check it.

const START = /^`joins`, per language/;
const END = /^\*\*Left to the implementer\*\*/;

export const LANGUAGES = ['en', 'es', 'pt', 'fr', 'de', 'ru', 'zh', 'ja', 'ko'];

/** The slice of `markdown` that holds the rows (the whole text if it is already that slice). */
export function rowsSlice(markdown) {
  const lines = markdown.split('\n');
  let start = lines.findIndex((l) => START.test(l));
  if (start < 0) throw new Error('no joins table in the wording list');
  let end = lines.findIndex((l, i) => i > start && END.test(l));
  if (end < 0) end = lines.length;
  return lines.slice(start, end).join('\n').trimEnd() + '\n';
}

function unquote(cell) {
  const s = cell.trim();
  if (!/^".*"$/.test(s)) throw new Error(`expected a quoted text: ${s}`);
  // The rows escape a quote inside a line as \" (the JSON string form).
  try {
    return JSON.parse(s);
  } catch {
    throw new Error(`a quoted text with a stray escape: ${s}`);
  }
}

// "a comma and a space", "\"and\" between spaces", "a space", "nothing", "\"、\"".
function joinText(cell) {
  const s = cell.trim();
  if (s === 'a comma and a space') return ', ';
  if (s === 'a space') return ' ';
  if (s === 'nothing') return '';
  let m = /^"(.*)" between spaces$/.exec(s);
  if (m) return ` ${m[1]} `;
  m = /^"(.*)"$/.exec(s);
  if (m) return m[1];
  throw new Error(`unknown join: ${s}`);
}

function tableRows(lines, from) {
  const rows = [];
  let i = from;
  while (i < lines.length && !lines[i].startsWith('|')) i++;
  for (i += 2; i < lines.length && lines[i].startsWith('|'); i++) {
    rows.push(lines[i].split('|').slice(1, -1).map((c) => c.trim()));
  }
  return { rows, header: lines[from + (lines.slice(from).findIndex((l) => l.startsWith('|')))] };
}

// `- `id`: "text"` or `- `id`: 1: "one"; other: "many"`.
function idLine(line) {
  const m = /^- `([A-Za-z0-9]+)`: (.*)$/.exec(line);
  if (!m) throw new Error(`expected an id row: ${line}`);
  const [, id, rest] = m;
  if (rest.startsWith('"')) return [id, unquote(rest)];
  const forms = {};
  for (const part of rest.split(/; (?=[a-z0-9]+: ")/)) {
    const fm = /^([a-z0-9]+): (".*")$/.exec(part.trim());
    if (!fm) throw new Error(`expected plural forms: ${line}`);
    forms[fm[1]] = unquote(fm[2]);
  }
  return [id, forms];
}

const SECTIONS = {
  ask: /^`ask` \(/,
  askHost: /^`askHost` \(/,
  englishOnIOS: /^`englishOnIOS` \(/,
  askCardTitles: /^`askCardTitles` \(/,
  desktopWording: /^`desktopWording` \(/,
  syncPlural: /^`sync\.plural` \(/,
  syncText: /^`sync\.text` \(/,
};

/** Parses the rows slice (or a whole document holding it). */
export function parseWordingRows(markdown) {
  const lines = rowsSlice(markdown).split('\n');
  const joins = {};
  for (const [lang, comma, and, sentence] of tableRows(lines, 0).rows) {
    joins[unquote(lang)] = { comma: joinText(comma), and: joinText(and), sentence: joinText(sentence) };
  }

  const exampleAt = lines.findIndex((l) => l.startsWith('Two rows in full'));
  const { rows: exRows, header } = tableRows(lines, exampleAt);
  const keys = header.split('|').slice(2, -1).map((c) => c.trim());
  const examples = keys.map((k) => ({ key: k.startsWith('`') ? k.slice(1, -1) : unquote(k), byId: k.startsWith('`'), lines: {} }));
  for (const row of exRows) {
    const lang = unquote(row[0]);
    row.slice(1).forEach((cell, i) => (examples[i].lines[lang] = unquote(cell)));
  }

  const sections = { ask: {}, askHost: {}, englishOnIOS: {}, askCardTitles: {}, desktopWording: {}, syncPlural: [], syncText: [] };
  const declared = {};
  let current = null;
  for (const line of lines) {
    const name = Object.keys(SECTIONS).find((s) => SECTIONS[s].test(line));
    if (name) {
      current = name;
      const count = /\((?:[^()]*?, )?(\d+) /.exec(line);
      declared[name] = count ? Number(count[1]) : null;
      continue;
    }
    if (!current || !line.startsWith('- ')) continue;
    if (current === 'desktopWording') {
      const m = /^- (".*") → (".*")$/.exec(line);
      if (!m) throw new Error(`expected a rewording row: ${line}`);
      sections.desktopWording[unquote(m[1])] = unquote(m[2]);
    } else if (current === 'syncPlural' || current === 'syncText') {
      sections[current].push(unquote(line.slice(2)));
    } else {
      const [id, value] = idLine(line);
      sections[current][id] = value;
    }
  }
  return { joins, examples, sections, declared };
}

/**
 * The bundle: English from the rows, each other language from its
 * translation file (`translations[lang][section][key]`), else from the
 * example rows, else absent (the lookup falls back to English).
 */
export function buildBundle(rows, translations) {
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
  return bundle;
}

/**
 * The shared sync lines of one language other than English, as the page
 * loads them apart from the rest of the bundle: `{ text, plural }` by the
 * English line, holding only the lines that language has.
 */
export function syncLinesOf(bundle, lang) {
  const pick = (table) =>
    Object.fromEntries(Object.entries(table).flatMap(([key, byLang]) => (byLang[lang] === undefined ? [] : [[key, byLang[lang]]])));
  return { text: pick(bundle.sync.text), plural: pick(bundle.sync.plural) };
}
