// Notes without dialect marks, for lists, titles and anywhere the text is
// shown unformatted.
import { ITALIC_PAIR } from './italic';

function plainLine(line: string): string {
  return line
    .replace(/^#{1,2}\s+/, '')
    .replace(/^\s*(?:[-*+]|\d+\.)\s+/, '')
    .replace(/<\/?u>/g, '')
    .replace(/~~|\*\*/g, '')
    .replace(ITALIC_PAIR, '$1$2');
}

export function plainText(markdown: string): string {
  return markdown.split('\n').map(plainLine).join('\n');
}

export function plainFirstLine(markdown: string): string {
  for (const line of markdown.split('\n')) {
    const plain = plainLine(line).trim();
    if (plain !== '') return plain;
  }
  return '';
}
