// The clean-up store over the in-memory transport: the native answers are
// scripted because a provider that fails to read, a model deleted behind the
// application's back or a download refused as busy cannot be arranged in the
// real executable from a unit test.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { accountHooks, resetAccountHooksForTests } from '../../src/lib/stores/accountHooks';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import type { CleanupModelStatus, ProviderStatus, SavedProvider } from '../../src/lib/bridge/records';
import {
  AI_CLEANUP_KEY, CLEANUP_INSTRUCTIONS_KEY, CLEANUP_WITH_KEY, cleanupChoice,
} from '../../src/lib/dictation/cleanupChoice';
import {
  dictationCleanup as store, downloadFailure, followCleanupDownload, gb, modelLine, resetDictationCleanupForTests, sizeLine,
} from '../../src/lib/stores/dictationCleanup.svelte';

const BUILT_IN = 'Fix punctuation and capitals.';
const KEY = 'sk-test-0123456789abcdef';

function memoryStorage() {
  const data = new Map<string, string>();
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, String(v)),
    removeItem: (k: string) => void data.delete(k),
    clear: () => data.clear(),
  };
}

let fake: FakeTransport;
let storage: ReturnType<typeof memoryStorage>;
let model: CleanupModelStatus;
let saved: SavedProvider | null;
let providerReads: () => ProviderStatus;

const settle = async () => {
  for (let i = 0; i < 30; i++) await Promise.resolve();
};
const provider = (over: Partial<SavedProvider> = {}): SavedProvider => ({
  provider: 'openai', name: 'OpenAI', url: 'https://api.openai.com/v1', model: 'gpt-4o-mini', hasKey: true,
  keyUnreadable: false, local: false, keyNeeded: true, ...over,
});

beforeEach(() => {
  storage = memoryStorage();
  vi.stubGlobal('localStorage', storage);
  model = {
    key: 'cleanup', displayName: 'Clean-up model', installed: false, bytes: 0, expectedBytes: 1_310_000_000,
    downloading: false, receivedBytes: 0, partialBytes: 0, otherDownload: false, defaultInstructions: BUILT_IN,
  };
  saved = null;
  providerReads = () => ({ presets: [], saved });
  fake = createFakeTransport();
  setTransport(fake);
  fake.on('cleanup_model_status', () => ({ ...model }));
  fake.on('cleanup_provider_status', () => providerReads());
  fake.on('cleanup_model_unload', () => null);
  fake.on('cleanup_instructions_size', (a) => ({ used: String(a.text).length, limit: 40, exact: true }));
  resetDictationCleanupForTests();
});
afterEach(() => {
  vi.unstubAllGlobals();
  resetAccountHooksForTests();
});

describe('the cleaner and the switch', () => {
  it('a provider that cannot run turns clean-up off, and choosing back a model that can turns it on', async () => {
    model.installed = true;
    await store.refresh();
    expect(store.setEnabled(true)).toBe(true);
    store.setWith('byok');
    expect([store.state.enabled, storage.data.get(AI_CLEANUP_KEY), storage.data.get(CLEANUP_WITH_KEY)]).toEqual([false, 'false', 'byok']);
    expect(fake.calls.some((c) => c.name === 'cleanup_model_unload')).toBe(true);
    store.setWith('local');
    expect([store.state.enabled, storage.data.get(AI_CLEANUP_KEY)]).toEqual([true, 'true']);
    // Turned off by hand, choosing again does not turn it on.
    store.setEnabled(false);
    store.setWith('byok');
    store.setWith('local');
    expect(store.state.enabled).toBe(false);
    // Turning on is refused while the cleaner cannot run.
    model.installed = false;
    await store.refresh();
    expect(store.setEnabled(true)).toBe(false);
  });

  it('a first provider save makes it the cleaner and turns clean-up on; a later save changes neither', async () => {
    await store.refresh();
    await settle();
    fake.on('cleanup_provider_save', () => {
      saved = provider();
      return { kind: 'done', status: { presets: [], saved } };
    });
    await store.saveProvider({ provider: 'openai', model: 'gpt-4o-mini', key: KEY });
    expect([store.state.with, store.state.enabled]).toEqual(['byok', true]);
    store.setEnabled(false);
    await store.saveProvider({ provider: 'openai', model: 'gpt-4o' });
    expect([store.state.with, store.state.enabled]).toEqual(['byok', false]);
    // The key went into the save alone: nothing in page storage holds it.
    expect([...storage.data.values()].some((v) => v.includes(KEY))).toBe(false);
  });

  it('a later save turned on after the notice makes the provider the cleaner; Delete all data takes it back', async () => {
    saved = provider();
    model.installed = true;
    await store.refresh();
    await settle();
    fake.on('cleanup_provider_save', (a) =>
      a.noticeAccepted === 'https://api.example.com'
        ? { kind: 'done', status: { presets: [], saved: provider({ url: 'https://api.example.com/v1' }) } }
        : { kind: 'noticeNeeded', provider: 'api.example.com', origin: 'https://api.example.com' });
    const form = { provider: 'custom' as const, url: 'https://api.example.com/v1', model: 'm' };
    expect(await store.saveProvider(form)).toMatchObject({ kind: 'noticeNeeded' });
    expect([store.state.with, store.state.enabled]).toEqual(['local', false]);
    await store.saveProvider(form, 'https://api.example.com');
    expect([store.state.with, store.state.enabled]).toEqual(['byok', true]);
    await followCleanupDownload();
    storage.data.set(CLEANUP_INSTRUCTIONS_KEY, 'Mine.');
    saved = null;
    accountHooks.resetCleanupInstructions();
    await settle();
    expect([store.state.with, store.state.enabled, storage.data.has(CLEANUP_INSTRUCTIONS_KEY)]).toEqual(['local', false, false]);
  });

  it('a provider read that fails never turns clean-up off; an answer that says it cannot clean does', async () => {
    saved = provider();
    await store.refresh();
    await settle();
    store.setWith('byok');
    store.setEnabled(true);
    fake.fail('cleanup_provider_status', { kind: 'io', message: 'keyring' });
    await store.refreshProvider();
    expect([store.state.enabled, store.state.providerFailed, store.state.provider?.saved?.name]).toEqual([true, false, 'OpenAI']);
    fake.on('cleanup_provider_status', () => ({ presets: [], saved: provider({ hasKey: false }) }));
    await store.refreshProvider();
    expect(store.state.enabled).toBe(false);
  });

  it('a first provider read that fails is marked, so the panel offers to try again', async () => {
    fake.fail('cleanup_provider_status', { kind: 'io', message: 'keyring' });
    await store.refreshProvider();
    expect(store.state.providerFailed).toBe(true);
  });

  it('a model file deleted outside the application turns the switch off at the next read', async () => {
    model.installed = true;
    await store.refresh();
    store.setEnabled(true);
    model.installed = false;
    await store.refresh();
    expect([store.state.enabled, storage.data.get(AI_CLEANUP_KEY)]).toEqual([false, 'false']);
  });
});

describe('the model download', () => {
  it('a refusal as busy is no failure, and the row says another model is downloading', async () => {
    await store.refresh();
    fake.fail('cleanup_model_download', { kind: 'busy', message: 'a model download is already running' });
    model.otherDownload = true;
    fake.on('stt_models', () => null);
    await store.download();
    expect([store.state.error, store.state.phase]).toEqual([null, 'idle']);
    expect(modelLine()).toBe("Another model is downloading. This one can start when it's done.");
  });

  it('a download that ends, even one resumed at launch, makes the local model the cleaner and turns it on', async () => {
    storage.data.set(CLEANUP_WITH_KEY, 'byok');
    resetDictationCleanupForTests();
    await followCleanupDownload();
    fake.emit('cleanup:download', { key: 'cleanup', phase: 'downloading', received: 655_000_000, total: 1_310_000_000, message: null });
    expect(modelLine()).toBe('Downloading 50% · 655 MB of 1.31 GB');
    model.installed = true;
    model.bytes = 1_310_000_000;
    fake.emit('cleanup:download', { key: 'cleanup', phase: 'done', received: 0, total: 0, message: null });
    await settle();
    expect([store.state.with, store.state.enabled, modelLine()]).toEqual(['local', true, '1.31 GB · checksum verified']);
  });

  it.each([
    [{ kind: 'network', message: 'sha256 does not match the pin' }, 'The download was damaged, so it was thrown away. Try again.'],
    [{ kind: 'network', message: 'http status: 403' }, "That didn't work. Try again."],
    [{ kind: 'network', message: 'connection reset' }, null],
    [{ kind: 'storage', message: 'disk full' }, "Couldn't save the model. Check there's free space and try again."],
    [{ kind: 'path', message: 'not a folder' }, "Couldn't save the model. Check there's free space and try again."],
    [{ kind: 'unsupported', message: 'starting' }, 'Quorvane is still starting. Try again in a moment.'],
    [{ kind: 'io', message: 'native words' }, "That didn't work. Try again."],
  ])('a failure %j reads %j', (f, line) => {
    expect(downloadFailure(f)).toBe(line);
  });

  it('sizes read in GB with two decimals', () => {
    expect([gb(1_310_000_000), gb(0), gb(999_999)]).toEqual(['1.31 GB', '0.00 GB', '0.00 GB']);
  });
});

describe('the instructions', () => {
  it('over the limit they are not kept; blank or built-in text keeps nothing', async () => {
    await store.refresh();
    expect(sizeLine({ used: 41, limit: 40, exact: true })).toBe('Too long for AI cleanup. Shorten them to save.');
    expect(await store.saveInstructions('x'.repeat(41))).toBe(false);
    expect(storage.data.has(CLEANUP_INSTRUCTIONS_KEY)).toBe(false);
    expect(await store.saveInstructions('Keep it short.')).toBe(true);
    expect(storage.data.get(CLEANUP_INSTRUCTIONS_KEY)).toBe('Keep it short.');
    for (const text of ['   ', `  ${BUILT_IN}\n`]) {
      await store.saveInstructions('Keep it short.');
      await store.saveInstructions(text);
      expect(storage.data.has(CLEANUP_INSTRUCTIONS_KEY)).toBe(false);
    }
  });

  it('a save overtaken by a Reset while it measured keeps nothing', async () => {
    let answer: (v: unknown) => void = () => {};
    fake.on('cleanup_instructions_size', () => new Promise((r) => (answer = r)));
    const saving = store.saveInstructions('Mine.');
    await settle();
    store.resetInstructions();
    answer({ used: 5, limit: 40, exact: true });
    expect(await saving).toBe(false);
    expect(storage.data.has(CLEANUP_INSTRUCTIONS_KEY)).toBe(false);
  });

  it.each([
    [{ used: 1, limit: 1000, exact: true }, '1% of the limit used'],
    [{ used: 0, limit: 1000, exact: true }, '1% of the limit used'],
    [{ used: 505, limit: 1000, exact: false }, 'At most 51% of the limit used'],
    [{ used: 1000, limit: 1000, exact: true }, '100% of the limit used'],
  ])('a size %j reads %j', (size, line) => {
    expect(sizeLine(size)).toBe(line);
  });
});

describe('what a dictation sends', () => {
  it.each([
    [{}, null],
    [{ [AI_CLEANUP_KEY]: 'yes' }, null],
    [{ [AI_CLEANUP_KEY]: 'true' }, { kind: 'local' }],
    [{ [AI_CLEANUP_KEY]: 'true', [CLEANUP_WITH_KEY]: 'byok', [CLEANUP_INSTRUCTIONS_KEY]: '  ' }, { kind: 'byok' }],
    [{ [AI_CLEANUP_KEY]: 'true', [CLEANUP_WITH_KEY]: 'cloud', [CLEANUP_INSTRUCTIONS_KEY]: 'Be brief.' }, { kind: 'local', prompt: 'Be brief.' }],
  ])('storage %j sends %j', (stored, choice) => {
    for (const [k, v] of Object.entries(stored)) storage.data.set(k, v);
    expect(cleanupChoice()).toEqual(choice);
  });

  it('storage that throws sends the rules only', () => {
    vi.stubGlobal('localStorage', { getItem: () => { throw new Error('denied'); } });
    expect(cleanupChoice()).toBeNull();
  });
});
