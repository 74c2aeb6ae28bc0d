// The sync store over the in-memory transport: answers that land out of
// order, refused actions and the account look cannot be ordered on demand
// against the real native side, so each answer is scripted and released by
// hand.
import { beforeEach, describe, expect, it } from 'vitest';
import type { FakeTransport } from '../../src/lib/bridge/fake';
import { accountHooks } from '../../src/lib/stores/accountHooks';
import { CONFLICT_MARKS_KEY, conflictMarks } from '../../src/lib/stores/merging';
import { sync } from '../../src/lib/stores/sync.svelte';
import { callsOf, deferred, settle } from './account-fixture';
import { enableOf, freshSignedIn, freshSync, syncStatusOf } from './sync-fixture';

let fake: FakeTransport;
beforeEach(() => {
  fake = freshSync();
});

describe('the sync store', () => {
  it('a status read started before a turn-on and answered after it is dropped', async () => {
    const read = deferred<unknown>();
    const turnOn = deferred<unknown>();
    let reads = 0;
    fake.on('sync_status', () => (reads++ === 0 ? read.promise : syncStatusOf({ outboxPending: 5 })));
    fake.on('sync_set_enabled', () => turnOn.promise);
    const reading = sync.refresh();
    const turning = sync.setEnabled(true);
    turnOn.resolve(enableOf('first', { status: syncStatusOf({ outboxPending: 5 }) }));
    await turning;
    read.resolve(freshSignedIn());
    await reading;
    expect([sync.status?.installed, sync.status?.outboxPending, reads]).toEqual([true, 5, 2]);
  });

  it('a read is skipped while a turn-on runs', async () => {
    const turnOn = deferred<unknown>();
    fake.on('sync_set_enabled', () => turnOn.promise);
    fake.on('sync_status', () => freshSignedIn());
    const turning = sync.setEnabled(true);
    await sync.refresh();
    expect(callsOf(fake, 'sync_status')).toHaveLength(0);
    turnOn.resolve(enableOf('first'));
    await turning;
    expect(callsOf(fake, 'sync_status')).toHaveLength(1);
  });

  it('"needsJoin" with nothing changed shows the join row and no other line', async () => {
    fake.on('sync_status', () => freshSignedIn());
    fake.on('sync_set_enabled', () => enableOf('needsJoin', { status: freshSignedIn(), changed: false }));
    expect(await sync.setEnabled(true)).toBe('needsJoin');
    expect([sync.accountHasBackup, sync.notice, sync.foundAccountBackup, accountHooks.backupFoundThisLaunch()]).toEqual([true, null, true, true]);
  });

  it('a turn-on answered after the hands changed says nothing and is read again', async () => {
    const turnOn = deferred<unknown>();
    fake.on('sync_set_enabled', () => turnOn.promise);
    fake.on('sync_status', () => freshSignedIn());
    const turning = sync.setEnabled(true);
    accountHooks.syncHandsChanged();
    turnOn.resolve(enableOf('first', { recoveryCode: 'QV1-OLD', status: syncStatusOf() }));
    await turning;
    await settle();
    expect([sync.recoveryCode, sync.notice, sync.status?.installed, sync.turningOn]).toEqual([null, null, false, false]);
    // The next person's turn-on ends as any does, and reads go on after it.
    fake.on('sync_set_enabled', () => enableOf('first'));
    fake.on('sync_status', () => syncStatusOf({ outboxPending: 2 }));
    await sync.setEnabled(true);
    expect([sync.turningOn, sync.status?.outboxPending]).toEqual([false, 2]);
  });

  it('an "offline" look after a definite "hasBackup" for the same account keeps the join row; another account\'s does not', async () => {
    const looks = [
      { word: 'hasBackup', account: 'acct-1' },
      { word: 'offline', account: 'acct-1' },
      { word: 'offline', account: 'acct-2' },
    ];
    fake.on('sync_account_look', () => looks.shift());
    await sync.lookAtAccountBackup();
    expect(sync.accountHasBackup).toBe(true);
    await sync.lookAtAccountBackup();
    expect([sync.accountHasBackup, sync.lookingAtAccount]).toEqual([true, false]);
    await sync.lookAtAccountBackup();
    expect(sync.accountHasBackup).toBe(false);
  });

  it('only the newest account look lands', async () => {
    const older = deferred<unknown>();
    const newer = deferred<unknown>();
    const answers = [older, newer];
    fake.on('sync_account_look', () => answers.shift()!.promise);
    const first = sync.lookAtAccountBackup();
    const second = sync.lookAtAccountBackup();
    newer.resolve({ word: 'nothingBackedUp', account: 'acct-1' });
    await second;
    older.resolve({ word: 'hasBackup', account: 'acct-1' });
    await first;
    expect(sync.accountHasBackup).toBe(false);
  });

  it.each([
    ['busy', { kind: 'busy', message: 'the notebook is being emptied' }, "Sync isn't available right now — try again later."],
    ['offline', { kind: 'offline', message: 'dns' }, "Couldn't reach the server. Check your connection and try again."],
    ['another kind', { kind: 'sync', message: 'the engine refused' }, 'the engine refused'],
  ])('a %s rejection of an action is its sentence', async (_, failure, line) => {
    fake.fail('sync_now', failure);
    fake.on('sync_status', () => syncStatusOf());
    await sync.syncNow();
    expect([sync.notice, sync.busy, sync.syncing]).toEqual([line, false, false]);
  });

  it('"Sync now" that could not reach the server says so until a cycle lands', async () => {
    fake.on('sync_now', () => ({ status: syncStatusOf({ health: 'offline' }), failure: 'offline' }));
    await sync.syncNow();
    expect(sync.cantReach).toBe(true);
    fake.on('sync_status', () => syncStatusOf({ health: 'ok' }));
    await sync.refresh();
    expect(sync.cantReach).toBe(false);
  });

  it('withdrawing while a pairing request is open cancels it without waiting (the cancel is never answered)', async () => {
    fake.on('pair_cancel', () => new Promise(() => {}));
    fake.on('sync_set_consent', () => syncStatusOf({ consented: false, paused: true }));
    fake.on('sync_status', () => syncStatusOf({ consented: false, paused: true }));
    sync.pairingOpened(7);
    expect(await sync.withdrawConsent()).toBe(true);
    expect(callsOf(fake, 'pair_cancel').map((c) => c.args)).toEqual([{ attempt: 7 }]);
    expect(callsOf(fake, 'sync_set_consent').map((c) => c.args)).toEqual([{ granted: false }]);
    expect([sync.pairingAttempt, sync.consented]).toEqual([null, false]);
  });

  it('a yes to consent sends the settings-sync session it was drawn for', async () => {
    fake.on('settings_sync_status', () => ({ session: 12 }));
    fake.on('sync_set_consent', () => syncStatusOf());
    expect(await sync.setConsent(true)).toBe(true);
    expect(callsOf(fake, 'sync_set_consent')[0].args).toEqual({ granted: true, session: 12 });
  });

  it('a recovery code answered "needsConsent" asks for the agreement through the recovery door', async () => {
    fake.on('sync_recover', () => enableOf('needsConsent', { status: freshSignedIn() }));
    expect(await sync.recover('QV1-X')).toBe('needsConsent');
    expect([sync.notice, sync.consentAsk]).toEqual(['Agree to what sync sends before using your code.', { door: 'recover', explainer: false }]);
  });

  it('a change of hands forgets the code on screen and the status, and reads again', async () => {
    fake.on('sync_set_enabled', () => enableOf('first', { recoveryCode: 'QV1-SHOWN' }));
    fake.on('sync_status', () => syncStatusOf());
    await sync.setEnabled(true);
    expect(sync.recoveryCode).toBe('QV1-SHOWN');
    fake.on('sync_status', () => freshSignedIn());
    accountHooks.syncHandsChanged();
    expect([sync.recoveryCode, sync.status]).toEqual([null, null]);
    await settle();
    expect(sync.status?.installed).toBe(false);
  });

  it('an emptied notebook clears the conflict-copy marks', () => {
    localStorage.setItem(CONFLICT_MARKS_KEY, JSON.stringify([{ copyId: 'c', originalId: 'o', losingAt: '2026-01-01T00:00:00.000Z' }]));
    expect(conflictMarks()).toHaveLength(1);
    accountHooks.clearConflictMarks();
    expect(conflictMarks()).toEqual([]);
  });
});
