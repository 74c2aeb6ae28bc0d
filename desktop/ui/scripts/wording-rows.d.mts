export const LANGUAGES: string[];
export function rowsSlice(markdown: string): string;
export interface WordingRows {
  joins: Record<string, { comma: string; and: string; sentence: string }>;
  examples: { key: string; byId: boolean; lines: Record<string, string> }[];
  sections: {
    ask: Record<string, string | Record<string, string>>;
    askHost: Record<string, string | Record<string, string>>;
    englishOnIOS: Record<string, string | Record<string, string>>;
    askCardTitles: Record<string, string | Record<string, string>>;
    desktopWording: Record<string, string>;
    syncPlural: string[];
    syncText: string[];
  };
  declared: Record<string, number | null>;
}
export function parseWordingRows(markdown: string): WordingRows;
export function buildBundle(rows: WordingRows, translations: Record<string, Record<string, Record<string, unknown>>>): Record<string, unknown>;
export function syncLinesOf(
  bundle: Record<string, unknown>,
  lang: string,
): { text: Record<string, string | Record<string, string>>; plural: Record<string, string | Record<string, string>> };
