// Whether a pasted recovery code is the one shown: spacing, dashes and
// capitals do not matter, and the symbols people confuse read the same.

function body(code: string): string | null {
  const upper = code.trim().toUpperCase();
  if (!upper.startsWith('QV1')) return null;
  return upper
    .slice(3)
    .replace(/[\s-]+/g, '')
    .replace(/[IL]/g, '1')
    .replace(/O/g, '0');
}

export function recoveryCodeMatches(typed: string, shown: string): boolean {
  const a = body(typed);
  const b = body(shown);
  return a !== null && b !== null && a.length > 0 && a === b;
}
