// The speech-model store over the in-memory transport: the native side's
// answers are scripted here because the orderings under test (answers that
// cross, a refusal while another download runs) cannot be produced on cue
// by the real executable.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import type { SttModelRow, SttModels } from '../../src/lib/bridge/records';
import { STOPPED_LINE } from '../../src/lib/stores/downloadWords';
import {
  AUTOMATIC, MODEL_KEY, PENDING_PICK_KEY, loadPreference, resetSttModelsForTests, stateLine, sttModels,
} from '../../src/lib/stores/sttModels.svelte';
import { row } from './stt-rows';

let fake: FakeTransport;
const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

// What the native side has on disk, answered as a listing.
let disk: Record<string, Partial<SttModelRow>>;
function listing(args: Record<string, unknown>): SttModels {
  const keys = ['whisper-base', 'whisper-small', 'parakeet-v3'];
  const models = keys.map((key) => {
    const r = row({ key, displayName: key, isDefault: key === 'whisper-base', ...disk[key] });
    return { ...r, selectable: r.installed && r.fit.kind === 'fits' };
  });
  const preferred = typeof args.preferred === 'string' ? args.preferred : AUTOMATIC;
  const first = models.find((m) => m.installed);
  return {
    models, preferred, heardIn: null, deviceLanguage: 'en', availableMemoryBytes: 8e9, defaultModel: 'whisper-base',
    installedBytes: models.filter((m) => m.installed).reduce((n, m) => n + m.bytes, 0), missingCpuFeatures: [],
    choice: first ? { kind: 'use', key: first.key } : { kind: 'nothingInstalled', neededFor: null },
  };
}

beforeEach(() => {
  localStorage.clear();
  disk = {};
  fake = createFakeTransport();
  setTransport(fake);
  fake.on('stt_models', listing);
  fake.on('stt_model_remove', () => true);
  fake.on('stt_model_cancel_download', () => null);
  resetSttModelsForTests();
});
afterEach(() => vi.unstubAllGlobals());

describe('the setting', () => {
  it('is Automatic when missing, blank or unreadable storage', () => {
    expect(loadPreference()).toBe(AUTOMATIC);
    localStorage.setItem(MODEL_KEY, '  ');
    expect(loadPreference()).toBe(AUTOMATIC);
    localStorage.setItem(MODEL_KEY, 'whisper-small');
    expect(loadPreference()).toBe('whisper-small');
    vi.stubGlobal('localStorage', { getItem: () => { throw new Error('denied'); } });
    expect(loadPreference()).toBe(AUTOMATIC);
  });

  it('a stored key the catalogue no longer holds is replaced by Automatic', async () => {
    localStorage.setItem(MODEL_KEY, 'whisper-retired');
    resetSttModelsForTests();
    await sttModels.refresh(null);
    expect(sttModels.preferred).toBe(AUTOMATIC);
    expect(localStorage.getItem(MODEL_KEY)).toBe(AUTOMATIC);
  });

  it('storage that throws keeps the choice for the window', async () => {
    disk['whisper-small'] = { installed: true, bytes: 1 };
    vi.stubGlobal('localStorage', { getItem: () => null, setItem: () => { throw new Error('full'); } });
    await sttModels.select('whisper-small');
    expect(sttModels.preferred).toBe('whisper-small');
    expect(sttModels.models).toHaveLength(3);
  });
});

describe('reads', () => {
  it('two reads in flight across a selection: the older answer is dropped', async () => {
    disk['whisper-small'] = { installed: true, bytes: 1 };
    const held: (() => void)[] = [];
    fake.on('stt_models', (args) => new Promise((r) => held.push(() => r(listing(args)))));
    void sttModels.refresh(null);
    void sttModels.select('whisper-small');
    await settle();
    expect(held).toHaveLength(2);
    held[1]();
    await settle();
    expect(sttModels.preferred).toBe('whisper-small');
    held[0]();
    await settle();
    expect(sttModels.preferred).toBe('whisper-small');
    expect(fake.calls.filter((c) => c.name === 'stt_models').map((c) => c.args.preferred)).toEqual([AUTOMATIC, 'whisper-small']);
  });

  it('a read that fails keeps the rows and its line until a read works', async () => {
    await sttModels.refresh('fr');
    fake.fail('stt_models', { kind: 'panicked', message: 'the listing broke' });
    await sttModels.refresh('fr');
    expect(sttModels.models).toHaveLength(3);
    expect(sttModels.error?.message).toBe('the listing broke');
    fake.on('stt_models', listing);
    await sttModels.refresh('fr');
    expect(sttModels.error).toBeNull();
    expect(fake.calls.at(-1)?.args).toEqual({ language: 'fr', preferred: AUTOMATIC });
  });
});

describe('downloads', () => {
  it('a refusal as "busy" keeps the pick of the download that is running', async () => {
    localStorage.setItem(PENDING_PICK_KEY, 'parakeet-v3');
    resetSttModelsForTests();
    disk['parakeet-v3'] = { downloading: true, receivedBytes: 5 };
    await sttModels.refresh(null);
    fake.fail('stt_model_download', { kind: 'busy', message: 'a model download is already running' });
    await sttModels.download('whisper-small', true);
    expect(sttModels.pendingPick).toBe('parakeet-v3');
    expect(localStorage.getItem(PENDING_PICK_KEY)).toBe('parakeet-v3');
    expect(sttModels.busyKey).toBe('parakeet-v3');
    expect(sttModels.error?.kind).toBe('busy');
  });

  it('a download the connection stopped marks its row stopped and keeps its pick', async () => {
    await sttModels.refresh(null);
    fake.on('stt_model_download', () => {
      disk['whisper-small'] = { partialBytes: 40_000_000 };
      throw { kind: 'network', message: 'http://h/ggml/v1/x: connection reset' };
    });
    await sttModels.download('whisper-small', true);
    expect(sttModels.stoppedKey).toBe('whisper-small');
    expect(sttModels.error).toBeNull();
    expect(sttModels.pendingPick).toBe('whisper-small');
    const small = sttModels.models.find((m) => m.key === 'whisper-small')!;
    expect(stateLine(small, sttModels)).toBe(STOPPED_LINE);
  });

  it('a refused download shows its failure and forgets its pick', async () => {
    await sttModels.refresh(null);
    fake.fail('stt_model_download', { kind: 'network', message: 'http://h/ggml/v1/x: http status: 404' });
    await sttModels.download('whisper-small', true);
    expect(sttModels.stoppedKey).toBeNull();
    expect(sttModels.error?.message).toContain('http status: 404');
    expect(sttModels.pendingPick).toBeNull();
    expect(sttModels.phase).toBe('failed');
  });

  it('an event for a row the store is not following is followed, and its end is heard', async () => {
    await sttModels.refresh(null);
    fake.emit('stt:download', { key: 'parakeet-v3', phase: 'downloading', received: 10, total: 40, message: null });
    expect(sttModels.busyKey).toBe('parakeet-v3');
    expect(sttModels.isBusy('parakeet-v3')).toBe(true);
    expect(sttModels.percent()).toBe(25);
    fake.emit('stt:download', { key: 'parakeet-v3', phase: 'verifying', received: 40, total: 40, message: null });
    expect(stateLine(sttModels.models[2], sttModels)).toBe('Checking the download…');
    disk['parakeet-v3'] = { installed: true, bytes: 40 };
    fake.emit('stt:download', { key: 'parakeet-v3', phase: 'done', received: 40, total: 40, message: null });
    await settle();
    expect(sttModels.busyKey).toBeNull();
    expect(sttModels.models[2].installed).toBe(true);
  });

  it('a row the listing says downloads is followed without an event', async () => {
    disk['whisper-small'] = { downloading: true, receivedBytes: 30, expectedBytes: 60 };
    await sttModels.refresh(null);
    expect([sttModels.busyKey, sttModels.phase, sttModels.percent()]).toEqual(['whisper-small', 'downloading', 50]);
    disk['whisper-small'] = {};
    await sttModels.refresh(null);
    expect([sttModels.busyKey, sttModels.phase]).toEqual([null, 'idle']);
  });

  it('a failed event says its message; a blank one says the download failed', async () => {
    await sttModels.refresh(null);
    fake.emit('stt:download', { key: 'whisper-base', phase: 'failed', received: 0, total: 0, message: 'path: /m: disk full' });
    expect(sttModels.error).toEqual({ kind: 'path', message: '/m: disk full' });
    fake.emit('stt:download', { key: 'whisper-base', phase: 'failed', received: 0, total: 0, message: null });
    expect(sttModels.error?.message).toBe('the download failed');
  });

  it('a pick waiting on a checklist download is made when its row lands installed', async () => {
    let finish: () => void = () => {};
    fake.on('stt_model_download', () => new Promise<null>((r) => (finish = () => r(null))));
    await sttModels.refresh(null);
    const running = sttModels.download('parakeet-v3', true);
    await settle();
    expect(sttModels.pendingPick).toBe('parakeet-v3');
    expect(sttModels.preferred).toBe(AUTOMATIC);
    disk['parakeet-v3'] = { installed: true, bytes: 40 };
    finish();
    await running;
    await settle();
    expect(sttModels.preferred).toBe('parakeet-v3');
    expect(localStorage.getItem(MODEL_KEY)).toBe('parakeet-v3');
    expect(sttModels.pendingPick).toBeNull();
  });

  it('a download that ended without landing was cancelled: its pick is forgotten', async () => {
    fake.on('stt_model_download', () => null);
    await sttModels.refresh(null);
    await sttModels.download('parakeet-v3', true);
    expect(sttModels.pendingPick).toBeNull();
    expect(sttModels.preferred).toBe(AUTOMATIC);
  });
});

describe('removal', () => {
  it('removing the selected model returns the selection to Automatic; removing another leaves it', async () => {
    disk['whisper-small'] = { installed: true, bytes: 1 };
    disk['whisper-base'] = { installed: true, bytes: 1 };
    await sttModels.select('whisper-small');
    await sttModels.remove('whisper-base');
    expect(sttModels.preferred).toBe('whisper-small');
    await sttModels.remove('whisper-small');
    expect(sttModels.preferred).toBe(AUTOMATIC);
    expect(localStorage.getItem(MODEL_KEY)).toBe(AUTOMATIC);
  });

  it('a removal that fails keeps the selection and shows the failure after the refresh', async () => {
    disk['whisper-small'] = { installed: true, bytes: 1 };
    await sttModels.select('whisper-small');
    fake.fail('stt_model_remove', { kind: 'path', message: '/m/ggml-small.bin: Permission denied' });
    await sttModels.remove('whisper-small');
    expect(sttModels.preferred).toBe('whisper-small');
    expect(sttModels.error?.message).toBe('/m/ggml-small.bin: Permission denied');
  });
});
