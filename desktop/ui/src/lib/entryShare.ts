// A note as it goes to the clipboard: the body and a details line, in a plain
// and a rich form at once.
import type { BridgeCategory, BridgeEntry } from './bridge/records';
import { t } from './copy';
import { dueWords } from './format';
import { renderPreview, trimmingTrailingEmptyBlocks } from './markdown';

const NOUN = { note: 'Note', reminder: 'Reminder', todo: 'To-do' } as const;
const VERB = { note: 'On', reminder: 'Reminds', todo: 'Due' } as const;

type Shared = Pick<BridgeEntry, 'kind' | 'text' | 'dueDate' | 'hasTime'>;

export function detailsLine(entry: Shared, category: BridgeCategory | undefined, time: { hour: number; minute: number }, now: Date): string {
  const parts: string[] = [t(NOUN[entry.kind])];
  if (category) parts.push(`#${category.name}`);
  const due = dueWords(entry, time, now);
  if (due) parts.push(`${t(VERB[entry.kind])} ${due}`);
  return `— ${parts.join(' · ')}`;
}

export function plainShare(body: string, details: string | null): string {
  const text = trimmingTrailingEmptyBlocks(body).trim();
  if (details === null) return text;
  return text ? `${text}\n\n${details}` : details;
}

const escapeHtml = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// The rich form draws what the plain preview leaves as text: task boxes and
// quotes. Both are recognised after escaping, so no stored text becomes markup.
export function richShare(body: string, details: string | null): string {
  const text = trimmingTrailingEmptyBlocks(body).trim();
  let html = text ? renderPreview(text, { levels: true }) : '';
  html = html
    .replace(/<li([^>]*)>\[ \] ?/g, '<li$1>☐ ')
    .replace(/<li([^>]*)>\[[xX]\] ?/g, '<li$1>☑ ')
    .replace(/<p>&gt; ?([\s\S]*?)<\/p>/g, '<blockquote>$1</blockquote>');
  if (details !== null) html += `<p style="color:#888;font-size:0.85em">${escapeHtml(details)}</p>`;
  return html;
}

export interface ClipboardLike {
  write?(items: ClipboardItem[]): Promise<void>;
  writeText(text: string): Promise<void>;
}

/** Puts both forms on the clipboard, or the plain one where rich content is refused; false when neither landed. */
export async function writeShare(plain: string, rich: string, clipboard: ClipboardLike | undefined = navigator.clipboard): Promise<boolean> {
  if (!clipboard) return false;
  try {
    if (clipboard.write && typeof ClipboardItem !== 'undefined') {
      await clipboard.write([
        new ClipboardItem({
          'text/plain': new Blob([plain], { type: 'text/plain' }),
          'text/html': new Blob([rich], { type: 'text/html' }),
        }),
      ]);
      return true;
    }
  } catch {
    // The rich form was refused: the plain text alone follows.
  }
  try {
    await clipboard.writeText(plain);
    return true;
  } catch (error) {
    console.warn('[share] the clipboard took neither form', error);
    return false;
  }
}
