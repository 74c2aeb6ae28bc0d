// The recovery code's pieces and the account notices over the in-memory
// transport: a code is minted only by a real turn-on, and the notices view
// (cards of other devices, another account's view) cannot be produced by a
// page alone, so those answers are scripted.
import { mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { FakeTransport } from '../../src/lib/bridge/fake';
import { recoveryCodeMatches } from '../../src/lib/recoveryCodeCheck';
import { auth } from '../../src/lib/stores/auth.svelte';
import { sync } from '../../src/lib/stores/sync.svelte';
import { dismissSyncNotice, refreshSyncNotices, syncNotices, testRecoveryCode } from '../../src/lib/stores/syncNotices.svelte';
import RecoveryCodeSteps from '../../src/lib/views/settings/RecoveryCodeSteps.svelte';
import SyncPage from '../../src/lib/views/settings/SyncPage.svelte';
import { DEFAULT_PLATFORM } from '../../src/lib/bridge/transport';
import { callsOf, deferred, freshAccount, q, settle, statusOf } from './account-fixture';
import { CODE, freshSync, noticesOf, syncStatusOf } from './sync-fixture';

let fake: FakeTransport;
let mounted: Record<string, unknown> | null = null;

beforeEach(async () => {
  freshAccount();
  fake = freshSync();
  fake.on('auth_status', () => statusOf('signedIn'));
  await auth.refresh();
});
afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

function draw<P extends Record<string, unknown>>(component: Parameters<typeof mount>[0], props: P): void {
  const target = document.createElement('div');
  document.body.appendChild(target);
  mounted = mount(component, { target, props });
}

function type(testid: string, value: string): void {
  const field = q(testid) as HTMLInputElement;
  field.value = value;
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

const press = (testid: string, init: KeyboardEventInit) => q(testid)!.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, ...init }));

describe('matching a pasted code', () => {
  it.each([
    ['the same code', CODE, true],
    ['lower case with spaces for dashes', CODE.toLowerCase().replace(/-/g, ' '), true],
    ['O where 0 was shown', CODE.replace('01', 'O1'), true],
    ['l where 1 was shown', CODE.replace('H01', 'H0l'), true],
    ['without the prefix', CODE.slice(4), false],
    ['one symbol off', CODE.replace('ABCDE', 'ABCDF'), false],
    ['the prefix alone', 'QV1-', false],
  ])('%s', (_, typed, matches) => {
    expect(recoveryCodeMatches(typed, CODE)).toBe(matches);
  });
});

describe('saving and checking a new code', () => {
  async function atPasteStep(): Promise<void> {
    fake.on('sync_recovery_code_saved', () => null);
    sync.showRecoveryCode(CODE);
    draw(RecoveryCodeSteps, { code: CODE });
    await settle();
    q('code-saved-it')!.click();
    await settle();
  }

  it('"Check code" waits for a code; Enter while an input method composes checks nothing', async () => {
    await atPasteStep();
    expect((q('code-check') as HTMLButtonElement).disabled).toBe(true);
    type('code-paste', 'QV1-NOPE');
    await settle();
    expect((q('code-check') as HTMLButtonElement).disabled).toBe(false);
    press('code-paste', { key: 'Enter', isComposing: true });
    await settle();
    expect(q('code-mismatch')).toBeNull();
    press('code-paste', { key: 'Enter' });
    await settle();
    expect(q('code-mismatch')?.textContent).toBe("That doesn't match. Go back and copy it again.");
  });

  it('a wrong paste says so until the field changes; the right one drops the code and tells the native side', async () => {
    await atPasteStep();
    type('code-paste', 'QV1-WRONG');
    await settle();
    q('code-check')!.click();
    await settle();
    expect(q('code-mismatch')).not.toBeNull();
    type('code-paste', CODE.toLowerCase());
    await settle();
    expect(q('code-mismatch')).toBeNull();
    q('code-check')!.click();
    await settle();
    expect([sync.recoveryCode, callsOf(fake, 'sync_recovery_code_saved').length]).toEqual([null, 1]);
  });

  it('a failed copy keeps the code on screen and says what to do instead', async () => {
    fake.fail('sync_copy_recovery_code', { kind: 'io', message: 'no clipboard' });
    draw(RecoveryCodeSteps, { code: CODE });
    await settle();
    q('code-copy')!.click();
    await settle();
    expect(q('code-problem')?.textContent).toBe("That couldn't be copied. Select the code and copy it, or save it to a file.");
    expect(q('recovery-code')?.textContent).toBe(CODE);
  });
});

describe('the account notices', () => {
  const joined = { key: 'j1', kind: 'joined' as const, label: 'Work laptop', atMs: null };

  it('a dismissed card stays hidden while its dismissal is out and comes back if the core still holds it', async () => {
    fake.on('sync_notices', () => noticesOf({ notices: [joined] }));
    await refreshSyncNotices();
    const dismissal = deferred<unknown>();
    fake.on('sync_dismiss_account_notice', () => dismissal.promise);
    const going = dismissSyncNotice('j1');
    await settle();
    expect(syncNotices.cards).toEqual([]);
    dismissal.resolve(null);
    await going;
    expect(syncNotices.cards.map((c) => c.key)).toEqual(['j1']);
    expect(callsOf(fake, 'sync_dismiss_account_notice')[0].args).toEqual({ key: 'j1', session: 4 });
  });

  it('a view read for another account shows no cards and no test row', async () => {
    fake.on('sync_notices', () => noticesOf({ userId: 'someone-else', notices: [joined] }));
    fake.on('sync_status', () => syncStatusOf());
    fake.on('settings_sync_status', () => ({ session: 1 }));
    draw(SyncPage, { platform: DEFAULT_PLATFORM });
    await settle();
    expect([syncNotices.cards, syncNotices.offers, q('code-test-row')]).toEqual([[], false, null]);
    expect(await testRecoveryCode(CODE)).toBe('failed');
    expect(callsOf(fake, 'sync_test_recovery_code')).toEqual([]);
    // The same view for the person signed in shows both.
    fake.on('sync_notices', () => noticesOf({ notices: [joined] }));
    await refreshSyncNotices();
    await settle();
    expect([syncNotices.cards.length, q('code-test-row') !== null]).toEqual([1, true]);
  });

  it('a code that works re-reads the notices and the status', async () => {
    fake.on('sync_notices', () => noticesOf({ reminderDue: true }));
    fake.on('sync_status', () => syncStatusOf());
    fake.on('sync_test_recovery_code', () => 'works');
    await refreshSyncNotices();
    expect(await testRecoveryCode(CODE)).toBe('works');
    expect([callsOf(fake, 'sync_notices').length, callsOf(fake, 'sync_status').length]).toEqual([2, 1]);
  });
});
