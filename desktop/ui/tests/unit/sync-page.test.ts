// Settings ▸ Sync in happy-dom over the in-memory transport. A damaged
// notebook, a start over and a refused forget are answers of commands this
// build does not all have yet, and a page alone cannot make them, so they
// are scripted here; the signed-in paths run against the real executable in
// the browser tests.
import { mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { FakeTransport } from '../../src/lib/bridge/fake';
import type { DamagedFacts, SyncStatus } from '../../src/lib/bridge/syncRecords';
import { DEFAULT_PLATFORM } from '../../src/lib/bridge/transport';
import { auth } from '../../src/lib/stores/auth.svelte';
import { sync } from '../../src/lib/stores/sync.svelte';
import { resetSyncedForTests } from '../../src/lib/stores/syncedSettings.svelte';
import type { SettingsSyncStatus } from '../../src/lib/bridge/records';
import { openSyncAt, syncRoute } from '../../src/lib/stores/syncRoute.svelte';
import SyncPage from '../../src/lib/views/settings/SyncPage.svelte';
import { all, callsOf, freshAccount, named, q, settle, statusOf } from './account-fixture';
import { deviceOf, rosterOf } from './pairing-fixture';
import { enableOf, freshSignedIn, freshSync, noticesOf, syncStatusOf } from './sync-fixture';

let fake: FakeTransport;
let mounted: Record<string, unknown> | null = null;
let status: SyncStatus;

beforeEach(async () => {
  freshAccount();
  fake = freshSync();
  fake.on('auth_status', () => statusOf('signedIn'));
  fake.on('sync_notices', () => noticesOf());
  fake.on('sync_nudge', () => null);
  fake.on('sync_status', () => status);
  fake.on('sync_account_look', () => ({ word: 'nothingBackedUp', account: 'user-1' }));
  fake.on('settings_sync_status', () => ({ session: 1 }));
  await auth.refresh();
});
afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

async function open(first: SyncStatus): Promise<void> {
  status = first;
  const target = document.createElement('div');
  document.body.appendChild(target);
  mounted = mount(SyncPage, { target, props: { platform: DEFAULT_PLATFORM } });
  await settle();
}

const click = async (testid: string) => {
  q(testid)!.click();
  await settle();
};

const damagedOf = (more: Partial<DamagedFacts>): SyncStatus =>
  syncStatusOf({
    gate: 'damaged', installed: false, enrolled: false,
    damaged: {
      canStartOver: true, sameAccount: false, accountKnown: true, canRemove: true, canForget: false, sessionEpoch: 9,
      provider: 'google', maskedEmail: 'a•••@example.com', lastBackedUpMs: null, ...more,
    },
  });

describe('the Sync page', () => {
  it('a turn-on answered "needsJoin" with nothing changed shows the join row and no other line', async () => {
    await open(freshSignedIn({ consented: true }));
    fake.on('sync_set_enabled', () => enableOf('needsJoin', { status: freshSignedIn({ consented: true }) }));
    (document.querySelector('[role="switch"]') as HTMLElement).click();
    await settle();
    expect(named('join-row')).toContain("This device isn't part of your sync account yet");
    expect([q('sync-notice'), q('sync-switch-panel'), q('ways-in')]).toEqual([null, null, null]);
  });

  it('a turn-on with the recovery code reads the device list shown again', async () => {
    fake.on('sync_devices', () => rosterOf([deviceOf('me')]));
    await open(syncStatusOf({ needsConnect: true }));
    expect(callsOf(fake, 'sync_devices')).toHaveLength(1);
    await click('ways-in-code');
    const field = q('code-entry-field') as HTMLInputElement;
    field.value = 'QV1-AAAAA-BBBBB-CCCCC-DDDDD-EEEEE-FC';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    status = syncStatusOf();
    fake.on('sync_devices', () => rosterOf([deviceOf('me'), deviceOf('b')]));
    fake.on('sync_recover', () => enableOf('rejoined'));
    await click('code-entry-continue');
    expect([callsOf(fake, 'sync_devices').length, all('device-row').length]).toEqual([2, 2]);
  });

  it('the switch opens the consent step through the explainer; "Not now" changes nothing, agreeing turns on', async () => {
    await open(freshSignedIn({ firstBackupNotes: 3 }));
    (document.querySelector('[role="switch"]') as HTMLElement).click();
    await settle();
    expect(q('sync-explainer')?.textContent).toContain('Notes are locked on this computer before they leave.');
    expect(q('step-dots')?.getAttribute('aria-label')).toBe('Step 1 of 4');
    await click('explainer-continue');
    expect(q('step-dots')?.getAttribute('aria-label')).toBe('Step 2 of 4');
    expect(named('consent-summary')).toContain('“Include settings” on, your settings, to Quorvane\'s server');
    expect(named('consent-summary')).toContain('encrypted on this computer before it is sent');
    expect(named('consent-first-backup')).toBe('All 3 notes on this computer will be backed up to this account.');
    await click('consent-not-now');
    expect([q('sync-consent'), callsOf(fake, 'sync_set_consent').length, callsOf(fake, 'sync_set_enabled').length]).toEqual([null, 0, 0]);
    (document.querySelector('[role="switch"]') as HTMLElement).click();
    await settle();
    await click('explainer-continue');
    fake.on('sync_set_consent', () => freshSignedIn({ consented: true }));
    fake.on('sync_set_enabled', () => enableOf('first', { recoveryCode: 'QV1-AAAAA-BBBBB-CCCCC-DDDDD-EEEEE-FC' }));
    status = syncStatusOf({ codeNotSaved: true });
    await click('consent-agree');
    expect(callsOf(fake, 'sync_set_consent')[0].args).toEqual({ granted: true, session: 1 });
    expect(callsOf(fake, 'sync_set_enabled')[0].args).toEqual({ enabled: true });
    expect([named('recovery-code'), q('step-dots')?.getAttribute('aria-label'), q('code-not-saved')]).toEqual([
      'QV1-AAAAA-BBBBB-CCCCC-DDDDD-EEEEE-FC', 'Step 3 of 4', null,
    ]);
  });

  it('the signed-in account\'s damaged notebook asks one confirm; an unreadable account\'s asks two, naming no account', async () => {
    await open(damagedOf({ sameAccount: true }));
    expect(q('sync-switch-panel')).toBeNull();
    await click('damaged-keep');
    expect(named('damaged-keep-confirm')).toContain('Your notes stay on this device and back up to this account again.');
    fake.on('sync_start_backup_over', () => ({ status: syncStatusOf(), outcome: 'done' }));
    await click('damaged-keep-next');
    expect(callsOf(fake, 'sync_start_backup_over')).toHaveLength(1);
    unmount(mounted!);
    document.body.innerHTML = '';

    await open(damagedOf({ accountKnown: false, provider: null, maskedEmail: null }));
    await click('damaged-keep');
    const seen = [named('damaged-keep-confirm')];
    await click('damaged-keep-next');
    seen.push(named('damaged-keep-confirm'));
    expect(callsOf(fake, 'sync_start_backup_over')).toHaveLength(1);
    expect(seen[0]).toContain('an account this device can no longer read');
    expect(seen[1]).toContain('This device will stop backing up to the account it used before.');
    expect(seen.join(' ')).not.toContain('@');
    fake.on('sync_start_backup_over', () => ({ status: damagedOf({}), outcome: 'failed' }));
    await click('damaged-keep-next');
    expect(named('damaged-line')).toBe("Couldn't back up these notes again. Nothing on this device was changed. Try again.");
  });

  it('a start over whose ask answers "startNow" runs without a warning', async () => {
    await open(syncStatusOf({ gate: 'needsStartOver', installed: false }));
    fake.on('sync_start_over_ask', () => ({ outcome: 'startNow', failure: null, waiting: { categories: 0, inJoin: 0 }, sessionEpoch: 5 }));
    fake.on('sync_start_over_confirmed', () => ({ status: syncStatusOf({ gate: 'ready', installed: false, enrolled: false, consented: true }), outcome: 'startedOver', failure: null, ask: null }));
    fake.on('sync_set_enabled', () => enableOf('first'));
    await click('start-over-run');
    expect(q('start-over-warning')).toBeNull();
    expect(callsOf(fake, 'sync_start_over_confirmed')[0].args).toEqual({ epoch: 5, confirmed: { categories: 0, inJoin: 0 } });
    expect(callsOf(fake, 'sync_set_enabled')[0].args).toEqual({ enabled: true });
  });

  it('a confirmed start over answered "ask" shows the new warning and changes nothing', async () => {
    await open(syncStatusOf({ gate: 'needsStartOver', installed: false }));
    fake.on('sync_start_over_ask', () => ({ outcome: 'confirm', failure: null, waiting: { categories: 1, inJoin: 0 }, sessionEpoch: 5 }));
    await click('start-over-run');
    expect(named('start-over-warning-line')).toBe('1 category here has changes that never reached the backup. Turning backup on again drops them.');
    fake.on('sync_start_over_confirmed', () => ({
      status, outcome: 'ask', failure: null,
      ask: { outcome: 'confirm', failure: null, waiting: { categories: 1, inJoin: 2 }, sessionEpoch: 5 },
    }));
    fake.on('sync_set_enabled', () => enableOf('first'));
    await click('start-over-confirm');
    expect(named('start-over-warning-line')).toBe(
      '1 category here has changes that never reached the backup. Turning backup on again drops them. 2 changes here never reached the backup. Turning backup on again drops them.',
    );
    expect([sync.gate, callsOf(fake, 'sync_set_enabled').length]).toEqual(['needsStartOver', 0]);
  });

  it.each([
    ['the ask failing', { fail: true }, null, "Couldn't turn backup on. Nothing on this device was changed. Try again."],
    ['the relay out of reach', { outcome: 'failed', failure: 'offline' }, null, "You're offline. Connect to the internet to turn backup on."],
    ['a run that failed', { outcome: 'startNow', failure: null }, { outcome: 'failed', failure: 'serverFailed' },
      "Couldn't turn backup on. Nothing on this device was changed. Try again."],
  ])('a start over stopped by %s says the turn-on failure line and no raw notice', async (_, ask, run, line) => {
    await open(syncStatusOf({ gate: 'needsStartOver', installed: false }));
    if ('fail' in ask) fake.fail('sync_start_over_ask', { kind: 'io', message: 'disk I/O error' });
    else fake.on('sync_start_over_ask', () => ({ ...ask, waiting: { categories: 0, inJoin: 0 }, sessionEpoch: 5 }));
    if (run) fake.on('sync_start_over_confirmed', () => ({ status, ask: null, ...run }));
    await click('start-over-run');
    expect([named('start-over-line'), q('sync-notice')]).toEqual([line, null]);
  });

  it('a forget answered "refused" says nothing, and the status read after it shows the current state', async () => {
    await open(damagedOf({ canForget: true }));
    fake.on('sync_damaged_forget', () => 'refused');
    await click('damaged-forget');
    expect(named('damaged-forget-confirm')).toContain('Was a•••@example.com (Google) deleted?');
    status = syncStatusOf();
    await click('damaged-forget-confirm-button');
    expect(callsOf(fake, 'sync_damaged_forget')[0].args).toEqual({ sessionEpoch: 9 });
    expect([q('damaged-line'), q('sync-notice'), q('sync-damaged'), named('sync-status-line')]).toEqual([
      null, null, null, 'Backs up to a•••@example.com (Apple).',
    ]);
  });

  it('the reminder card\'s Test opens the code test once the page has read what it shows', async () => {
    openSyncAt('testCode');
    await open(syncStatusOf());
    expect(q('code-test-field')).not.toBeNull();
    expect(syncRoute.route).toBeNull();
  });

  it('the window coming to the front reads the status, nudges the drive, and asks for an unreadable key again', async () => {
    await open(syncStatusOf({ keyUnreadable: true }));
    fake.on('sync_read_keys_again', () => syncStatusOf());
    const reads = callsOf(fake, 'sync_status').length;
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(callsOf(fake, 'sync_status').length).toBe(reads + 1);
    expect(callsOf(fake, 'sync_nudge')).toHaveLength(1);
    expect(callsOf(fake, 'sync_read_keys_again').map((c) => c.args)).toEqual([{ atOnce: false }]);
  });

  it('"This device" shows the key fingerprint in groups and the short sync id, with the keychain line', async () => {
    await open(syncStatusOf());
    expect([named('device-fingerprint'), named('device-sync-id')]).toEqual(['ABCD EF01 2345 6789', '1A2B3C4D']);
    expect(all('panel-footer').map((f) => f.textContent?.trim())).toContain(
      "This device's key is held in the system keychain (software-secured on this platform).",
    );
  });

  it.each([
    ['a failed owner check', { kind: 'lock', message: 'failed' }, "Quorvane couldn't confirm it was you.", 0],
    ['a cancelled prompt', { kind: 'lock', message: 'cancelled' }, null, 0],
    ['another account\'s backup', { kind: 'pairing', message: 'notThisAccountsBackup' },
      "These notes back up to a•••@example.com (Apple), so this can't be done here.", 1],
    ['anything else', { kind: 'io', message: 'relay refused' }, "Couldn't finish making your new code. Click again — it will show the new code.", 1],
  ])('"Make a new recovery code" refused by %s says its line in that panel', async (_, failure, line, reads) => {
    await open(syncStatusOf({ codeNotSaved: true }));
    fake.fail('sync_regenerate_recovery', failure);
    const before = callsOf(fake, 'sync_status').length;
    await click('code-make-new');
    expect(callsOf(fake, 'sync_regenerate_recovery')[0].args).toEqual({ reason: "confirm it's you before making a new recovery code" });
    expect([named('code-not-saved-line'), callsOf(fake, 'sync_status').length - before]).toEqual([line, reads]);
    expect(q('code-replace-line')).toBeNull();
  });

  it.each([
    ['could not ask', 'unavailable', "This device couldn't be asked to confirm it was you.", ['code-lock-ok']],
    ['has no lock', 'noLock', "Quorvane asks for this device's lock every time, before it makes a recovery code — and this device has no lock set. Add one in the device's settings, then come back.", ['code-lock-ok']],
    ['failed', 'failed', "Quorvane couldn't confirm it was you.", ['code-lock-cancel', 'code-lock-retry']],
  ])('an owner check that %s answers with its own buttons in place of the one that asked', async (_, word, line, buttons) => {
    await open(syncStatusOf());
    fake.fail('sync_regenerate_recovery', { kind: 'lock', message: word });
    await click('code-replace');
    await click('code-replace-confirm');
    const panel = q('sync-code-panel')!;
    const shown = [...panel.querySelectorAll('button')].map((b) => b.getAttribute('data-testid'));
    expect([named('code-replace-line'), shown]).toEqual([line, buttons]);
    await click(buttons[0]);
    expect([q('code-replace-line'), q('code-replace') !== null]).toEqual([null, true]);
    expect(callsOf(fake, 'sync_regenerate_recovery')).toHaveLength(1);
  });

  it('a replaced code is shown by the save-and-check steps, and the code-not-saved panel waits behind it', async () => {
    await open(syncStatusOf({ codeNotSaved: true }));
    fake.on('sync_regenerate_recovery', () => 'QV1-NEWCO-DE000-00000-00000-00000-0C');
    await click('code-replace');
    expect(named('code-replace-ask')).toContain("You'll confirm with this device's lock.");
    await click('code-replace-confirm');
    expect([named('recovery-code'), q('code-not-saved'), q('code-replace-ask')]).toEqual(['QV1-NEWCO-DE000-00000-00000-00000-0C', null, null]);
  });

  it('withdrawing asks first, then pauses this device and reads the status again', async () => {
    await open(syncStatusOf());
    fake.on('sync_set_consent', () => syncStatusOf({ consented: false, paused: true }));
    await click('consent-withdraw');
    expect(named('consent-withdraw-ask')).toContain('Withdraw sync consent?');
    status = syncStatusOf({ consented: false, paused: true });
    await click('consent-withdraw-confirm');
    expect(callsOf(fake, 'sync_set_consent')[0].args).toEqual({ granted: false });
    expect([named('sync-status-line'), q('sync-agreement')]).toEqual(['Sync is off on this device', null]);
  });
});

describe('settings sync on the Sync page', () => {
  let settingsStatus: SettingsSyncStatus;
  const settingsOf = (more: Partial<SettingsSyncStatus> = {}): SettingsSyncStatus => ({
    seq: 1, session: 7, supported: true, include: true, acknowledged: true, noticeDue: false, active: true, driving: true,
    enrolled: true, prompt: null, undoable: null, undoId: 0, collisions: [], replaced: [], ...more,
  });
  const includeSwitch = (place: string) => q(`include-settings-${place}`)?.querySelector('[role="switch"]') as HTMLButtonElement | null;

  beforeEach(() => {
    resetSyncedForTests();
    settingsStatus = settingsOf();
    fake.on('settings_sync_status', () => settingsStatus);
  });

  it.each([
    ['a member that agreed', syncStatusOf(), {}, 'true', false],
    ['a member whose settings were never acknowledged', syncStatusOf(), { acknowledged: false }, 'false', false],
    ['a device that is not a member', freshSignedIn(), {}, 'true', true],
    ['a member with a row the engine refused', syncStatusOf({ unreadable: 'note' }), {}, 'true', true],
  ])('"Include settings" under the switch for %s', async (_, first, more, checked, disabled) => {
    settingsStatus = settingsOf(more);
    await open(first);
    const toggle = includeSwitch('switch');
    expect([toggle?.getAttribute('aria-checked'), toggle?.disabled]).toEqual([checked, disabled]);
    expect(named('include-settings-switch')).toContain('Theme, note font, sort order, Browse view, voice auto-save, reminder and to-do keywords');
  });

  it('turning "Include settings" off sends the shown session; the switch waits while the answer is out', async () => {
    await open(syncStatusOf());
    let answer: (v: SettingsSyncStatus) => void = () => {};
    fake.on('settings_set_include', () => new Promise<SettingsSyncStatus>((r) => (answer = r)));
    includeSwitch('switch')!.click();
    await settle();
    expect(callsOf(fake, 'settings_set_include').map((c) => c.args)).toEqual([{ on: false, session: 7 }]);
    expect(includeSwitch('switch')?.disabled).toBe(true);
    answer(settingsOf({ seq: 2, include: false }));
    await settle();
    expect([includeSwitch('switch')?.getAttribute('aria-checked'), includeSwitch('switch')?.disabled]).toEqual(['false', false]);
  });

  it('while the notice is due the notice shows and the switch row does not', async () => {
    settingsStatus = settingsOf({ noticeDue: true, acknowledged: false });
    await open(syncStatusOf());
    expect(named('settings-sync-notice')).toContain('Settings now sync too');
    expect(q('include-settings-switch')).toBeNull();
  });

  it('the consent step shows the native choice and changes it before anything is sent', async () => {
    settingsStatus = settingsOf({ acknowledged: false, enrolled: false, active: false, driving: false });
    await open(freshSignedIn());
    (document.querySelector('[data-testid="sync-switch-panel"] [role="switch"]') as HTMLElement).click();
    await settle();
    expect([q('include-settings-consent'), q('include-settings-switch')]).toEqual([null, null]);
    await click('explainer-continue');
    expect(includeSwitch('consent')?.getAttribute('aria-checked')).toBe('true');
    fake.on('settings_set_include', () => (settingsStatus = settingsOf({ seq: 2, include: false, acknowledged: false })));
    includeSwitch('consent')!.click();
    await settle();
    expect(includeSwitch('consent')?.getAttribute('aria-checked')).toBe('false');
    expect([callsOf(fake, 'sync_set_consent').length, callsOf(fake, 'sync_set_enabled').length]).toEqual([0, 0]);
    fake.on('sync_set_consent', () => freshSignedIn({ consented: true }));
    fake.on('sync_set_enabled', () => enableOf('first'));
    await click('consent-agree');
    expect(callsOf(fake, 'sync_set_consent')[0].args).toEqual({ granted: true, session: 7 });
  });

  it('the question lists its settings and waits while settings are not travelling; the Undo has a Dismiss; replaced lines show', async () => {
    settingsStatus = settingsOf({
      active: false, undoId: 3, replaced: ['theme', 'noteFont', 'todoShortcut'],
      prompt: [{ key: 'theme', local: 'dark', remote: 'light' }, { key: 'noteFont', local: 'serif', remote: 'mono' }],
    });
    await open(syncStatusOf());
    expect(named('settings-sync-concerned')).toBe('Theme, Note font');
    const answers = [...q('settings-sync-question')!.querySelectorAll('button')].map((b) => (b as HTMLButtonElement).disabled);
    expect(answers).toEqual([true, true]);
    expect(named('settings-sync-question')).toContain("Settings aren't syncing on this device right now, so there is nothing to choose.");
    expect(all('settings-sync-line').map((l) => l.querySelector('span')?.textContent)).toEqual(['Theme and note font were changed on another device']);
    expect(named('sync-settings-undo')).toContain("Now using your other devices' settings.");
    fake.on('settings_dismiss_undo', () => (settingsStatus = settingsOf({ seq: 2, undoId: 0 })));
    await click('sync-settings-undo-dismiss');
    expect(callsOf(fake, 'settings_dismiss_undo').map((c) => c.args)).toEqual([{ session: 7 }]);
    expect([q('sync-settings-undo'), callsOf(fake, 'settings_undo').length]).toEqual([null, 0]);
  });
});
