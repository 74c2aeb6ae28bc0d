import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { trimmingTrailingEmptyBlocks } from '../../src/lib/markdown';
import {
  CAPTURE_FORGOTTEN_KEY, CAPTURE_WORDS_KEY, captureWords, captureWordsAtLaunch, captureWordsForgotten,
  forgetCaptureWords, keepCaptureWords,
} from '../../src/lib/stores/captureDraft';
import { DRAFTS_KEY, draftSaved, heldDrafts, recordDraft, recoverDrafts } from '../../src/lib/stores/drafts';
import { entry, fakeNotebook } from './notebook-fake';

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('trimming trailing empty blocks', () => {
  it.each([
    ['a\n\nb\n\n', 'a\n\nb'],
    ['a\n- \n- [ ] \n1. \n#  \n> \n\t\n', 'a'],
    ['a\n\n\nb', 'a\n\n\nb'],
    ['keep  \n  \n', 'keep  '],
    ['a\n    - [x] ', 'a'],
    ['a\n- done', 'a\n- done'],
    ['a\n## x', 'a\n## x'],
    ['', ''],
  ])('%j → %j', (text, trimmed) => {
    expect(trimmingTrailingEmptyBlocks(text)).toBe(trimmed);
  });
});

describe('drafts of the note editor', () => {
  it('keep their base while the person types, and go once the save of the same text lands', () => {
    recordDraft('N', 'one', 'T0', 'zero');
    recordDraft('N', 'one two', 'T9', 'ignored');
    expect(heldDrafts().N).toEqual({ text: 'one two', base: 'T0', baseText: 'zero' });
    draftSaved('N', 'one', 'T1', 'one');
    expect(heldDrafts().N).toEqual({ text: 'one two', base: 'T1', baseText: 'one' });
    recordDraft('N', 'one two\n\n- ', 'T1');
    draftSaved('N', 'one two', 'T2');
    expect(localStorage.getItem(DRAFTS_KEY)).toBeNull();
  });

  it.each(['not json', '[1,2]', '{"N": {"text": 3, "base": "T"}}', '"text"'])('storage %j reads as empty', (raw) => {
    localStorage.setItem(DRAFTS_KEY, raw);
    expect(heldDrafts()).toEqual({});
  });
});

describe('recovering drafts at launch', () => {
  it('merges a draft with its base text, yields to a newer note without one, writes an older one, and skips a gone note', async () => {
    const nb = fakeNotebook([
      entry({ id: 'M', text: 'theirs', updatedAt: '2026-01-03T00:00:00.000Z' }),
      entry({ id: 'NEWER', text: 'newer', updatedAt: '2026-01-05T00:00:00.000Z' }),
      entry({ id: 'OLDER', text: 'old', updatedAt: '2026-01-01T00:00:00.000Z' }),
    ]);
    nb.fake.on('entry_save_merging', ({ modified }) => ({ note: modified, copy: null, displacedAt: null }));
    setTransport(nb.fake);
    recordDraft('M', 'mine\n\n', '2026-01-02T00:00:00.000Z', 'base');
    recordDraft('NEWER', 'stale draft', '2026-01-04T00:00:00.000Z');
    recordDraft('OLDER', 'kept words', '2026-01-01T00:00:00.000Z');
    recordDraft('GONE', 'lost', '2026-01-01T00:00:00.000Z');
    await expect(recoverDrafts()).resolves.toBe(2);
    const merge = nb.fake.calls.find((c) => c.name === 'entry_save_merging')!.args as Record<string, { text: string }>;
    expect([merge.modified.text, merge.base.text]).toEqual(['mine', 'base']);
    expect(nb.entries.get('NEWER')!.text).toBe('newer');
    expect(nb.entries.get('OLDER')!.text).toBe('kept words');
    expect(localStorage.getItem(DRAFTS_KEY)).toBeNull();
  });

  it('keeps a draft whose write failed for the next launch', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const nb = fakeNotebook([entry({ id: 'N', text: 'old' })]);
    nb.fake.fail('entry_update_if_exists', { kind: 'storage', message: 'disk full' });
    setTransport(nb.fake);
    recordDraft('N', 'typed', '2026-01-01T10:00:00.000Z');
    await expect(recoverDrafts()).resolves.toBe(0);
    expect(heldDrafts().N.text).toBe('typed');
    expect(console.warn).toHaveBeenCalledWith('[drafts] could not recover an unsaved edit; it is kept for the next launch');
  });
});

describe('capture words', () => {
  it.each([
    ['only panel words move to the main card', { panel: 'p' }, 'p', { main: 'p' }],
    ['the main card keeps its own and the panel its own', { main: 'm', panel: 'p' }, 'm', { main: 'm', panel: 'p' }],
    ['nothing kept', {}, null, null],
  ])('%s', (_, stored, atLaunch, after) => {
    if (Object.keys(stored).length) localStorage.setItem(CAPTURE_WORDS_KEY, JSON.stringify(stored));
    expect(captureWordsAtLaunch()).toBe(atLaunch);
    const raw = localStorage.getItem(CAPTURE_WORDS_KEY);
    expect(raw === null ? null : JSON.parse(raw)).toEqual(after);
  });

  it('blank words remove the surface; forgetting clears both and counts', () => {
    keepCaptureWords('main', 'hello');
    keepCaptureWords('panel', '  \n ');
    expect([captureWords('main'), captureWords('panel')]).toEqual(['hello', null]);
    localStorage.setItem(CAPTURE_FORGOTTEN_KEY, 'garbage');
    forgetCaptureWords();
    forgetCaptureWords();
    expect(localStorage.getItem(CAPTURE_WORDS_KEY)).toBeNull();
    expect(captureWordsForgotten()).toBe(2);
  });
});
