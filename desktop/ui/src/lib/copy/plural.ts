// The plural categories the bundle's lines are keyed by, for whole counts.
export type PluralCategory = 'one' | 'few' | 'many' | 'other';

export function pluralCategory(count: number, lang: string): PluralCategory {
  const n = Math.abs(Math.trunc(count));
  switch (lang) {
    case 'ru': {
      const last = n % 10;
      const lastTwo = n % 100;
      if (last === 1 && lastTwo !== 11) return 'one';
      if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) return 'few';
      return 'many';
    }
    case 'fr':
    case 'pt':
      return n === 0 || n === 1 ? 'one' : 'other';
    case 'en':
    case 'es':
    case 'de':
      return n === 1 ? 'one' : 'other';
    default:
      return 'other';
  }
}
