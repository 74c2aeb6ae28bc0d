// How a signed-in device reads on the Account page.
import type { AuthDevice } from '../../bridge/records';
import type { IconName } from '../../chrome/icons';

/** The glyph for the platform word the server bound at that device's login. */
export function deviceGlyph(platform: string): IconName {
  switch (platform) {
    case 'ios':
    case 'android':
      return 'phone';
    case 'macos':
      return 'laptop';
    case 'windows':
    case 'linux':
      return 'monitor';
    default:
      return 'shield';
  }
}

export function deviceName(d: Pick<AuthDevice, 'label' | 'platform'>): string {
  return d.label || d.platform || 'Unnamed device';
}

/** Day, short month, year; the text as sent when it is no date. */
export function lastSeen(iso: string, locale?: string): string {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return iso;
  return new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short', year: 'numeric' }).format(at);
}
