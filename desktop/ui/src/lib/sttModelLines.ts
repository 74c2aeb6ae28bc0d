// The sentences of the speech-model rows, pure over a row and the listing.
// "this device" and "your Mac" come in as the caller's platform words.
import type { SttChoice, SttModelRow, SttModels } from './bridge/records';
import { t, language as deviceLanguage } from './copy';
import { STOPPED_LINE } from './stores/downloadWords';

export const LANGUAGE_NAMES_EN: Record<string, string> = {
  en: 'English', es: 'Spanish', pt: 'Portuguese', fr: 'French', de: 'German',
  ru: 'Russian', ko: 'Korean', zh: 'Chinese', ja: 'Japanese',
};
const NINE = Object.keys(LANGUAGE_NAMES_EN);

const nameOf = (code: string) => LANGUAGE_NAMES_EN[code] ?? code;

/** "A, B and C" */
function joined(names: readonly string[]): string {
  if (names.length <= 1) return names.join('');
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

/** Bytes as megabytes: whole from 100 MB up, one decimal below. */
export function mb(bytes: number): string {
  return `${(bytes / 1e6).toFixed(bytes >= 100_000_000 ? 0 : 1)} MB`;
}

export function languagesLine(languages: readonly string[]): string {
  const served = NINE.filter((c) => languages.includes(c));
  if (served.length === NINE.length) return 'All nine languages';
  if (served.length === 1) return `${nameOf(served[0])} only`;
  return `Every language except ${joined(NINE.filter((c) => !languages.includes(c)).map(nameOf))}`;
}

/** What the store knows of the one download that runs. */
export interface DownloadView {
  busyKey: string | null;
  phase: string;
  received: number;
  total: number;
  stoppedKey: string | null;
}

export function isBusyWith(d: DownloadView, key: string): boolean {
  return d.busyKey === key && (d.phase === 'downloading' || d.phase === 'verifying');
}

export function percentOf(received: number, total: number): number {
  return total > 0 ? Math.min(100, Math.floor((received / total) * 100)) : 0;
}

export function stateLine(row: SttModelRow, d: DownloadView): string {
  if (isBusyWith(d, row.key)) {
    if (d.phase === 'verifying') return 'Checking the download…';
    const total = d.total > 0 ? d.total : row.expectedBytes;
    return `Downloading ${percentOf(d.received, d.total)}% · ${mb(d.received)} of ${mb(total)}`;
  }
  if (row.installed) return `${mb(row.bytes)} · checksum verified`;
  if (row.partialBytes > 0 || d.stoppedKey === row.key) return STOPPED_LINE;
  if (row.bytes > 0) return 'A file is here but it does not match the published checksum';
  return `${mb(row.expectedBytes)} download`;
}

/**
 * Why a row cannot be picked, or null. `language` is the spoken language
 * (null for Automatic); `device` names this machine ("this computer").
 */
export function disabledReason(row: SttModelRow, language: string | null, device = 'this device'): string | null {
  const fit = row.fit;
  switch (fit.kind) {
    case 'tooMuchMemory':
      return `Not enough free memory right now — it needs ${mb(fit.peakBytes)} and ${device} has ${mb(fit.allowedBytes)} to spare.`;
    case 'tooLargeToDownload':
      return `Too large to download on ${device} — ${mb(fit.bytes)} against a ${mb(fit.capBytes)} limit.`;
    case 'notAllowlisted':
      return `Not supported on ${device} (${fit.device}).`;
    case 'notOnThisPlatform':
      return 'Not available on this platform.';
  }
  if (row.installed && language !== null && !row.languages.includes(language))
    return `Does not speak ${nameOf(language)} — it covers ${joined(row.languages.map(nameOf))}.`;
  return null;
}

const engineName = (engine: string) => (engine ? engine[0].toUpperCase() + engine.slice(1) : engine);

/**
 * Under Automatic language, what an installed model that cannot tell the
 * language will listen for. `yourDevice` is "your Mac" or its platform's
 * form.
 */
export function automaticNote(row: SttModelRow, language: string | null, deviceLang: string | null,
                              yourDevice = 'your Mac'): string | null {
  if (language !== null || !row.installed || !row.listensFor) return null;
  const own = row.listensFor === deviceLang ? ` (${yourDevice}'s language)` : '';
  return `${engineName(row.engine)} will listen for ${nameOf(row.listensFor)}${own}. ` +
    'For better results, set Spoken language above to the language you speak.';
}

function usedKey(choice: SttChoice | null): string | null {
  if (choice?.kind === 'use') return choice.key;
  if (choice?.kind === 'substituted') return choice.used;
  return null;
}

/** Beside the spoken-language picker: which language Automatic ends up hearing.
 *  `choice` is null until the listing has been read. */
export function automaticPickerLine(listing: Pick<SttModels, 'models' | 'heardIn'> & { choice: SttChoice | null }, language: string | null): string | null {
  if (language !== null || !listing.heardIn) return null;
  const key = usedKey(listing.choice);
  const row = listing.models.find((m) => m.key === key);
  if (!row || row.autoDetectsLanguage) return null;
  return `Automatic: ${engineName(row.engine)} uses ${nameOf(listing.heardIn)}.`;
}

export interface Substitution {
  usedDisplayName: string;
  preferredDisplayName: string;
  language: string | null;
}

/** The line a transcript carries when another model stood in for the chosen one. */
export function substitutionNotice(s: Substitution, lang: string = deviceLanguage()): string {
  const args = { used: s.usedDisplayName, preferred: s.preferredDisplayName };
  if (s.language === null) return t('Transcribed with {used} — {preferred} cannot tell which language it heard.', args, lang);
  let named = s.language;
  try {
    named = new Intl.DisplayNames([lang], { type: 'language' }).of(s.language) ?? s.language;
  } catch {
    /* an engine without display names keeps the code */
  }
  return t('Transcribed with {used} — {preferred} does not speak {language}.', { ...args, language: named }, lang);
}

/** The first sentences of both transcription footers. */
export function onDeviceLine(device = 'this device'): string {
  return `Transcription runs on ${device}. Nothing you dictate is uploaded, and it works with no network once a model is downloaded.`;
}

export function transcriptionFooter(device = 'this device', yourDevice = 'your Mac'): string {
  return `${onDeviceLine(device)} ` +
    'Automatic uses the best installed model for the language you name; Parakeet covers 25 European languages and cannot tell ' +
    `which language it heard, so with the language set to Automatic a Parakeet you choose listens for ${yourDevice}'s language if it covers it, or English.`;
}

export const TRANSCRIPTION_FOOTER = transcriptionFooter();

/** No speech model can run on this processor. */
export function processorTooOldLine(os: string, device = 'this computer'): string {
  if (os === 'macos') return "Voice notes can't be transcribed on this Mac. Its processor is too old for the speech engine.";
  return `Voice notes can't be transcribed on ${device}. Its processor is missing features the speech engine needs (AVX2).`;
}
