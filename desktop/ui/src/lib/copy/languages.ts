// Which of the device's languages the interface speaks.
import { languages } from './wording.json';

export type Lang = 'en' | 'es' | 'pt' | 'fr' | 'de' | 'ru' | 'zh' | 'ja' | 'ko';
export const LANGUAGES = languages as Lang[];

let deviceTags: string[] | null = null;

/** The OS's list, read at start; an empty list leaves the web view's own. */
export function setDeviceLanguages(tags: readonly string[]): void {
  const clean = tags.filter((t) => typeof t === 'string' && t.length > 0);
  if (clean.length) deviceTags = clean;
}

/** The device's tags as they are, any language. */
export function deviceLanguageTags(): string[] {
  if (deviceTags) return [...deviceTags];
  if (typeof navigator !== 'undefined') {
    const list = navigator.languages?.length ? navigator.languages : navigator.language ? [navigator.language] : [];
    return [...list];
  }
  return [];
}

/** The first device tag whose primary subtag the product speaks; else "en". */
export function languageOf(tags: readonly string[]): Lang {
  for (const tag of tags) {
    const primary = tag.split('-')[0].toLowerCase();
    if ((LANGUAGES as string[]).includes(primary)) return primary as Lang;
  }
  return 'en';
}

// Every line drawn asks for the language: the answer is kept while the list it
// came from is the same list (the OS's, or the web view's until the OS names one).
let answeredFor: readonly string[] | null = null;
let answer: Lang = 'en';

export function language(): Lang {
  const source = deviceTags ?? (typeof navigator !== 'undefined' ? navigator.languages : undefined) ?? null;
  if (source !== null && source === answeredFor) return answer;
  answer = languageOf(deviceLanguageTags());
  answeredFor = source;
  return answer;
}

/** For tests: forget what the OS said. */
export function resetDeviceLanguages(): void {
  deviceTags = null;
}
