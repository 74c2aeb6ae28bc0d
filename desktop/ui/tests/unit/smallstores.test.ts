// The trash sweep, the vocabulary push and the capture tip over the fake
// transport: their single flight and their memory are the page's own.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { CAPTURE_TIPS_KEY, captureTip, closeCaptureTip, noteSavedHere, reloadCaptureTip } from '../../src/lib/stores/captureTips.svelte';
import { data, ensureAskVocabulary, resetDataForTests } from '../../src/lib/stores/data.svelte';
import { sweepDeleted } from '../../src/lib/stores/recentlyDeleted';
import { entry, fakeNotebook } from './notebook-fake';

beforeEach(() => {
  localStorage.clear();
  resetDataForTests();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('the trash sweep', () => {
  it('runs one sweep at a time and bumps the version only when something went', async () => {
    const nb = fakeNotebook();
    let release!: (n: number) => void;
    nb.fake.on('deleted_sweep', () => new Promise<number>((r) => (release = r)));
    setTransport(nb.fake);
    const first = sweepDeleted();
    const second = sweepDeleted();
    expect(second).toBe(first);
    await Promise.resolve();
    release(2);
    await expect(first).resolves.toBe(2);
    expect(data.version).toBe(1);
    nb.fake.fail('deleted_sweep', { kind: 'storage', message: 'io' });
    await expect(sweepDeleted()).resolves.toBe(0);
    expect(nb.fake.calls.filter((c) => c.name === 'deleted_sweep')).toHaveLength(2);
  });
});

describe('the ask vocabulary push', () => {
  it('pushes once per version, and a refusal never stops the question', async () => {
    const nb = fakeNotebook();
    nb.fake.on('entries_page', () => [entry({ text: 'Alpha beta alpha' })]);
    nb.fake.on('ask_set_vocabulary', () => null);
    setTransport(nb.fake);
    await ensureAskVocabulary();
    await ensureAskVocabulary();
    const pushes = nb.fake.calls.filter((c) => c.name === 'ask_set_vocabulary');
    expect(pushes.map((c) => c.args)).toEqual([{ terms: [{ term: 'alpha', count: 2 }, { term: 'beta', count: 1 }] }]);
    expect(nb.fake.calls.find((c) => c.name === 'entries_page')!.args).toEqual({
      filter: { type: 'all' }, afterCursor: null, limit: 5000, sortBy: 'created',
    });
    data.version++;
    nb.fake.fail('ask_set_vocabulary', { kind: 'unsupported', message: 'no ask' });
    await expect(ensureAskVocabulary()).resolves.toBeUndefined();
    expect(console.warn).toHaveBeenCalledWith('ask: vocabulary push failed');
  });
});

describe('the capture tip', () => {
  it('is owed after three saves here, stops counting there, and goes for good when closed', () => {
    localStorage.setItem(CAPTURE_TIPS_KEY, '{"saves": "many"}');
    reloadCaptureTip();
    expect(captureTip.owed).toBe(false);
    for (let i = 0; i < 5; i++) noteSavedHere();
    expect(JSON.parse(localStorage.getItem(CAPTURE_TIPS_KEY)!)).toEqual({ saves: 3, done: false });
    expect(captureTip.owed).toBe(true);
    closeCaptureTip();
    noteSavedHere();
    expect(captureTip.owed).toBe(false);
    expect(JSON.parse(localStorage.getItem(CAPTURE_TIPS_KEY)!)).toEqual({ saves: 3, done: true });
  });
});
