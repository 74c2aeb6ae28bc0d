import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import {
  ask, cardTitle, duration, fill, languageOf, LANGUAGES, list, loadWording, n, pluralCategory, sentences, t, wrongHash,
} from '../../src/lib/copy';
import { resetDeviceLanguages, setDeviceLanguages, language } from '../../src/lib/copy/languages';

describe('plural categories', () => {
  it.each([
    ['ru', 1, 'one'], ['ru', 21, 'one'], ['ru', 101, 'one'], ['ru', 22, 'few'], ['ru', 104, 'few'],
    ['ru', 25, 'many'], ['ru', 11, 'many'], ['ru', 12, 'many'], ['ru', 111, 'many'], ['ru', 0, 'many'],
    ['fr', 0, 'one'], ['fr', 1, 'one'], ['fr', 2, 'other'], ['pt', 0, 'one'],
    ['en', 1, 'one'], ['en', 0, 'other'], ['de', 2, 'other'], ['es', 1, 'one'],
    ['ja', 1, 'other'], ['zh', 5, 'other'], ['ko', 1, 'other'],
  ] as const)('%s %i is %s', (lang, count, category) => {
    expect(pluralCategory(count, lang)).toBe(category);
  });
});

describe('interface language', () => {
  afterEach(() => resetDeviceLanguages());

  it.each([
    [['it-IT', 'fr-CA'], 'fr'],
    [['it-IT'], 'en'],
    [['pt-PT'], 'pt'],
    [['zh-Hant'], 'zh'],
    [['EN-gb'], 'en'],
    [[], 'en'],
  ])('%j speaks %s', (tags, lang) => {
    expect(languageOf(tags)).toBe(lang);
  });

  it('an empty OS list leaves the earlier one in force', () => {
    setDeviceLanguages(['de-AT']);
    setDeviceLanguages([]);
    expect(language()).toBe('de');
  });

  it('follows each new list and the web view\'s own once the OS list is forgotten', () => {
    const own = vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['ja-JP']);
    try {
      expect(language()).toBe('ja');
      setDeviceLanguages(['fr-FR']);
      expect(language()).toBe('fr');
      expect(language()).toBe('fr');
      setDeviceLanguages(['ko-KR', 'fr-FR']);
      expect(language()).toBe('ko');
      resetDeviceLanguages();
      expect(language()).toBe('ja');
      own.mockReturnValue(['de-DE']);
      expect(language()).toBe('de');
    } finally {
      own.mockRestore();
    }
  });
});

describe('placeholders', () => {
  it.each([
    ['{name} joined', { name: 'a{n}b' }, 'a{n}b joined'], // a value is never read as a placeholder
    ['{n} of {total}', { n: 2, total: 5 }, '2 of 5'],
    ['{missing} and {n}', { n: 3 }, '{missing} and 3'],
    ['{{n}}', { n: 1 }, '{1}'],
    ['open { brace', {}, 'open { brace'],
    ['{n', { n: 1 }, '{n'],
  ])('%s', (template, args, out) => {
    expect(fill(template, args)).toBe(out);
  });
});

describe('sync lines', () => {
  beforeAll(() => Promise.all(LANGUAGES.map((lang) => loadWording(lang))));

  it('a language reads in English until its lines are loaded, and only that language loads', async () => {
    vi.resetModules();
    const copy = await import('../../src/lib/copy');
    const full = 'Storage is full, free some space and reopen Quorvane';
    const days = 'A device that hasn\'t connected for {n} days is removed on its own.';
    expect(copy.t(full, {}, 'fr')).toBe(full);
    expect(copy.n(25, 'one day', days, {}, 'ru')).toBe('A device that hasn\'t connected for 25 days is removed on its own.');
    await copy.loadWording('fr');
    await copy.loadWording('en'); // English has nothing to load
    await copy.loadWording('it'); // nor a language the product does not speak
    expect(copy.t(full, {}, 'fr')).toBe("Le stockage est plein, libère de l'espace et rouvre Quorvane");
    expect(copy.n(25, 'one day', days, {}, 'ru')).toBe('A device that hasn\'t connected for 25 days is removed on its own.');
    await copy.loadWording('ru');
    expect(copy.n(25, 'one day', days, {}, 'ru')).toContain('25 дней');
  });

  it('takes the language of the bundle, the desktop rewording, and falls back to the key', () => {
    expect(t('Storage is full, free some space and reopen Quorvane', {}, 'fr')).toBe(
      "Le stockage est plein, libère de l'espace et rouvre Quorvane",
    );
    expect(t('If a device is lost or stolen, tap ⋯ beside it.', {}, 'en')).toBe(
      'If a device is lost or stolen, click ⋯ beside it.',
    );
    expect(t('A line nobody wrote {n}', { n: 4 }, 'ru')).toBe('A line nobody wrote 4');
  });

  it('a count of 1 uses the singular line; other counts the plural forms', () => {
    const one = 'A device that hasn\'t connected for 1 day is removed on its own.';
    const other = 'A device that hasn\'t connected for {n} days is removed on its own.';
    expect(n(1, one, other, {}, 'en')).toBe(one);
    expect(n(7, one, other, {}, 'en')).toBe('A device that hasn\'t connected for 7 days is removed on its own.');
    expect(n(21, one, other, {}, 'ru')).toContain('21 день');
    expect(n(22, one, other, {}, 'ru')).toContain('22 дня');
    expect(n(25, one, other, {}, 'ru')).toContain('25 дней');
  });

  it('joins lists and sentences the language way', () => {
    expect(list([], 'en')).toBe('');
    expect(list(['A'], 'en')).toBe('A');
    expect(list(['A', 'B', 'C'], 'en')).toBe('A, B and C');
    expect(list(['A', 'B', 'C'], 'ja')).toBe('A、B、C');
    expect(sentences(['One.', '', null, 'Two.'], 'en')).toBe('One. Two.');
    expect(sentences(['一。', '二。'], 'zh')).toBe('一。二。');
  });
});

describe('lines by id', () => {
  it('uses the exact form 1, the category, or other', () => {
    expect(ask('sourcesHeader', 'en', { count: 1 })).toBe('From 1 note');
    expect(ask('sourcesHeader', 'en', { count: 3 })).toBe('From 3 notes');
    expect(ask('sourcesHeader', 'en', { count: 0 })).toBe('From 0 notes');
    expect(ask('busySeconds', 'en', { args: { seconds: 9 } })).toBe('Ask is busy right now — try again in 9 s.');
    expect(duration(59, 'en')).toBe('59 seconds');
    expect(duration(61, 'en')).toBe('1 minute');
    expect(duration(150, 'en')).toBe('2 minutes');
    expect(wrongHash('a'.repeat(64), 'b'.repeat(64), 'en')).toBe(`expected sha256 ${'a'.repeat(12)}…, got ${'b'.repeat(12)}…`);
  });

  it('an unknown id is a programming error; a missing card title is empty', () => {
    expect(() => ask('noSuchLine', 'en')).toThrow(/noSuchLine/);
    expect(cardTitle('busy', 'en')).toBe('Busy right now');
    expect(cardTitle('noSuchTitle', 'fr')).toBe('');
  });
});

describe('sync notice times', async () => {
  const { syncTime, turnLocale } = await import('../../src/lib/copy/sync-time');
  it.each([
    ['fr', 'en-US-u-hc-h23', 'fr-US-u-hc-h23'],
    ['fr', 'en-GB', 'fr-GB'],
    ['en', 'en-GB', 'en-GB'],
    ['de', 'de-AT', 'de-AT'],
    ['ja', 'en', 'ja'],
  ])('%s on a %s device reads in %s', (lang, device, locale) => {
    expect(turnLocale(lang, device)).toBe(locale);
  });

  it('shows the time alone today, the day this year, and the year otherwise', () => {
    const now = new Date(2026, 7, 15, 18, 0);
    const clean = (s: string) => s.replace(/\u202f/g, ' ');
    expect(clean(syncTime(new Date(2026, 7, 15, 9, 5), now, 'en-US'))).toBe('9:05 AM');
    expect(clean(syncTime(new Date(2026, 7, 15, 9, 5), now, 'en-US-u-hc-h23'))).toBe('09:05');
    expect(syncTime(new Date(2026, 6, 1, 9, 5), now, 'en-GB')).toMatch(/^1 Jul,? 0?9:05$/);
    expect(syncTime(new Date(2025, 6, 1, 9, 5), now, 'en-GB')).toMatch(/^1 Jul 2025,? 0?9:05$/);
  });
});
