// A category's colour comes from the notebook, possibly written by another
// device: it reaches a style only in the one form a style cannot be bent by.
export const SLATE = '#64748B';

export function categoryColor(hex: unknown): string {
  return typeof hex === 'string' && /^#[0-9A-Fa-f]{6}$/.test(hex) ? hex : SLATE;
}
