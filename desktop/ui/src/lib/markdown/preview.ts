// The card preview: a read-only renderer simpler than the editor. The whole
// text is escaped before any markup is added, so stored text can never become
// live HTML.
import { ITALIC_PAIR } from './italic';

const U_OPEN = '&lt;u&gt;';
const U_CLOSE = '&lt;/u&gt;';

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// Each opener pairs with the first closer after it; one forward pass.
function underline(line: string): string {
  let out = '';
  let at = 0;
  for (;;) {
    const open = line.indexOf(U_OPEN, at);
    if (open < 0) break;
    const close = line.indexOf(U_CLOSE, open + U_OPEN.length);
    if (close < 0) break;
    out += line.slice(at, open) + '<u>' + line.slice(open + U_OPEN.length, close) + '</u>';
    at = close + U_CLOSE.length;
  }
  return out + line.slice(at);
}

function inline(line: string): string {
  return underline(line)
    .replace(/~~([^\s~](?:[^~]*[^\s~])?)~~/g, '<s>$1</s>')
    .replace(/\*\*([^\s*](?:[^*]*[^\s*])?)\*\*/g, '<strong>$1</strong>')
    .replace(ITALIC_PAIR, '$1<em>$2</em>');
}

function levelOf(indent: string): number {
  let level = 0;
  let i = 0;
  while (i < indent.length) {
    if (indent[i] === '\t') i += 1;
    else if (indent.startsWith('    ', i)) i += 4;
    else break;
    level++;
  }
  return level;
}

const BULLET = /^(\s*)[-*+]\s+(.*)$/;
const ORDERED = /^(\s*)\d+\.\s+(.*)$/;
const HEADING = /^#{1,2}\s+(.*)$/;

export function renderPreview(markdown: string, options: { levels?: boolean } = {}): string {
  const parts: string[] = [];
  let list: 'ul' | 'ol' | null = null;
  const close = () => {
    if (list) parts.push(`</${list}>`);
    list = null;
  };
  for (const line of escapeHtml(markdown).split('\n')) {
    const bullet = BULLET.exec(line);
    const ordered = bullet ? null : ORDERED.exec(line);
    const item = bullet ?? ordered;
    if (item) {
      const kind = bullet ? 'ul' : 'ol';
      if (list !== kind) {
        close();
        parts.push(`<${kind}>`);
        list = kind;
      }
      const level = options.levels ? levelOf(item[1]) : 0;
      parts.push(level ? `<li style="margin-left:${level}em">${inline(item[2])}</li>` : `<li>${inline(item[2])}</li>`);
      continue;
    }
    close();
    if (line.trim() === '') continue;
    const heading = HEADING.exec(line);
    parts.push(heading ? `<p><strong>${inline(heading[1])}</strong></p>` : `<p>${inline(line)}</p>`);
  }
  close();
  return parts.join('');
}
