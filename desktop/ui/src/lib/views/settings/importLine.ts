// The line that reports what a notebook import did.
import type { ImportSummary } from '../../bridge/records';

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** "1 note was already here.", "2 categories were…", "3 notes and 1 category were…": what the file held that this notebook had. */
function alreadyHere(s: ImportSummary): string {
  const notes = s.skippedEntries > 0 ? count(s.skippedEntries, 'note', 'notes') : null;
  const categories = s.skippedCategories > 0 ? count(s.skippedCategories, 'category', 'categories') : null;
  const named = notes && categories ? `${notes} and ${categories}` : (notes ?? categories);
  const one = s.skippedEntries + s.skippedCategories === 1;
  return `${named} ${one ? 'was' : 'were'} already here.`;
}

export function importLine(s: ImportSummary): string {
  const added = `${count(s.entries, 'note', 'notes')} and ${count(s.categories, 'category', 'categories')}`;
  const landed = s.entries + s.categories > 0;
  const skipped = s.skippedEntries + s.skippedCategories;
  const failed = s.failedEntries + s.failedCategories;
  if (failed > 0) {
    const parts: string[] = [];
    if (landed) parts.push(`Imported ${added}.`);
    if (s.removed > 0) parts.push(`${s.removed} removed.`);
    if (skipped > 0) parts.push(alreadyHere(s));
    parts.push(`${failed} couldn't be added. Import the file again to try them.`);
    return parts.join(' ');
  }
  if (s.removed > 0) return `Imported ${added} — ${s.removed} replaced.`;
  if (!landed) return 'Nothing new — everything in that file is already here.';
  return skipped > 0 ? `Imported ${added}. ${alreadyHere(s)}` : `Imported ${added}.`;
}
