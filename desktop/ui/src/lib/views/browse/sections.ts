// What a landed search draws, top to bottom. A failure never claims "No
// matches": nothing was checked. A spelling fix is never offered over word
// matches.
import type { SearchHit } from '../../bridge/records';
import { t } from '../../copy';
import { clockLocaleNow } from '../../format';

export type Landed =
  | { state: 'found'; query: string; matches: SearchHit[]; related: SearchHit[]; total: number; didYouMean: string | null }
  | { state: 'notSearchable'; query: string }
  | { state: 'failed'; query: string };

export type Section =
  | { kind: 'failed'; line: string }
  | { kind: 'count'; line: string }
  | { kind: 'hits'; hits: SearchHit[]; related: boolean }
  | { kind: 'label'; line: string }
  | { kind: 'fix'; line: string; fix: string };

function number(n: number): string {
  return new Intl.NumberFormat(clockLocaleNow()).format(n);
}

/** "Showing {drawn} of {total}", else "1 note" or "{n} notes". */
export function countLine(drawn: number, total: number): string {
  if (total > drawn) return t('Showing {drawn} of {total}', { drawn: number(drawn), total: number(total) });
  return total === 1 ? t('{n} note', { n: number(total) }) : t('{n} notes', { n: number(total) });
}

function fixLine(fix: string | null): Section[] {
  return fix === null ? [] : [{ kind: 'fix', line: t('Did you mean “{fix}”?', { fix }), fix }];
}

export function sectionsOf(landed: Landed | null): Section[] {
  if (landed === null || landed.state === 'notSearchable') return [];
  if (landed.state === 'failed') return [{ kind: 'failed', line: t('Search ran into a problem. Try again.') }];
  const { matches, related, total, didYouMean, query } = landed;
  if (matches.length > 0) {
    const out: Section[] = [{ kind: 'count', line: countLine(matches.length, total) }, { kind: 'hits', hits: matches, related: false }];
    if (related.length > 0) {
      out.push({ kind: 'label', line: t('Related — matched by meaning') }, { kind: 'hits', hits: related, related: true });
    }
    return out;
  }
  if (related.length === 0) return [{ kind: 'label', line: t('No matches for “{query}”', { query }) }, ...fixLine(didYouMean)];
  return [
    { kind: 'label', line: t('Nothing matches those words — related by meaning') },
    ...fixLine(didYouMean),
    { kind: 'hits', hits: related, related: true },
  ];
}
