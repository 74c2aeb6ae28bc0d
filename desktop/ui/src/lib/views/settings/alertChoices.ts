// The alert offsets as the Reminders page offers them.
import { ALERT_CHOICES } from '../../pageStorage/settings-document';

export const NONE = 'none';

export function alertLabel(minutes: number): string {
  return ALERT_CHOICES.find((c) => c.minutes === minutes)?.label ?? `${minutes} min before`;
}

/** The row's menu: "None" while two alerts exist, then the choices the other row does not use. */
export function alertMenu(offsets: readonly number[], row: number): { value: string; label: string }[] {
  const others = offsets.filter((_, i) => i !== row);
  const menu = offsets.length > 1 ? [{ value: NONE, label: 'None' }] : [];
  for (const c of ALERT_CHOICES) if (!others.includes(c.minutes)) menu.push({ value: String(c.minutes), label: c.label });
  const own = offsets[row];
  if (!ALERT_CHOICES.some((c) => c.minutes === own)) menu.push({ value: String(own), label: alertLabel(own) });
  return menu;
}

/** The offsets after the row chose `value` ("None" removes the row). */
export function chooseAlert(offsets: readonly number[], row: number, value: string): number[] {
  if (value === NONE) return offsets.filter((_, i) => i !== row);
  return offsets.map((m, i) => (i === row ? Number(value) : m));
}

/** "Add alert": the first choice nobody uses. */
export function addAlert(offsets: readonly number[]): number[] {
  const free = ALERT_CHOICES.find((c) => !offsets.includes(c.minutes));
  return free ? [...offsets, free.minutes] : [...offsets];
}
