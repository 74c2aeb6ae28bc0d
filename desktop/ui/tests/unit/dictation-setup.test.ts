// The set-up checklist and the trigger helpers over the in-memory
// transport: the native facts (installed models, a refused listener, long
// history) are scripted, since the real executable cannot be put in each
// of them on cue.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import type { DictationTriggerStatus, SttModels } from '../../src/lib/bridge/records';
import { SETUP_KEY, dictationSetup, loadSaved, resetDictationSetupForTests } from '../../src/lib/stores/dictationSetup.svelte';
import {
  activeDictateLabel, dictateBlockedLine, resetDictationTriggerForTests, singleKeyWait,
} from '../../src/lib/stores/dictationTrigger.svelte';
import { resetShortcutsForTests } from '../../src/lib/stores/shortcuts.svelte';
import { AUTOMATIC, resetSttModelsForTests } from '../../src/lib/stores/sttModels.svelte';
import DictationSetupCard from '../../src/lib/views/dictation/DictationSetupCard.svelte';
import { row } from './stt-rows';

let fake: FakeTransport;
const trigger = (over: Partial<DictationTriggerStatus> = {}): DictationTriggerStatus => ({
  active: 'combo', singleKey: null, permission: 'granted', tap: 'off', refused: null, ...over,
});

function onlyWhisperBase(args: Record<string, unknown>): SttModels {
  const preferred = typeof args.preferred === 'string' ? args.preferred : AUTOMATIC;
  return {
    models: [row({ key: 'whisper-base', installed: true, bytes: 1, selectable: true }), row({ key: 'whisper-small', rank: 2 })],
    preferred, choice: { kind: 'use', key: 'whisper-base' }, heardIn: null, deviceLanguage: 'en', availableMemoryBytes: 8e9,
    installedBytes: 1, defaultModel: 'whisper-base', missingCpuFeatures: [],
  };
}

beforeEach(() => {
  localStorage.clear();
  fake = createFakeTransport();
  setTransport(fake);
  fake.on('voice_mic_access', () => 'allowed');
  fake.on('dictation_accessibility_status', () => 'granted');
  fake.on('dictation_trigger_refresh', () => trigger());
  fake.on('stt_models', onlyWhisperBase);
  fake.on('dictation_history_list', () => []);
  resetShortcutsForTests();
  resetDictationTriggerForTests();
  resetSttModelsForTests();
  resetDictationSetupForTests();
});
afterEach(() => vi.unstubAllGlobals());

const doneOf = (id: string) => dictationSetup.items?.find((i) => i.id === id)?.done;

describe('the checklist', () => {
  it('with only Whisper base under Automatic the speech item is open, and Use on it ticks it', async () => {
    await dictationSetup.refresh();
    expect(doneOf('mic')).toBe(true);
    expect(doneOf('speech')).toBe(false);
    expect(dictationSetup.owed).toBe(true);
    await dictationSetup.useSpeech('whisper-base');
    expect(doneOf('speech')).toBe(true);
    expect(dictationSetup.speechRows.map((r) => r.row.key)).toEqual(['whisper-small', 'whisper-base']);
  });

  it('Try it is ticked by a delivered take found on a later history page', async () => {
    const pages: unknown[] = [];
    fake.on('dictation_history_list', (a) => {
      pages.push(a.before);
      const delivered = a.before === null ? 'failed' : 'copied';
      return Array.from({ length: a.before === null ? 200 : 3 }, (_, i) => ({
        id: `t${i}`, createdAt: `2026-12-1${i % 9}`, deliveredText: 'words', delivery: { kind: delivered, reason: null },
      }));
    });
    await dictationSetup.refresh();
    expect(pages).toEqual([null, { createdAt: '2026-12-11', id: 't199' }]);
    expect(doneOf('try')).toBe(true);
    expect(loadSaved().triedOnce).toBe(true);
  });

  it('the items wait for every counted fact; a failed read keeps them unknown', async () => {
    fake.on('voice_mic_access', () => Promise.reject({ kind: 'io', message: 'x' }));
    await dictationSetup.refresh();
    expect(dictationSetup.items).toBeNull();
    expect(dictationSetup.owed).toBe(false);
  });

  it('page storage that does not read gives all false with nothing skipped; only optional items survive in skipped', () => {
    localStorage.setItem(SETUP_KEY, '{"closed":true,"skipped":["language","mic","cleanup"],"triedOnce":1}');
    expect(loadSaved()).toEqual({ closed: true, finished: false, skipped: ['language', 'cleanup'], triedOnce: false });
    localStorage.setItem(SETUP_KEY, '{not json');
    expect(loadSaved()).toEqual({ closed: false, finished: false, skipped: [], triedOnce: false });
    vi.stubGlobal('localStorage', { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('denied'); } });
    expect(loadSaved()).toEqual({ closed: false, finished: false, skipped: [], triedOnce: false });
  });

  it('a skipped optional item stays skipped after the checklist is shown again', async () => {
    await dictationSetup.refresh();
    dictationSetup.skip('language');
    dictationSetup.close();
    expect(dictationSetup.putAway).toBe(true);
    dictationSetup.showAgain();
    resetDictationSetupForTests();
    await dictationSetup.refresh();
    expect(dictationSetup.putAway).toBe(false);
    expect(dictationSetup.items?.map((i) => i.id)).toEqual(['mic', 'speech', 'typing', 'try', 'cleanup']);
  });
});

describe('the trigger', () => {
  it('names what starts dictation now, and the wait of the chosen single key', () => {
    const cases: [Partial<DictationTriggerStatus>, string | null][] = [
      [{ active: 'fallback', singleKey: 'rightOption', permission: 'not_granted' }, 'permission'],
      [{ active: 'fallback', singleKey: 'rightOption', tap: 'proving' }, 'starting'],
      [{ active: 'fallback', singleKey: 'rightOption', tap: 'dead' }, 'stopped'],
      [{ active: 'singleKey', singleKey: 'rightOption', tap: 'ok' }, null],
      [{ active: 'combo' }, null],
    ];
    for (const [over, wait] of cases) expect(singleKeyWait(trigger(over))).toBe(wait);
    expect(singleKeyWait(null)).toBeNull();
    expect(activeDictateLabel(trigger({ active: 'fallback', singleKey: 'rightOption' }))).toBe('Alt+Shift+Space');
    expect(dictateBlockedLine(trigger({ active: 'fallback' }))).toBeNull();
  });
});

describe('the card', () => {
  const settle = async () => {
    for (let i = 0; i < 30; i++) await Promise.resolve();
    flushSync();
  };

  it('says dictation is ready once every counted item is done, then never shows again by itself', async () => {
    localStorage.setItem('quorvane.voice.model.v1', 'whisper-base');
    localStorage.setItem(SETUP_KEY, JSON.stringify({ triedOnce: true }));
    resetSttModelsForTests();
    resetDictationSetupForTests();
    const target = document.createElement('div');
    let card = mount(DictationSetupCard, { target });
    await settle();
    expect(target.querySelector('[data-testid="setup-ready"]')?.textContent)
      .toBe("Everything's set. You can bring this list back in Settings ▸ Dictation.");
    expect(target.querySelector('h3')?.textContent).toBe('Dictation is ready');
    expect(loadSaved().finished).toBe(true);
    unmount(card);
    card = mount(DictationSetupCard, { target });
    await settle();
    expect(target.querySelector('[data-testid="dictation-setup-card"]')).toBeNull();
    unmount(card);
  });
});
