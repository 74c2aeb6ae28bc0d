// The line that reports what a notebook import did.
import type { ImportSummary } from '../../bridge/records';

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function importLine(s: ImportSummary): string {
  const added = `${count(s.entries, 'note', 'notes')} and ${count(s.categories, 'category', 'categories')}`;
  const landed = s.entries + s.categories > 0;
  const skipped = s.skippedEntries + s.skippedCategories;
  const failed = s.failedEntries + s.failedCategories;
  if (failed > 0) {
    const parts: string[] = [];
    if (landed) parts.push(`Imported ${added}.`);
    if (s.removed > 0) parts.push(`${s.removed} removed.`);
    // The plural verb stays for one: the count is of records, said plainly.
    if (skipped > 0) parts.push(`${skipped} were already here.`);
    parts.push(`${failed} couldn't be added. Import the file again to try them.`);
    return parts.join(' ');
  }
  if (s.removed > 0) return `Imported ${added} — ${s.removed} replaced.`;
  if (!landed) return 'Nothing new — everything in that file is already here.';
  return skipped > 0 ? `Imported ${added}. ${skipped} were already here.` : `Imported ${added}.`;
}
