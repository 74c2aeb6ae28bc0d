// The search-pack store over the in-memory transport: the native side is a
// small model of the pack store here, because the orderings under test (a
// cancel between two files, a switch refused while files are in use) cannot
// be had on cue from the real executable with files of this size.
import { beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import type { MlModelStatus, SearchPack, SearchPackRow, SearchPackStatus } from '../../src/lib/bridge/records';
import {
  PACK_FILES, askModels, packActions, packDetail, packRemoveMessage, reembedPercentOf, resetAskModelsForTests,
} from '../../src/lib/stores/askModels.svelte';

const SIZES: Record<string, number> = {
  'multilingual-e5-small.onnx': 470_155_058, 'tokenizer.json': 17_082_730, 'mmarco-mMiniLMv2-L12.onnx': 470_709_997,
};
const PACK_BYTES = 957_947_785;

let fake: FakeTransport;
let onDisk: Record<string, number>; // installed files by name
let active: SearchPack;
let chosen: SearchPack | null;
let refuseEnglish: boolean;
const settle = async () => {
  for (let i = 0; i < 30; i++) await Promise.resolve();
};

function files(): MlModelStatus[] {
  return PACK_FILES.map((key) => ({
    key, path: `/models/${key}`, required: key !== 'mmarco-mMiniLMv2-L12.onnx', installed: onDisk[key] === SIZES[key],
    bytes: onDisk[key] ?? 0, expectedBytes: SIZES[key], expectedSha: 'x', sha256: null, verified: onDisk[key] === SIZES[key],
    downloading: false, receivedBytes: 0,
  }));
}

function status(): SearchPackStatus {
  const missing = PACK_FILES.filter((f) => onDisk[f] !== SIZES[f]);
  const english: SearchPackRow = {
    pack: 'english', bundled: true, installed: true, active: active === 'english', reranks: false,
    embedderVersion: 'minilm-l6-v2-1', downloads: [], packBytes: 0, downloadBytes: 0, problem: null,
  };
  const multi: SearchPackRow = {
    pack: 'multilingual', bundled: false, installed: missing.length === 0, active: active === 'multilingual',
    reranks: onDisk['mmarco-mMiniLMv2-L12.onnx'] !== undefined, embedderVersion: 'e5-small-multi-1', downloads: missing,
    packBytes: PACK_BYTES, downloadBytes: missing.reduce((n, f) => n + SIZES[f], 0),
    problem: missing.length ? 'Download it before switching — Ask cannot run a pack that is not here.' : null,
  };
  return { active, chosen, packs: [english, multi], reembed: { running: false, done: 0, total: 0 } };
}

beforeEach(() => {
  onDisk = {};
  active = 'english';
  chosen = null;
  refuseEnglish = false;
  fake = createFakeTransport();
  setTransport(fake);
  fake.on('ask_model_status', files);
  fake.on('ask_pack_status', status);
  fake.on('ask_set_categories', () => null);
  fake.on('ask_model_cancel_download', () => null);
  fake.on('ask_model_download', ({ key }) => {
    onDisk[key as string] = SIZES[key as string];
    return true;
  });
  fake.on('ask_model_remove', ({ key }) => {
    const had = onDisk[key as string] !== undefined;
    delete onDisk[key as string];
    return had;
  });
  fake.on('ask_set_pack', ({ pack }) => {
    const row = status().packs.find((p) => p.pack === pack)!;
    if (row.problem || (pack === 'english' && refuseEnglish)) throw { kind: 'invalidArgument', message: `invalid pack: ${row.problem ?? 'in use'}` };
    active = pack as SearchPack;
    chosen = active;
    return status();
  });
  resetAskModelsForTests();
});

const callNames = () => fake.calls.map((c) => (c.args.key ? `${c.name} ${c.args.key}` : c.args.pack ? `${c.name} ${c.args.pack}` : c.name));

describe('the pack download', () => {
  it('fetches the three files one after another, then selects the pack', async () => {
    await askModels.refreshPacks();
    await askModels.downloadPack();
    expect(callNames().filter((c) => c.startsWith('ask_model_download') || c.startsWith('ask_set_pack'))).toEqual([
      ...PACK_FILES.map((f) => `ask_model_download ${f}`), 'ask_set_pack multilingual',
    ]);
    expect(askModels.activePack).toBe('multilingual');
    expect(fake.calls.some((c) => c.name === 'ask_set_categories')).toBe(true);
  });

  it('a cancel after the first file stops the rest and offers Remove for the bytes on disk', async () => {
    await askModels.refreshPacks();
    fake.on('ask_model_download', async ({ key }) => {
      onDisk[key as string] = SIZES[key as string];
      askModels.cancel(); // pressed while the first file lands
      return true;
    });
    await askModels.downloadPack();
    expect(fake.calls.filter((c) => c.name === 'ask_model_download')).toHaveLength(1);
    await askModels.refresh();
    const row = askModels.pack('multilingual')!;
    expect(row.installed).toBe(false);
    expect(askModels.activePack).toBe('english');
    expect(packActions(row, askModels.view)).toEqual(['remove', 'download']);
    expect(packDetail(row, askModels.view)).toBe('Nine languages · 488 MB download');
  });
});

describe('removing the pack', () => {
  it('switches to English before any file is deleted', async () => {
    for (const f of PACK_FILES) onDisk[f] = SIZES[f];
    active = 'multilingual';
    chosen = 'multilingual';
    await askModels.refreshPacks();
    await askModels.removePack();
    const order = callNames().filter((c) => c.startsWith('ask_set_pack') || c.startsWith('ask_model_remove'));
    expect(order).toEqual(['ask_set_pack english', ...PACK_FILES.map((f) => `ask_model_remove ${f}`)]);
    expect(onDisk).toEqual({});
  });

  it('a refused switch deletes nothing and keeps the real active pack', async () => {
    for (const f of PACK_FILES) onDisk[f] = SIZES[f];
    active = 'multilingual';
    refuseEnglish = true;
    await askModels.refreshPacks();
    await askModels.removePack();
    expect(fake.calls.some((c) => c.name === 'ask_model_remove')).toBe(false);
    expect(askModels.activePack).toBe('multilingual');
    expect(askModels.error).toContain('in use');
  });
});

describe('the lines', () => {
  // The native texts as the executable words them; the page never shows their address.
  const URL = 'https://models.example.test/multilingual/v1/multilingual-e5-small.onnx';
  it.each([
    ['network', `network: ${URL}: Failed to connect to models.example.test port 443 after 3 ms: Couldn't connect to server`,
      'Download stopped. Check your connection and try again.'],
    ['network', 'network: while downloading multilingual-e5-small.onnx: no data arrived for 30 seconds',
      'Download stopped. Check your connection and try again.'],
    ['network', `network: ${URL}: http status: 404`, "That didn't work. Try again."],
    ['network', 'network: tokenizer.json does not match the pin — 3 bytes / sha256 ab, expected 5 bytes / sha256 cd. The file was discarded rather than installed.',
      'The download was damaged, so it was thrown away. Try again.'],
    ['path', 'path: /home/me/.local/share/quorvane/models/tokenizer.json.partial: No space left on device',
      "Couldn't save the model. Check there's free space and try again."],
    ['busy', 'busy: a model download is already running', 'Another download is running. Try again once it finishes.'],
  ])('a %s failure "%s" reads "%s", answered or told', async (kind, message, line) => {
    fake.on('ask_model_download', () => {
      throw { kind, message };
    });
    expect(await askModels.download('multilingual-e5-small.onnx')).toBe(false);
    expect(askModels.error).toBe(line);

    fake.on('ask_model_download', () => new Promise(() => {}));
    void askModels.download('tokenizer.json');
    await settle();
    fake.emit('ml:download', { key: 'tokenizer.json', phase: 'failed', received: 0, total: 1, message });
    expect(askModels.error).toBe(line);
  });

  it('a refused radio click leaves the native active pack', async () => {
    await askModels.refreshPacks();
    expect(await askModels.selectPack('multilingual')).toBe(false);
    expect(askModels.activePack).toBe('english');
    expect(askModels.error).toBe('Download it before switching — Ask cannot run a pack that is not here.');
  });

  it('the re-read percentage never passes 100', () => {
    expect(reembedPercentOf({ running: true, done: 250, total: 200 })).toBe(100);
    expect(reembedPercentOf({ running: true, done: 1, total: 3 })).toBe(33);
    expect(reembedPercentOf({ running: true, done: 5, total: 0 })).toBe(0);
  });

  it('the removal question names what it frees, at least 10 MB', () => {
    const row = (installed: boolean, isActive: boolean) => ({ ...status().packs[1], installed, active: isActive });
    const held = (bytes: number[]) => bytes.map((b, i) => ({ ...files()[i], bytes: b }));
    expect(packRemoveMessage(row(false, false), held([0, 0, 0]))).toBe(
      'Stops the download. Search and Ask keep using the built-in English pack.');
    expect(packRemoveMessage(row(true, true), held([1, 1, 1]))).toBe(
      'Frees about 958 MB. Search and Ask go back to the built-in English pack, which re-reads your notes once. '
      + 'You can download it again anytime.');
    expect(packRemoveMessage(row(false, false), held([17_082_730, 0, 0]))).toBe(
      'Frees about 20 MB. Search and Ask keep using the built-in English pack. You can download it again anytime.');
    expect(packRemoveMessage(row(false, false), held([3_000, 0, 0]))).toMatch(/^Frees about 10 MB\./);
  });

  it('a transfer shows only on the all-languages row', () => {
    const view = { busyKey: 'tokenizer.json', phase: 'downloading' as const, received: 8_541_365, total: 17_082_730, packRunning: true, models: [] };
    const [english, multi] = status().packs;
    expect(packDetail(multi, view)).toBe('Downloading 50% · 8.5 MB of 17.1 MB');
    expect(packDetail(multi, { ...view, phase: 'verifying' })).toBe('Checking the download…');
    expect(packDetail(english, view)).toBe('English only, no reranking · ready, nothing to download');
    expect(packDetail({ ...english, installed: false, problem: null }, view)).toBe('English only, no reranking · not installed in this copy');
    expect(packActions(english, view)).toEqual([]);
    expect(packActions(multi, view)).toEqual(['cancel', 'remove']);
  });
});

it('one shared re-read listener, and a finished sweep reads the packs again', async () => {
  await askModels.watch();
  await askModels.watch();
  await settle();
  expect(fake.listenerCount('ask:reembed')).toBe(1);
  const reads = fake.calls.filter((c) => c.name === 'ask_pack_status').length;
  fake.emit('ask:reembed', { pack: 'multilingual', running: true, done: 3, total: 10 });
  expect(askModels.reembed).toEqual({ running: true, done: 3, total: 10 });
  fake.emit('ask:reembed', { pack: 'multilingual', running: false, done: 10, total: 10 });
  await settle();
  expect(fake.calls.filter((c) => c.name === 'ask_pack_status').length).toBe(reads + 1);
});
