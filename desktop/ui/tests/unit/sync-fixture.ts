// Shared set-up of the sync page tests over the in-memory transport: the
// statuses and answers the native side would give, built by state, since
// most of them (another account's backup, a damaged notebook, a server
// that refuses) cannot be produced by a page alone.
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import type { BackupFacts, SyncEnableResult, SyncNotices, SyncStatus } from '../../src/lib/bridge/syncRecords';
import { resetAccountHooksForTests } from '../../src/lib/stores/accountHooks';
import { resetSyncForTests } from '../../src/lib/stores/sync.svelte';
import { resetSyncNoticesForTests } from '../../src/lib/stores/syncNotices.svelte';

export function backupOf(more: Partial<BackupFacts> = {}): BackupFacts {
  return {
    state: 'thisAccount', provider: 'apple', maskedEmail: 'a•••@example.com', lastBackedUpMs: null, notes: 2,
    unbackedChanges: 0, unbackedCategoryEdits: 0, fullyBackedUp: true, relayBehind: false, sharedBefore: false,
    everBackedUp: true, bound: true, ...more,
  };
}

/** A member of the account that backs up and is idle, unless `more` says otherwise. */
export function syncStatusOf(more: Partial<SyncStatus> = {}): SyncStatus {
  return {
    installed: true, enrolled: true, paused: false, consented: true, signedIn: true, gate: 'ready', damaged: null,
    unreadable: null, deviceId: '1a2b3c4d-0000-4000-8000-000000000000', outboxPending: 0, lastSyncedMs: null,
    health: 'ok', detail: null, deviceLimit: null, tooLargeLimit: null, needsConnect: false, keyUnreadable: false,
    countsAsThisAccount: true, devicePubkeyHex: 'abcdef0123456789abcdef0123456789', hardwareBacked: false,
    supported: true, firstBackupNotes: null, codeNotSaved: false, backup: backupOf(), ...more,
  };
}

/** Signed in on a fresh notebook: nothing was ever sent. */
export function freshSignedIn(more: Partial<SyncStatus> = {}): SyncStatus {
  return syncStatusOf({
    installed: false, enrolled: false, consented: false, health: 'idle', countsAsThisAccount: false,
    backup: backupOf({ state: 'neverBackedUp', everBackedUp: false, bound: false, lastBackedUpMs: null }),
    ...more,
  });
}

export function enableOf(outcome: SyncEnableResult['outcome'], more: Partial<SyncEnableResult> = {}): SyncEnableResult {
  return {
    status: syncStatusOf(), outcome, recoveryCode: null, detail: null, failure: null, changed: false, deviceLimit: null, ...more,
  };
}

export function noticesOf(more: Partial<SyncNotices> = {}): SyncNotices {
  return {
    session: 4, userId: 'user-1', offers: true, notices: [], reminderDue: false, reminderOff: false, storageFull: false, ...more,
  };
}

export function freshSync(): FakeTransport {
  const fake = createFakeTransport();
  setTransport(fake);
  localStorage.clear();
  resetAccountHooksForTests();
  resetSyncForTests();
  resetSyncNoticesForTests();
  return fake;
}

export const CODE = 'QV1-ABCDE-FGH01-JKMNP-QRSTV-WXYZ2-3C';
