// The language voice capture listens for, per device: "auto" or one of the
// nine languages. "auto" goes on the wire as null.
import { readStored, writeStored } from '../pageStorage/page-storage';

export const SPOKEN_LANGUAGE_KEY = 'quorvane.voice.language.v1';
export const AUTO = 'auto';

/** Picker order, each language by its own name. */
export const SPOKEN_LANGUAGES: readonly { code: string; name: string }[] = [
  { code: AUTO, name: 'Automatic' },
  { code: 'en', name: 'English' },
  { code: 'es', name: 'Español' },
  { code: 'pt', name: 'Português' },
  { code: 'fr', name: 'Français' },
  { code: 'de', name: 'Deutsch' },
  { code: 'ru', name: 'Русский' },
  { code: 'ko', name: '한국어' },
  { code: 'zh', name: '中文' },
  { code: 'ja', name: '日本語' },
];

function known(value: string | null): string {
  return value !== null && SPOKEN_LANGUAGES.some((l) => l.code === value) ? value : AUTO;
}

export const spokenLanguage = $state({ code: known(readStored(SPOKEN_LANGUAGE_KEY)) });

export function setSpokenLanguage(code: string): void {
  spokenLanguage.code = known(code);
  writeStored(SPOKEN_LANGUAGE_KEY, spokenLanguage.code);
}

/** The language as a command takes it: null for Automatic. */
export function spokenLanguageOnWire(): string | null {
  return spokenLanguage.code === AUTO ? null : spokenLanguage.code;
}

export function reloadSpokenLanguageForTests(): void {
  spokenLanguage.code = known(readStored(SPOKEN_LANGUAGE_KEY));
}
