// Times on sync notice cards: in the interface language, with the device's
// region and its 12- or 24-hour clock.
import { clockLocaleNow, dayDelta } from '../format';
import { language } from './languages';

/**
 * The locale of a line in `lang`: the device's own locale when the line is
 * English or the device already speaks that language; otherwise the language
 * with the device's region and any forced hour cycle ("fr" on
 * "en-US-u-hc-h23" is "fr-US-u-hc-h23").
 */
export function turnLocale(lang: string, device: string = clockLocaleNow()): string {
  let loc: Intl.Locale;
  try {
    loc = new Intl.Locale(device);
  } catch {
    return lang;
  }
  if (lang === 'en' || loc.language === lang) return device;
  try {
    const base = loc.region ? `${lang}-${loc.region}` : lang;
    return new Intl.Locale(base, loc.hourCycle ? { hourCycle: loc.hourCycle } : {}).toString();
  } catch {
    return lang;
  }
}

export function syncLocale(): string {
  return turnLocale(language());
}

/** Today: the time alone; this year: day and short month with the time; else with the year too. */
export function syncTime(at: Date, now: Date = new Date(), locale: string = syncLocale()): string {
  const time: Intl.DateTimeFormatOptions = { hour: 'numeric', minute: '2-digit' };
  const opts: Intl.DateTimeFormatOptions =
    dayDelta(at, now) === 0
      ? time
      : at.getFullYear() === now.getFullYear()
        ? { ...time, day: 'numeric', month: 'short' }
        : { ...time, day: 'numeric', month: 'short', year: 'numeric' };
  return new Intl.DateTimeFormat(locale, opts).format(at);
}
