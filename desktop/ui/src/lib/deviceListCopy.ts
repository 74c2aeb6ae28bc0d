// The words of the account's device list: a row's name, title, detail and
// labels, the questions before removing or cutting off, and the lines of a
// list or an act that failed. Labels are chosen by the devices themselves and
// are only ever drawn as text.
import type { RosterFailure, SyncDevice } from './bridge/pairRecords';
import { t } from './copy';
import { dayPhrase, NOT_AVAILABLE_LINE } from './syncLines';

export type DeviceAct = 'remove' | 'cutOff';

export function deviceName(device: SyncDevice): string {
  return device.label ?? t('Unknown device');
}

/** The day phrase of when it last connected, or null when that is not known. */
export function deviceDay(device: SyncDevice, now: Date): string | null {
  return device.lastSeenMs > 0 ? dayPhrase(new Date(device.lastSeenMs), now) : null;
}

export function deviceTitle(device: SyncDevice, namesHidden: boolean, now: Date): string {
  if (!namesHidden) return deviceName(device);
  const day = deviceDay(device, now);
  return day ? t('Last connected {day}', { day }) : t('Unknown device');
}

export function deviceDetail(device: SyncDevice, namesHidden: boolean, now: Date): string | null {
  if (device.thisDevice) return t('This device');
  if (namesHidden) return null;
  const day = deviceDay(device, now);
  return day ? t('Last connected {day}.', { day }) : null;
}

/** What a screen reader says for the row. */
export function deviceRowLabel(device: SyncDevice, now: Date): string {
  const name = deviceName(device);
  if (device.thisDevice) return t('{name}, this device', { name });
  const day = deviceDay(device, now);
  return day ? t('{name}, last connected {day}', { name, day }) : name;
}

export function removeButtonLabel(device: SyncDevice, now: Date): string {
  const name = deviceName(device);
  const day = deviceDay(device, now);
  return day ? t('Remove {name}, last connected {day}', { name, day }) : t('Remove {name}', { name });
}

export function menuButtonLabel(device: SyncDevice): string {
  return t('More for {name}', { name: deviceName(device) });
}

export function questionTitle(device: SyncDevice, act: DeviceAct, namesHidden: boolean, now: Date): string {
  const name = deviceName(device);
  if (act === 'cutOff') return t('Cut off "{name}"?', { name });
  const day = deviceDay(device, now);
  if (namesHidden && day) return t('Remove the device last connected {day}?', { day });
  return t('Remove {name}?', { name });
}

export function questionBody(act: DeviceAct): string {
  return act === 'cutOff'
    ? t("It's signed out of sync and can't come back to this account. Notes already on it stay there. Use this if the device is lost or stolen.")
    : t("This makes room for another device. If it's still signed in to this account, it's added back the next time it connects, if there's room. Nothing on it is deleted.");
}

export function workingLine(device: SyncDevice, act: DeviceAct): string {
  const name = deviceName(device);
  return act === 'cutOff' ? t('Cutting off {name}', { name }) : t('Removing {name}', { name });
}

export function doneLine(device: SyncDevice, act: DeviceAct): string {
  const name = deviceName(device);
  return act === 'cutOff' ? t('{name} cut off.', { name }) : t('{name} removed.', { name });
}

export function actFailureLine(device: SyncDevice, act: DeviceAct, failure: RosterFailure | string | null): string {
  const name = deviceName(device);
  if (failure === 'offline') {
    return act === 'cutOff'
      ? t("Can't reach Quorvane, so {name} wasn't cut off.", { name })
      : t("Can't reach Quorvane, so {name} wasn't removed.", { name });
  }
  if (failure === 'syncClosed') return t(NOT_AVAILABLE_LINE);
  return act === 'cutOff' ? t("Couldn't cut off {name}.", { name }) : t("Couldn't remove {name}.", { name });
}

export function rosterFailureLine(failure: RosterFailure | string): string {
  if (failure === 'offline') return t("Can't reach Quorvane.");
  if (failure === 'signedOut') return t("Sign in again to see this account's devices.");
  if (failure === 'syncClosed') return t(NOT_AVAILABLE_LINE);
  return t("Couldn't load your devices.");
}

/** Signed out offers no retry: signing in again reads the list. */
export function rosterFailureRetries(failure: RosterFailure | string): boolean {
  return failure !== 'signedOut';
}

export function devicesHeader(account: string | null): string {
  return account ? t('Devices connected to {account}', { account }) : t('Devices connected to this account');
}

/** The footer's paragraphs, in order. */
export function devicesFooter(namesHidden: boolean, hasMenu: boolean): string[] {
  const out: string[] = [];
  if (namesHidden) out.push(t('Device names are encrypted. This device can show them once it backs up to this account.'));
  out.push(
    t("Removing a device makes room for another. It doesn't sign that device out or delete anything on it. A device that's still signed in to this account is added back the next time it connects, if there's room."),
  );
  if (hasMenu) out.push(t('If a device is lost or stolen, click ⋯ beside it.'));
  return out;
}
