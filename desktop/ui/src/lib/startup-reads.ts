// The start-up reads of the OS's clock convention and language list. Each
// waits at most 300 ms; a late answer is dropped, not applied, so a screen
// already drawn in one convention never mixes with another.
import { invoke } from './bridge/client';
import { setDeviceLanguages } from './copy/languages';
import { setClockLocale } from './format';

export const CLOCK_WAIT_MS = 300;
export const LANGUAGES_WAIT_MS = 300;
// How long the main window's first drawing waits for the feed's first page.
export const FIRST_PAGE_WAIT_MS = 300;

const LATE = Symbol('late');

/** The answer of `read` if it comes within `ms`, else LATE; a failure is LATE too. */
export async function withCap<T>(read: () => Promise<T>, ms: number): Promise<T | typeof LATE> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<typeof LATE>((resolve) => (timer = setTimeout(() => resolve(LATE), ms)));
  try {
    return await Promise.race([read().catch((): typeof LATE => LATE), late]);
  } finally {
    clearTimeout(timer);
  }
}

export async function followOsClock(): Promise<void> {
  const answer = await withCap(() => invoke('host_clock_locale'), CLOCK_WAIT_MS);
  if (typeof answer === 'string') setClockLocale(answer);
}

export async function followOsLanguages(): Promise<void> {
  const answer = await withCap(() => invoke('host_languages'), LANGUAGES_WAIT_MS);
  if (Array.isArray(answer)) setDeviceLanguages(answer.filter((t): t is string => typeof t === 'string'));
}
