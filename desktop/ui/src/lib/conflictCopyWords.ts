// The caption and lines of a conflict copy on this device.
import type { BridgeEntry } from './bridge/records';
import { n, t } from './copy';
import { syncTime } from './copy/sync-time';

export interface ConflictMarkView {
  kind: 'copy' | 'unknown';
  copyId: string;
  originalId: string;
  fromThisDevice: boolean;
  /** When the copied version was written, in ms. */
  at: number;
}

export function conflictLabel(mark: ConflictMarkView, now: Date = new Date()): string {
  if (mark.kind === 'unknown') return t('Needs a look · update Quorvane to see why');
  const time = syncTime(new Date(mark.at), now);
  return mark.fromThisDevice
    ? t('Conflict copy · from this device, {time}', { time })
    : t('Conflict copy · from another device, {time}', { time });
}

/** Whether the entry will ring: open, and a dated reminder or to-do, or an alarm with a time to ring at. */
export function rings(e: Pick<BridgeEntry, 'kind' | 'done' | 'dueDate' | 'alarmEnabled' | 'alarmDate'>): boolean {
  if (e.done) return false;
  if ((e.kind === 'reminder' || e.kind === 'todo') && e.dueDate !== null) return true;
  return e.alarmEnabled && (e.alarmDate !== null || e.dueDate !== null);
}

/** `otherRings` null: the other version is not known. */
export function conflictDetailLines(mark: ConflictMarkView, thisRings: boolean, otherRings: boolean | null): string[] {
  if (mark.kind === 'unknown') return [t('Another device marked this note. Update Quorvane to see why.')];
  const lines = [t('This note was changed on two devices while they were apart, so both versions were kept. Keep the one you want and delete the other.')];
  if (!thisRings && otherRings === true) lines.push(t('This copy has no reminder time. Keep the other one to keep the reminder.'));
  return lines;
}

export const noticeTitle = (): string => t('Both versions kept');

export function noticeBody(count: number): string {
  return n(count,
    'A note was changed on two devices while they were apart, so Quorvane kept both versions. The copy is marked “Conflict copy”.',
    '{n} notes were changed on two devices while they were apart, so Quorvane kept both versions of each. The copies are marked “Conflict copy”.');
}
