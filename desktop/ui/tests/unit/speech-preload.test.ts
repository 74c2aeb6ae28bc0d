// The speech model preload's requests over the in-memory transport, with a
// fake clock: the 2000 ms wait is the behaviour under test.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport } from '../../src/lib/bridge/fake';
import { PRELOAD_AFTER_MS, followSpeechPreload } from '../../src/lib/dictation/speechPreload.svelte';
import { prefs, resetSettingsForTests } from '../../src/lib/stores/settings.svelte';

let sent: [string, unknown][];
beforeEach(() => {
  vi.useFakeTimers();
  resetSettingsForTests();
  sent = [];
  const fake = createFakeTransport();
  setTransport(fake);
  for (const name of ['stt_speech_load', 'stt_preload']) fake.on(name, (a) => (sent.push([name, a]), null));
});
afterEach(() => vi.useRealTimers());

it('tells every value of the setting, and preloads only under "When the app opens" once the window settled', async () => {
  prefs.speechModelLoad = 'launch';
  const stop = followSpeechPreload();
  flushSync();
  await vi.advanceTimersByTimeAsync(PRELOAD_AFTER_MS - 1);
  expect(sent).toEqual([['stt_speech_load', { when: 'launch' }]]);
  await vi.advanceTimersByTimeAsync(1);
  expect(sent.at(-1)).toEqual(['stt_preload', { language: null, model: null }]);
  prefs.speechModelLoad = 'dictate';
  flushSync();
  await vi.advanceTimersByTimeAsync(0);
  expect(sent.slice(2)).toEqual([['stt_speech_load', { when: 'dictate' }]]);
  stop();
});

it('under "When you dictate" nothing is preloaded', async () => {
  prefs.speechModelLoad = 'dictate';
  const stop = followSpeechPreload();
  flushSync();
  await vi.advanceTimersByTimeAsync(PRELOAD_AFTER_MS * 2);
  expect(sent).toEqual([['stt_speech_load', { when: 'dictate' }]]);
  stop();
});
