// The conflict copies this device knows, over the fake transport: the native
// rows, this device's own marks, the device ids and the one-time notice.
import { flushSync, mount, tick, unmount } from 'svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { conflictDetailLines, conflictLabel, noticeBody, rings } from '../../src/lib/conflictCopyWords';
import {
  DEVICE_IDS_KEY, TOLD_KEY, conflictCopies, dismissConflictNotice, refreshConflictCopies,
  resetConflictCopiesForTests, showConflictNotice,
} from '../../src/lib/stores/conflictCopies.svelte';
import { CONFLICT_MARKS_KEY } from '../../src/lib/stores/merging';
import ConflictCopySection from '../../src/lib/overlays/ConflictCopySection.svelte';
import { entry, fakeNotebook, type FakeNotebook } from './notebook-fake';

let nb: FakeNotebook;
let native: { deviceId: string | null; rows: unknown[] } | 'unsupported' | 'failing';

function withNotebook(ids: string[]): void {
  nb = fakeNotebook(ids.map((id) => entry({ id })));
  nb.fake.on('entry_show', ({ id }) => structuredClone(nb.entries.get(id as string) ?? null));
  nb.fake.on('sync_conflicts', () => {
    if (native === 'unsupported') throw { kind: 'unsupported', message: 'sync is not here yet' };
    if (native === 'failing') throw { kind: 'storage', message: 'disk' };
    return native;
  });
  setTransport(nb.fake);
}

const row = (copyId: string, ms: number, over: Record<string, unknown> = {}) =>
  ({ copyId, original: 'O', losingDevice: 'D-OTHER', losingAtMs: ms, kind: 'text', ...over });

beforeEach(() => {
  localStorage.clear();
  resetConflictCopiesForTests();
  native = 'unsupported';
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('conflict copies', () => {
  it('a copy made by an own save reads "from another device" while both notes exist, and stops once either goes', async () => {
    withNotebook(['COPY', 'O']);
    localStorage.setItem(CONFLICT_MARKS_KEY, JSON.stringify([{ copyId: 'COPY', originalId: 'O', losingAt: '2026-03-04T09:30:00.000Z' }]));
    await refreshConflictCopies();
    const mark = conflictCopies.marks.COPY;
    expect(mark).toMatchObject({ kind: 'copy', originalId: 'O', fromThisDevice: false, at: Date.parse('2026-03-04T09:30:00.000Z') });
    expect(conflictLabel(mark, new Date(2026, 2, 4, 18))).toMatch(/^Conflict copy · from another device, /);
    expect(conflictCopies.notice).toEqual({ copyIds: ['COPY'] });
    nb.entries.delete('O');
    await refreshConflictCopies();
    expect(conflictCopies.marks).toEqual({});
  });

  it('OK on three copies never announces them again, after a relaunch too; the told list keeps the newest 500', async () => {
    withNotebook([]);
    localStorage.setItem(TOLD_KEY, JSON.stringify(Array.from({ length: 499 }, (_, i) => `OLD${i}`)));
    native = { deviceId: 'D-ME', rows: [row('A', 1), row('B', 3), row('C', 2), row('U', 4, { kind: 'unknown' })] };
    await refreshConflictCopies();
    expect(conflictCopies.notice).toEqual({ copyIds: ['B', 'C', 'A'] });
    dismissConflictNotice(conflictCopies.notice!);
    expect(conflictCopies.notice).toBeNull();
    const told = JSON.parse(localStorage.getItem(TOLD_KEY)!);
    expect(told).toHaveLength(500);
    expect(told.slice(-3)).toEqual(['B', 'C', 'A']);
    expect(told[0]).toBe('OLD2');
    resetConflictCopiesForTests();
    await refreshConflictCopies();
    expect(conflictCopies.notice).toBeNull();
    expect(conflictLabel(conflictCopies.marks.U)).toBe('Needs a look · update Quorvane to see why');
  });

  it('an unreadable told list shows no notice; a refused write still puts the card away for the window', async () => {
    withNotebook([]);
    native = { deviceId: null, rows: [row('A', 1)] };
    localStorage.setItem(TOLD_KEY, '{not json');
    await refreshConflictCopies();
    expect(conflictCopies.notice).toBeNull();
    localStorage.removeItem(TOLD_KEY);
    await refreshConflictCopies();
    const notice = conflictCopies.notice!;
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    dismissConflictNotice(notice);
    setItem.mockRestore();
    await refreshConflictCopies();
    expect(conflictCopies.notice).toBeNull();
  });

  it('a device id seen before moves to the end; a copy from one of them is "from this device"', async () => {
    withNotebook([]);
    localStorage.setItem(DEVICE_IDS_KEY, JSON.stringify(['D1', 'D-ME', 'D2']));
    native = { deviceId: 'D-ME', rows: [row('A', 1, { losingDevice: 'D1' })] };
    await refreshConflictCopies();
    expect(JSON.parse(localStorage.getItem(DEVICE_IDS_KEY)!)).toEqual(['D1', 'D2', 'D-ME']);
    expect(conflictCopies.marks.A.fromThisDevice).toBe(true);
    expect(conflictLabel(conflictCopies.marks.A)).toMatch(/from this device/);
  });

  it('a failed read keeps the captions as they were', async () => {
    withNotebook([]);
    native = { deviceId: null, rows: [row('A', 1)] };
    await refreshConflictCopies();
    native = 'failing';
    await refreshConflictCopies();
    expect(Object.keys(conflictCopies.marks)).toEqual(['A']);
  });

  it('Show opens the newest copy still there', async () => {
    withNotebook(['A']);
    native = { deviceId: null, rows: [row('A', 1), row('B', 2)] };
    await refreshConflictCopies();
    expect(await showConflictNotice(conflictCopies.notice!)).toBe('A');
    expect(conflictCopies.notice).toBeNull();
  });

  it('an open copy that keeps the reminder\'s date still says it has no reminder time, since only the other rings', async () => {
    const due = '2026-03-04T09:30:00.000Z';
    withNotebook([]);
    nb.entries.set('COPY', entry({ id: 'COPY', kind: 'reminder', dueDate: due, hasTime: true }));
    nb.entries.set('O', entry({ id: 'O', kind: 'reminder', dueDate: due, hasTime: true }));
    native = { deviceId: 'D-ME', rows: [row('COPY', 1)] };
    await refreshConflictCopies();
    const app = mount(ConflictCopySection, { target: document.body, props: { entry: nb.entries.get('COPY')!, onshow: () => {} } });
    await vi.waitFor(() => {
      flushSync();
      expect(document.body.textContent).toContain('This copy has no reminder time. Keep the other one to keep the reminder.');
    });
    await tick();
    unmount(app);
  });

  it('the lines say what the copy lacks only when the other version rings', () => {
    const mark = { kind: 'copy' as const, copyId: 'A', originalId: 'O', fromThisDevice: false, at: 0 };
    const cases: [boolean, boolean | null, number][] = [[false, false, 1], [false, null, 1], [true, true, 1], [false, true, 2]];
    for (const [mine, other, count] of cases) expect(conflictDetailLines(mark, mine, other)).toHaveLength(count);
    expect(rings(entry({ kind: 'reminder', dueDate: '2026-03-04T09:30:00.000Z' }))).toBe(true);
    expect(rings(entry({ kind: 'todo', done: true, dueDate: '2026-03-04T09:30:00.000Z' }))).toBe(false);
    expect(rings(entry({ kind: 'note', alarmEnabled: true, dueDate: '2026-03-04T09:30:00.000Z' }))).toBe(true);
    expect(rings(entry({ kind: 'note' }))).toBe(false);
    expect(noticeBody(3)).toMatch(/^3 notes were changed/);
  });
});
