// The Startup & Updates page's "checked" line: never, today, yesterday, or
// the day and short month, then the time in the OS's convention.
import { t } from './copy';
import { dayDelta, fmtTime } from './format';

export function checkedLine(lastChecked: number | null, now: Date, lang?: string): string {
  if (lastChecked === null) return t('Not checked yet', {}, lang);
  const at = new Date(lastChecked);
  const delta = dayDelta(at, now);
  const day =
    delta === 0 ? t('today', {}, lang) : delta === -1 ? t('yesterday', {}, lang)
      : new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short' }).format(at);
  return t('Checked {day} at {time}', { day, time: fmtTime(at) }, lang);
}
