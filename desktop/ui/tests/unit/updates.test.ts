// The updater as the page follows it, over the in-memory transport: the
// update line of each phase, the restart that only a failure interrupts, the
// switches, the release notes compiled in and the "checked" line. The
// in-memory transport stands in because a real host cannot be made to
// download, restart or fail on cue.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import type { UpdateStatus } from '../../src/lib/bridge/records';
import { releaseNotesOf } from '../../src/lib/releaseNotes';
import {
  checkedAt, checkForUpdates, installUpdate, loadUpdates, phaseLine, resetUpdatesForTests, setAutoCheck, takeUpdateStatus, updatedElsewhere,
  updates, type PagePhase,
} from '../../src/lib/stores/updates.svelte';
import { clearToastsForTests, toasts } from '../../src/lib/stores/toast.svelte';
import { checkedLine } from '../../src/lib/updateWords';

let fake: FakeTransport;
const status = (phase: UpdateStatus['phase'], over: Partial<UpdateStatus> = {}): UpdateStatus =>
  ({ version: '1.0.2', phase, lastChecked: null, autoCheck: true, popups: true, updatesItself: true, ...over });

beforeEach(() => {
  fake = createFakeTransport();
  setTransport(fake);
  resetUpdatesForTests();
  clearToastsForTests();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('a copy updated by whoever installed it', () => {
  it.each([
    ['an install that updates itself', status({ kind: 'idle' }), false],
    ['a build folder', status({ kind: 'idle' }, { updatesItself: false }), true],
    ['the answer to a check there', status({ kind: 'failed', reason: "this build doesn't update itself" }), true],
    ['another failure', status({ kind: 'failed', reason: 'no space left' }), false],
  ] as [string, UpdateStatus, boolean][])('%s', (_, answer, elsewhere) => {
    takeUpdateStatus(answer);
    expect(updatedElsewhere()).toBe(elsewhere);
  });
});

describe('the update line', () => {
  it.each([
    [{ kind: 'idle' }, ''],
    [{ kind: 'checking' }, 'Checking…'],
    [{ kind: 'upToDate' }, "You're on the latest version."],
    [{ kind: 'ready', version: '1.0.3', notes: null }, 'Version 1.0.3 is available.'],
    [{ kind: 'downloading', version: '1.0.3', received: 0, total: null }, 'Downloading 1.0.3…'],
    [{ kind: 'downloading', version: '1.0.3', received: 412, total: 1000 }, 'Downloading 1.0.3 — 41%'],
    [{ kind: 'installing', version: '1.0.3' }, 'Installing 1.0.3…'],
    [{ kind: 'restarting', version: '1.0.3' }, 'Restarting into 1.0.3…'],
    [{ kind: 'failed', reason: 'no space left' }, "Couldn't update: no space left"],
    [{ kind: 'failed', reason: { message: 'signature did not verify' } as unknown as string }, "Couldn't update: signature did not verify"],
  ] as [PagePhase, string][])('%j', (phase, line) => {
    expect(phaseLine(phase)).toBe(line);
  });
});

describe('the store', () => {
  it('while restarting, "ready" does not replace the line and "failed" does', async () => {
    fake.on('update_status', () => status({ kind: 'ready', version: '1.0.3', notes: 'Faster' }));
    fake.on('update_restart', () => new Promise(() => {}));
    await loadUpdates();
    void installUpdate();
    expect(updates.phase).toEqual({ kind: 'restarting', version: '1.0.3' });
    fake.emit('update:status', status({ kind: 'ready', version: '1.0.3', notes: null }));
    expect(phaseLine(updates.phase)).toBe('Restarting into 1.0.3…');
    fake.emit('update:status', status({ kind: 'failed', reason: 'install refused' }));
    expect(phaseLine(updates.phase)).toBe("Couldn't update: install refused");
  });

  it('a failed check is a failed phase with the failure\'s text, never "[object Object]"', async () => {
    for (const [thrown, reason] of [
      [{ kind: 'network', message: 'offline' }, 'offline'],
      [new Error('boom'), 'boom'],
      ['plain words', 'plain words'],
      [{ odd: 1 }, '{"odd":1}'],
    ] as const) {
      fake.fail('update_check', thrown);
      updates.phase = { kind: 'idle' };
      await checkForUpdates();
      expect(updates.phase).toEqual({ kind: 'failed', reason });
      expect(phaseLine(updates.phase)).not.toContain('[object Object]');
    }
  });

  it('the checked line speaks of a failed attempt asked for here; a later successful check takes over', async () => {
    vi.useFakeTimers({ now: Date.UTC(2026, 11, 30, 18, 0) });
    try {
      fake.on('update_check', () => status({ kind: 'failed', reason: 'the update host could not be reached' }));
      await checkForUpdates();
      expect(checkedAt()).toBe(Date.UTC(2026, 11, 30, 18, 0));
      const later = Date.UTC(2026, 11, 30, 18, 5);
      fake.on('update_check', () => status({ kind: 'upToDate' }, { lastChecked: later }));
      await checkForUpdates();
      expect(checkedAt()).toBe(later);
      // A copy that does not update itself records no attempt: it has none to make.
      resetUpdatesForTests();
      fake.on('update_check', () => status({ kind: 'failed', reason: "this build doesn't update itself" }, { updatesItself: false }));
      await checkForUpdates();
      expect(checkedAt()).toBe(null);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a check while busy sends nothing; a switch that did not take is read back', async () => {
    updates.phase = { kind: 'downloading', version: '1.0.3', received: 1, total: 2 };
    await checkForUpdates();
    expect(fake.calls).toEqual([]);
    fake.fail('update_set_prefs', { kind: 'storage', message: 'disk' });
    fake.on('update_status', () => status({ kind: 'idle' }, { autoCheck: true, popups: false }));
    await setAutoCheck(false);
    expect(fake.calls.map((c) => c.name)).toEqual(['update_set_prefs', 'update_status']);
    expect(updates.autoCheck).toBe(true);
    expect(updates.popups).toBe(false);
    expect(toasts.map((t) => t.message)).toContain("That setting couldn't be saved.");
  });
});

describe('the release notes and the checked line', () => {
  const TEXT = '## 1.0.3\n- New\n\n## 1.0.2 (spring)\n\n- Fixed a thing\n- Another\n\n## 1.0.1\n\n## 1.0.10\n- Later\n';
  it.each([
    ['1.0.2', '- Fixed a thing\n- Another'],
    ['1.0.3', '- New'],
    ['1.0.1', null],
    ['1.0', null],
    [null, null],
  ] as const)('notes of %s', (version, notes) => {
    expect(releaseNotesOf(version, TEXT)).toBe(notes);
  });

  it('the compiled notes hold a section for this build', () => {
    expect(releaseNotesOf('1.0.2')).not.toBeNull();
  });

  it('never, today, yesterday, then day and month', () => {
    const now = new Date(2026, 10, 5, 15, 0);
    expect(checkedLine(null, now)).toBe('Not checked yet');
    expect(checkedLine(new Date(2026, 10, 5, 9, 30).getTime(), now)).toMatch(/^Checked today at \S/);
    expect(checkedLine(new Date(2026, 10, 4, 9, 30).getTime(), now)).toMatch(/^Checked yesterday at /);
    expect(checkedLine(new Date(2026, 10, 3, 9, 30).getTime(), now)).toMatch(/^Checked 3 Nov at /);
  });
});
