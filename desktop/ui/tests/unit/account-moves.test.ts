// Account moves and the merge back over the in-memory transport: the runs,
// looks and stops of another account's notebook are scripted here, since the
// page alone cannot produce a backup that belongs to someone else or one the
// server lost changes of.
import { mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { FakeTransport } from '../../src/lib/bridge/fake';
import type { MoveAnswer, MoveLookAnswer } from '../../src/lib/bridge/moveRecords';
import type { SyncStatus } from '../../src/lib/bridge/syncRecords';
import { accountHooks } from '../../src/lib/stores/accountHooks';
import { accountMoves, resetAccountMovesForTests } from '../../src/lib/stores/accountMoves.svelte';
import { autoMergeBack, resetAutoMergeBackForTests } from '../../src/lib/stores/autoMergeBack.svelte';
import { devices } from '../../src/lib/stores/devices.svelte';
import { roomStop } from '../../src/lib/stores/roomStop.svelte';
import { sync } from '../../src/lib/stores/sync.svelte';
import { clearToastsForTests, toasts } from '../../src/lib/stores/toast.svelte';
import { inTurn } from '../../src/lib/stores/writes';
import { ui } from '../../src/lib/stores/ui.svelte';
import AccountMovePage from '../../src/lib/views/settings/AccountMovePage.svelte';
import PausedBackupCard from '../../src/lib/views/timeline/PausedBackupCard.svelte';
import { callsOf, deferred, named, q, settle } from './account-fixture';
import { deviceOf, freshPairing, rosterOf } from './pairing-fixture';
import { backupOf, syncStatusOf } from './sync-fixture';

let fake: FakeTransport;
let mounted: Record<string, unknown> | null = null;

const otherAccount = (more: Partial<SyncStatus> = {}): SyncStatus =>
  syncStatusOf({
    gate: 'otherAccount', countsAsThisAccount: false, enrolled: false,
    backup: backupOf({ state: 'otherAccount', notes: 3, maskedEmail: 'o•••@example.com', provider: 'google' }), ...more,
  });
const behind = (): SyncStatus => syncStatusOf({ gate: 'relayBehind', backup: backupOf({ relayBehind: true }) });

function lookOf(more: Partial<MoveLookAnswer> = {}): MoveLookAnswer {
  return { status: otherAccount(), inJoin: 0, look: 'hasBackup', sessionEpoch: 7, ...more };
}
function runOf(outcome: MoveAnswer['outcome'], more: Partial<MoveAnswer> = {}): MoveAnswer {
  return { status: syncStatusOf(), outcome, failure: null, newKeyset: false, driveStopped: false, recoveryCode: null, deviceLimit: null, ...more };
}

beforeEach(async () => {
  fake = freshPairing();
  resetAccountMovesForTests();
  resetAutoMergeBackForTests();
  clearToastsForTests();
  fake.on('sync_status', () => otherAccount());
  fake.on('sync_move_look', () => lookOf());
  fake.on('sync_move_closed', () => null);
  fake.on('sync_move_stop', () => null);
  fake.on('sync_merge_back_tapped', () => null);
  await sync.refresh();
});
afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

function showPage(page: typeof AccountMovePage | typeof PausedBackupCard = AccountMovePage): void {
  const target = document.createElement('div');
  document.body.appendChild(target);
  mounted = mount(page, { target });
}

describe('the account move', () => {
  it('a Merge whose join stash cannot be read fails with the merge\'s line instead of asking to confirm', async () => {
    fake.on('sync_move_look', () => lookOf({ inJoin: null }));
    await accountMoves.open();
    showPage();
    await accountMoves.choose('merge');
    await settle();
    expect([accountMoves.step, named('move-failure-line')]).toEqual([
      'failed', "Couldn't merge. Nothing on this device was changed. Try again.",
    ]);
  });

  it('the same sign-in told twice leaves the flow where the person has got to', async () => {
    const answers = [deferred<boolean>(), deferred<boolean>()];
    let asked = 0;
    fake.on('sync_move_signed_in', () => answers[asked++].promise);
    accountHooks.moveAfterSignIn();
    accountHooks.moveAfterSignIn();
    answers[0].resolve(true);
    await settle();
    await accountMoves.choose('merge');
    expect(accountMoves.step).toBe('confirmOne');
    answers[1].resolve(true);
    await settle();
    expect([asked, accountMoves.step, accountMoves.kind]).toEqual([2, 'confirmOne', 'merge']);
  });

  it('Bring in is not offered while a note here is not backed up, and the line says why', async () => {
    fake.on('sync_move_look', () => lookOf({ status: otherAccount({ backup: backupOf({ notes: 3, fullyBackedUp: false, unbackedChanges: 2, maskedEmail: 'o•••@example.com', provider: 'google' }) }) }));
    await accountMoves.open();
    showPage();
    await settle();
    expect(q('move-bring-in')).toBeNull();
    expect(named('move-bring-in-why')).toBe(
      "Bring in from cloud isn't available yet: some notes here haven't been backed up to o•••@example.com (Google).");
    expect(named('move-choose-body')).toContain('There are 3 notes on this device. They back up to o•••@example.com (Google)');
    fake.on('sync_move_look', () => lookOf());
    await accountMoves.open();
    await settle();
    expect(q('move-bring-in')).not.toBeNull();
  });

  it('a run waits for the queued writes, and a code it returns goes to the once-only panel', async () => {
    await accountMoves.open();
    await accountMoves.choose('merge');
    accountMoves.toFinal();
    const write = deferred<void>();
    const queued = inTurn(() => write.promise);
    fake.on('sync_move_run', () => runOf('done', { recoveryCode: 'QV1-MOVED' }));
    const running = accountMoves.run();
    await settle();
    expect(callsOf(fake, 'sync_move_run')).toHaveLength(0);
    write.resolve();
    await queued;
    await running;
    expect(callsOf(fake, 'sync_move_run')[0].args).toEqual({ kind: 'merge', epoch: 7 });
    expect([accountMoves.step, sync.recoveryCode]).toEqual(['done', 'QV1-MOVED']);
  });

  it('"deviceLimit" opens the make-room list, and a removal runs the move again under the same look', async () => {
    fake.on('sync_devices', () => rosterOf([deviceOf('me'), deviceOf('b')]));
    fake.on('sync_device_lock', () => null);
    fake.on('sync_forget_device', () => ({ removed: true, failure: null }));
    const runs = [runOf('deviceLimit', { deviceLimit: 2 }), runOf('done')];
    fake.on('sync_move_run', () => runs.shift());
    await accountMoves.open();
    await accountMoves.choose('merge');
    accountMoves.toFinal();
    await accountMoves.run();
    await settle();
    expect([accountMoves.step, devices.makeRoomOpen, roomStop.stop]).toEqual(['limit', true, { limit: 2, retry: 'move' }]);
    await devices.askAboutDevice(deviceOf('b'), 'remove');
    await devices.answerDeviceQuestion();
    await settle();
    expect(callsOf(fake, 'sync_move_run').map((c) => c.args)).toEqual([{ kind: 'merge', epoch: 7 }, { kind: 'merge', epoch: 7 }]);
    expect([accountMoves.step, devices.makeRoomOpen]).toEqual(['done', false]);
  });

  it('Cancel while working sends the stop once and disables itself', async () => {
    const run = deferred<unknown>();
    fake.on('sync_move_run', () => run.promise);
    await accountMoves.open();
    await accountMoves.choose('bringIn');
    accountMoves.toFinal();
    showPage();
    const running = accountMoves.run();
    await settle();
    expect(named('move-working-line')).toBe('Bringing in your notes…');
    q('move-stop')!.click();
    await settle();
    q('move-stop')!.click();
    expect([callsOf(fake, 'sync_move_stop').length, (q('move-stop') as HTMLButtonElement).disabled]).toEqual([1, true]);
    run.resolve(runOf('stopped'));
    await running;
    await settle();
    expect(named('move-failure-line')).toBe('Stopped. Nothing on this device was changed.');
  });

  it('an answer after a change of account says nothing', async () => {
    const run = deferred<unknown>();
    fake.on('sync_move_run', () => run.promise);
    await accountMoves.open();
    await accountMoves.choose('merge');
    const running = accountMoves.run();
    await settle();
    accountHooks.moveHandsChanged();
    run.resolve(runOf('done', { recoveryCode: 'QV1-NOT-YOURS' }));
    await running;
    expect([accountMoves.step, sync.recoveryCode]).toEqual(['working', null]);
  });

  it('without consent a choice hands over to the consent step, and its yes goes on', async () => {
    fake.on('sync_status', () => otherAccount({ consented: false }));
    fake.on('sync_move_look', () => lookOf({ status: otherAccount({ consented: false }) }));
    await sync.refresh();
    await accountMoves.open();
    await accountMoves.choose('merge');
    expect([accountMoves.step, sync.consentAsk?.door, accountMoves.ownsPage]).toEqual(['consent', 'move', false]);
    fake.on('sync_status', () => otherAccount());
    fake.on('sync_move_look', () => lookOf());
    await sync.refresh();
    await accountMoves.consentGiven();
    expect(accountMoves.step).toBe('confirmOne');
  });
});

describe('the merge back', () => {
  beforeEach(async () => {
    fake.on('sync_status', () => behind());
    fake.on('sync_move_look', () => lookOf({ status: behind() }));
    await sync.refresh();
  });

  it('an automatic try answered "notDue" tries again when next due in the same stay in front', async () => {
    const answers = [runOf('notDue', { status: behind() }), runOf('done', { status: syncStatusOf() })];
    fake.on('sync_merge_back_auto', () => answers.shift());
    await autoMergeBack.tryNow();
    expect(autoMergeBack.due).toBe(true);
    await autoMergeBack.tryNow();
    expect(callsOf(fake, 'sync_merge_back_auto')).toHaveLength(2);
    expect(toasts.map((x) => x.message)).toEqual(['Backed up again to a•••@example.com (Apple).']);
  });

  it('one try each time in front: a failure waits for the window to come back', async () => {
    fake.fail('sync_merge_back_auto', { kind: 'sync', message: 'offline' });
    await autoMergeBack.tryNow();
    await autoMergeBack.tryNow();
    expect(callsOf(fake, 'sync_merge_back_auto')).toHaveLength(1);
    autoMergeBack.lostFront();
    await autoMergeBack.tryNow();
    expect([callsOf(fake, 'sync_merge_back_auto').length, toasts.length]).toEqual([2, 0]);
  });

  it('never tries while a move flow, a pairing or a code on screen is up', async () => {
    fake.on('sync_merge_back_auto', () => runOf('done'));
    await accountMoves.mergeBack();
    expect(accountMoves.step).toBe('confirmOne');
    await autoMergeBack.tryNow();
    accountMoves.close();
    sync.showRecoveryCode('QV1-ON-SCREEN');
    await autoMergeBack.tryNow();
    expect(callsOf(fake, 'sync_merge_back_auto')).toHaveLength(0);
  });

  it('a merge back finished while consent was withdrawn shows nothing', async () => {
    fake.on('sync_merge_back_auto', () => runOf('done', { status: syncStatusOf({ consented: false }) }));
    await autoMergeBack.tryNow();
    expect([callsOf(fake, 'sync_merge_back_auto').length, toasts.length]).toEqual([1, 0]);
  });

  it('a person\'s merge back that is no longer behind closes; one that cannot check fails on the row', async () => {
    fake.on('sync_move_look', () => lookOf({ status: syncStatusOf(), look: 'hasBackup' }));
    await accountMoves.mergeBack();
    expect(accountMoves.step).toBe(null);
    fake.on('sync_move_look', () => lookOf({ status: behind(), look: 'offline' }));
    await accountMoves.mergeBack();
    expect([accountMoves.ownsPage, accountMoves.mergeBackFailure]).toEqual([
      false, "You're offline. Connect to the internet to back up these notes again.",
    ]);
  });

  it('the Timeline\'s paused card opens Sync and backs up again, waiting while that runs', async () => {
    fake.on('sync_status', () => behind());
    await sync.refresh();
    const look = deferred<MoveLookAnswer>();
    fake.on('sync_move_look', () => look.promise);
    showPage(PausedBackupCard);
    await settle();
    expect(named('paused-backup-card')).toContain('Backup paused');
    expect(q('paused-backup-working')).toBeNull();
    q('paused-backup-again')!.click();
    await settle();
    expect([ui.view, ui.settingsPage, accountMoves.kind]).toEqual(['settings', 'sync', 'mergeBack']);
    expect([(q('paused-backup-again') as HTMLButtonElement).disabled, named('paused-backup-working')]).toEqual([true, 'Backing up your notes…']);
    q('paused-backup-again')!.click();
    look.resolve(lookOf({ status: behind(), look: 'hasBackup' }));
    await settle();
    expect([callsOf(fake, 'sync_merge_back_tapped').length, accountMoves.step]).toEqual([1, 'confirmOne']);
  });
});
