// The synced settings over the in-memory transport: taps, answers and
// announcements arriving in any order, the status follower and the answers.
// The in-memory transport stands in for the native side because each case
// holds an answer back to release it in a chosen order, which a real host
// does not let a test do.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import type { SettingsSyncStatus } from '../../src/lib/bridge/records';
import { prefs, resetSettingsForTests } from '../../src/lib/stores/settings.svelte';
import {
  adoptSnapshot, adoptedSyncedKeys, answerSettingsNotice, chooseTheme, chooseTypeShortcut, closeTimelineUndo,
  followSettingsChanges, followSyncedSettings, observeTimelineUndo, openSyncedSettings, refreshSettingsSync, resetSyncedForTests,
  settingsSync, syncedNoteFont, timelineUndoClosed, undoSettings,
} from '../../src/lib/stores/syncedSettings.svelte';
import { clearToastsForTests, toasts } from '../../src/lib/stores/toast.svelte';

let fake: FakeTransport;

interface Held<T> {
  resolve: (v: T) => void;
  reject: (e: unknown) => void;
}
/** Each call of `name` waits until the test answers it. */
function hold<T>(name: string): Held<T>[] {
  const held: Held<T>[] = [];
  fake.on(name, () => new Promise<T>((resolve, reject) => held.push({ resolve, reject })));
  return held;
}
const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};
const snap = (revision: number, values: Record<string, unknown>) => ({ revision, values });
const status = (over: Partial<SettingsSyncStatus> = {}): SettingsSyncStatus => ({
  seq: 1, session: 7, supported: true, include: true, acknowledged: true, noticeDue: false, active: true, driving: true,
  enrolled: true, prompt: null, undoable: null, undoId: 0, collisions: [], replaced: [], ...over,
});

beforeEach(() => {
  vi.useFakeTimers();
  fake = createFakeTransport();
  setTransport(fake);
  resetSettingsForTests();
  resetSyncedForTests();
  clearToastsForTests();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
});

describe('a person changing a synced setting', () => {
  beforeEach(() => followSettingsChanges());

  it('three fast theme taps show the last tap throughout, then the newest state the native side reported', async () => {
    const held = hold<unknown>('settings_set');
    prefs.theme = 'system';
    const taps = [chooseTheme('dark'), chooseTheme('light'), chooseTheme('dark')];
    expect(prefs.theme).toBe('dark');
    await settle();
    // One write at a time: the second is sent only after the first answered.
    expect(held).toHaveLength(1);
    // Announcements of the taps in flight do not pull the screen back.
    fake.emit('settings:changed', snap(1, { theme: 'dark' }));
    held[0].resolve(snap(1, { theme: 'dark' }));
    await settle();
    expect(held).toHaveLength(2);
    fake.emit('settings:changed', snap(2, { theme: 'light' }));
    expect(prefs.theme).toBe('dark');
    held[1].resolve(snap(2, { theme: 'light' }));
    await settle();
    expect(prefs.theme).toBe('dark');
    // Another device's change lands natively after this window's last tap.
    held[2].resolve(snap(4, { theme: 'system' }));
    expect(await Promise.all(taps)).toEqual([true, true, true]);
    expect(prefs.theme).toBe('system');
    expect(fake.calls.filter((c) => c.name === 'settings_set').map((c) => c.args.value)).toEqual(['dark', 'light', 'dark']);
    // An older announcement arriving late never comes back on screen.
    adoptSnapshot(snap(3, { theme: 'dark' }));
    expect(prefs.theme).toBe('system');
  });

  it('a tap refused while another device announced a value shows the announced value; refused alone, the value from before', async () => {
    const held = hold<unknown>('settings_set');
    prefs.theme = 'light';
    const tap = chooseTheme('dark');
    await settle();
    fake.emit('settings:changed', snap(5, { theme: 'system' }));
    held[0].reject({ kind: 'storage', message: 'disk' });
    expect(await tap).toBe(false);
    expect(prefs.theme).toBe('system');
    expect(toasts.map((t) => t.message)).toContain("That setting couldn't be saved.");

    const again = chooseTheme('dark');
    await settle();
    held[1].reject({ kind: 'storage', message: 'disk' });
    expect(await again).toBe(false);
    expect(prefs.theme).toBe('system');
  });

  it('a type shortcut is sent trimmed and in lower case; a blank one makes no call', async () => {
    fake.on('settings_set', ({ value }) => snap(1, { todoShortcut: value }));
    expect(await chooseTypeShortcut('todo', ' Todo ')).toBe(true);
    expect(fake.calls).toEqual([{ name: 'settings_set', args: { key: 'todoShortcut', value: 'todo' } }]);
    expect(await chooseTypeShortcut('reminder', '   ')).toBe(false);
    expect(fake.calls).toHaveLength(1);
  });
});

describe('opening and following', () => {
  it('the main window sends its seven values as the cache and adopts the answer by revision', async () => {
    prefs.theme = 'dark';
    prefs.noteFont = 'geist';
    fake.on('settings_open', () => snap(3, { theme: 'light', noteFont: 'Iosevka', timelineSort: 'bogus' }));
    await openSyncedSettings();
    expect(fake.calls[0].args.cache).toEqual({
      theme: 'dark', timelineSort: 'created', noteFont: 'geist', defaultBrowseLens: 'categories',
      captureAutoSave: true, reminderShortcut: 'r', todoShortcut: 'todo',
    });
    expect(prefs.theme).toBe('light');
    // A face this computer does not have is kept and shown as the fallback; a value not accepted is ignored.
    expect(syncedNoteFont()).toBe('Iosevka');
    expect(prefs.noteFont).toBe('geist');
    expect(prefs.timelineSort).toBe('created');
    expect(adoptedSyncedKeys()).toEqual(SEVEN);
    fake.emit('settings:changed', snap(3, { theme: 'dark' }));
    expect(prefs.theme).toBe('light');
    fake.emit('settings:changed', snap(4, { theme: 'dark' }));
    expect(prefs.theme).toBe('dark');
  });

  it('quick capture keeps the document\'s values while the native store is not seeded; a failed open leaves the painted ones', async () => {
    prefs.theme = 'dark';
    fake.on('settings_snapshot', () => null);
    await followSyncedSettings();
    expect(prefs.theme).toBe('dark');
    expect(adoptedSyncedKeys()).toEqual([]);
    fake.fail('settings_open', { kind: 'storage', message: 'disk' });
    await openSyncedSettings();
    expect(prefs.theme).toBe('dark');
    expect(fake.listenerCount('settings:changed')).toBe(1);
  });
});

const SEVEN = ['theme', 'timelineSort', 'noteFont', 'defaultBrowseLens', 'captureAutoSave', 'reminderShortcut', 'todoShortcut'];

describe('the settings-sync status', () => {
  it('asks made while a read is on its way share it; a slow reply older than an announcement shown is dropped', async () => {
    const held = hold<unknown>('settings_sync_status');
    const first = refreshSettingsSync();
    const second = refreshSettingsSync();
    await settle();
    expect(held).toHaveLength(1);
    fake.emit('settings-sync:status', status({ seq: 5, noticeDue: true }));
    held[0].resolve(status({ seq: 4 }));
    await Promise.all([first, second]);
    expect(settingsSync.status).toMatchObject({ seq: 5, noticeDue: true });
    expect(fake.listenerCount('settings-sync:status')).toBe(1);
  });

  it('an answer carries the shown session; a refusal keeps the old status and says its text or "That didn\'t work."', async () => {
    expect(await answerSettingsNotice(true)).toBe(false);
    expect(fake.calls).toEqual([]);
    fake.on('settings_sync_status', () => status({ seq: 2, session: 9, noticeDue: true }));
    await refreshSettingsSync();
    fake.on('settings_answer_notice', (args) => status({ seq: 3, session: args.session as number, noticeDue: false }));
    expect(await answerSettingsNotice(true)).toBe(true);
    expect(fake.calls.at(-1)).toEqual({ name: 'settings_answer_notice', args: { keepOn: true, session: 9 } });
    expect(settingsSync.status?.seq).toBe(3);

    for (const [failure, line] of [
      [{ kind: 'staleSession', message: 'The status changed; look again.' }, 'The status changed; look again.'],
      [{ kind: 'busy', message: 'hidden' }, "That didn't work."],
    ] as const) {
      fake.fail('settings_undo', failure);
      expect(await undoSettings()).toBe(false);
      expect(settingsSync.status?.seq).toBe(3);
      expect(toasts.at(-1)?.message).toBe(line);
    }
  });
});

describe("the Timeline's Undo memory", () => {
  it('a closed Undo stays closed on a trip away; one begun elsewhere counts as closed; none resets', () => {
    observeTimelineUndo(4, true);
    expect(timelineUndoClosed()).toBe(0);
    closeTimelineUndo(4);
    observeTimelineUndo(4, false);
    observeTimelineUndo(4, true);
    expect(timelineUndoClosed()).toBe(4);
    observeTimelineUndo(5, false);
    expect(timelineUndoClosed()).toBe(5);
    observeTimelineUndo(0, true);
    expect(timelineUndoClosed()).toBe(0);
    observeTimelineUndo(6, true);
    expect(timelineUndoClosed()).toBe(0);
  });
});
