// Settings ▸ Privacy's actions over the in-memory transport: Delete all data
// in its order (sync paused first when it runs here), a failure that removes
// nothing, the typed word, the usage switch and the file lines. The
// in-memory transport stands in so a case can have sync enrolled or a wipe
// fail, which the signed-out test host cannot.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import { DEFAULT_PLATFORM } from '../../src/lib/bridge/transport';
import { resetDataForTests } from '../../src/lib/stores/data.svelte';
import {
  deleteAllData, exportNotes, importNotes, privacy, resetPrivacyForTests, setShare, syncRowLine, wipeArmed,
} from '../../src/lib/stores/privacy.svelte';
import { prefs, resetSettingsForTests } from '../../src/lib/stores/settings.svelte';
import { resetSyncForTests, sync as syncStore } from '../../src/lib/stores/sync.svelte';
import PrivacyPage from '../../src/lib/views/settings/PrivacyPage.svelte';

let fake: FakeTransport;
let sync: Record<string, unknown>;
const settle = async () => {
  for (let i = 0; i < 30; i++) await Promise.resolve();
  flushSync();
};

beforeEach(() => {
  localStorage.clear();
  fake = createFakeTransport();
  setTransport(fake);
  resetSettingsForTests();
  resetDataForTests();
  resetPrivacyForTests();
  sync = { enrolled: true, paused: false, consented: true };
  fake.on('sync_status', () => sync);
  fake.on('sync_set_enabled', ({ enabled }) => {
    sync = { ...sync, paused: !enabled };
    return {};
  });
  fake.on('data_wipe', () => null);
  fake.on('categories_list', () => []);
  fake.on('category_upsert', () => null);
  fake.on('data_changed', () => null);
  fake.on('auth_status', () => ({ state: 'signedOut' }));
  fake.on('settings_sync_status', () => null);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  document.body.innerHTML = '';
});

describe('Delete all data', () => {
  it('pauses sync here before anything else, wipes, reads a fresh notebook and replays the onboarding', async () => {
    prefs.onboardingDone = true;
    expect(await deleteAllData()).toBe(true);
    const names = fake.calls.map((c) => c.name);
    expect(names.slice(0, 3)).toEqual(['sync_status', 'sync_set_enabled', 'data_wipe']);
    expect(fake.calls[1].args).toEqual({ enabled: false });
    // The fresh notebook gets the starter categories a first launch gets.
    expect(names.filter((n) => n === 'category_upsert').length).toBeGreaterThan(0);
    expect(names.indexOf('category_upsert')).toBeGreaterThan(names.indexOf('data_wipe'));
    expect(prefs.onboardingDone).toBe(false);
  });

  it('the sync store reads the status again once the notebook is wiped', async () => {
    resetSyncForTests();
    sync = { ...sync, gate: 'ready' };
    fake.on('data_wipe', () => void (sync = { gate: 'signIn', enrolled: false, paused: false, consented: false }));
    expect(await deleteAllData()).toBe(true);
    expect(syncStore.status).toMatchObject({ gate: 'signIn', enrolled: false });
  });

  it('does not pause sync that is already paused or never enrolled', async () => {
    for (const state of [{ enrolled: true, paused: true }, { enrolled: false, paused: false }]) {
      sync = { ...state, consented: true };
      fake.calls.length = 0;
      expect(await deleteAllData()).toBe(true);
      expect(fake.calls.map((c) => c.name)).not.toContain('sync_set_enabled');
    }
  });

  it('a wipe or pause that fails says nothing was removed and stops', async () => {
    prefs.onboardingDone = true;
    fake.fail('data_wipe', { kind: 'storage', message: '' });
    expect(await deleteAllData()).toBe(false);
    expect(privacy.wipeLine).toBe("Couldn't delete your data. Nothing was removed.");
    expect(prefs.onboardingDone).toBe(true);
    expect(fake.calls.map((c) => c.name)).not.toContain('category_upsert');
    fake.fail('sync_set_enabled', { kind: 'syncClosed', message: 'closed' });
    sync = { enrolled: true, paused: false, consented: true };
    fake.calls.length = 0;
    expect(await deleteAllData()).toBe(false);
    expect(fake.calls.map((c) => c.name)).not.toContain('data_wipe');
  });

  it.each([
    ['DELETE', true],
    ['  DELETE ', true],
    ['delete', false],
    ['DELETE!', false],
    ['DEL ETE', false],
    ['', false],
  ])('"%s" arms it: %s', (typed, armed) => {
    expect(wipeArmed(typed)).toBe(armed);
  });
});

describe('the page', () => {
  it.each([
    [{ enrolled: true, paused: false, consented: true }, "Encrypted, to Quorvane's server"],
    [{ enrolled: true, paused: true, consented: true }, 'Off on this device'],
    [{ enrolled: false, paused: false, consented: false }, 'Off — you have not agreed'],
    [null, 'Off — you have not agreed'],
  ])('sync row for %j', (e, line) => {
    expect(syncRowLine(e)).toBe(line);
  });

  it('says this computer, and "Delete everything" waits for exactly DELETE', async () => {
    fake.on('telemetry_status', () => ({ share: false }));
    const app = mount(PrivacyPage, { target: document.body, props: { platform: { ...DEFAULT_PLATFORM, os: 'linux' } } });
    await settle();
    const q = (id: string) => document.querySelector(`[data-testid="${id}"]`) as HTMLElement;
    expect(q('privacy-dictation-line').textContent).toBe(
      "Dictation history stays on this computer. It isn't synced or exported, and Quorvane keeps it out of backups.");
    expect(document.body.textContent).toContain('What leaves this computer');
    q('privacy-delete-all').click();
    await settle();
    expect(q('privacy-wipe-sync')).not.toBeNull();
    const field = q('privacy-wipe-field') as HTMLInputElement;
    const confirm = () => (q('privacy-wipe-confirm') as HTMLButtonElement).disabled;
    for (const [typed, disabled] of [['DELET', true], ['delete', true], [' DELETE ', false]] as const) {
      field.value = typed;
      field.dispatchEvent(new Event('input'));
      flushSync();
      expect(confirm()).toBe(disabled);
    }
    unmount(app);
  });
});

describe('usage statistics and the file', () => {
  it('a refused change puts the old value back and says so', async () => {
    fake.fail('telemetry_set_share', { kind: 'io', message: 'x' });
    privacy.share = true;
    await setShare(false);
    expect(privacy.share).toBe(true);
    expect(privacy.shareLine).toBe("Couldn't change that setting. Try again.");
  });

  it('export says where, or that it was cancelled, or the failure; an import failure says its own line', async () => {
    const lines: (string | null)[] = [];
    for (const answer of [{ path: '/home/a/notes.json', notes: 2, categories: 1 }, null]) {
      fake.on('notebook_export', () => answer);
      await exportNotes();
      lines.push(privacy.fileLine);
    }
    fake.fail('notebook_export', { kind: 'io', message: '' });
    await exportNotes();
    lines.push(privacy.fileLine);
    fake.fail('notebook_import', { kind: 'io', message: 'bad json at 3' });
    await importNotes('merge');
    lines.push(privacy.fileLine);
    fake.on('notebook_import', () => null);
    await importNotes('replace');
    lines.push(privacy.fileLine);
    expect(lines).toEqual([
      'Exported to /home/a/notes.json', 'Export cancelled.', "Couldn't export your notes.", "Couldn't import that file.", 'Import cancelled.',
    ]);
  });
});
