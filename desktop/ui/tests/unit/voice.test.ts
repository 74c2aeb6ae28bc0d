// The take store and the drain over the in-memory transport: the orderings
// here (an event overtaking an answer, rows failing in a chosen pattern)
// cannot be produced on demand by the real executable.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import { agreeToCard, aiConsentHands, consentCard, resetSettingsForTests } from '../../src/lib/stores/settings.svelte';
import { reloadSpokenLanguageForTests, SPOKEN_LANGUAGE_KEY } from '../../src/lib/stores/spokenLanguage.svelte';
import { clearToastsForTests, toasts } from '../../src/lib/stores/toast.svelte';
import { newestTaken, ownTake, resetVoiceForTests, voice } from '../../src/lib/stores/voice.svelte';
import { drainVoice } from '../../src/lib/stores/voiceQueue.svelte';
import { timerText, voiceLinks } from '../../src/lib/overlays/voiceLinks';
import { keptFailure, saysKept, toldKey, voiceFailure } from '../../src/lib/voiceWords';

let fake: FakeTransport;
const settle = async () => {
  for (let i = 0; i < 30; i++) await Promise.resolve();
};
const named = (name: string) => fake.calls.filter((c) => c.name === name).map((c) => c.args);
const deferred = <T>() => {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
};
const started = (take: number) => ({ device: 'Monitor of Null Output', sampleRate: 16000, channels: 1, route: 'device', take });
const transcript = (text: string) => ({ text, language: 'en', model: 'whisper-base', substitution: null, notebookReset: false });

beforeEach(() => {
  localStorage.clear();
  fake = createFakeTransport();
  setTransport(fake);
  for (const name of ['voice_spool_settle', 'voice_cancel', 'voice_close', 'event:emit']) fake.on(name, () => null);
  resetSettingsForTests();
  resetVoiceForTests();
  clearToastsForTests();
  consentCard.overApp = false;
});
afterEach(() => vi.restoreAllMocks());

describe('the take store', () => {
  it('sends the choices as they stand, and holds the row once the start answers', async () => {
    fake.on('voice_start', () => started(3));
    await voice.start('phone');
    const [args] = named('voice_start');
    expect(args).toMatchObject({ source: 'phone', language: null, vocabulary: '', engine: 'device', consent: 'undecided', model: null });
    expect(args.id).toMatch(/^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$/);
    expect(voice).toMatchObject({ recording: true, heldId: args.id, device: 'Monitor of Null Output', question: false });
    expect(ownTake()).toBe(3);
  });

  it('a "voice:taken" naming a later take that overtakes the start answer ends the take when the answer lands', async () => {
    const answer = deferred<unknown>();
    fake.on('voice_start', () => answer.promise);
    const starting = voice.start('phone');
    await settle();
    fake.emit('voice:taken', { id: 'OTHER', take: 8, kept: true });
    answer.resolve(started(7));
    await starting;
    expect(newestTaken()).toBe(8);
    expect(voice.recording).toBe(false);
    expect(voice.heldId).toBeNull();
    expect(voice.error?.message).toBe('The microphone stopped. What you said so far is saved.');
  });

  it('levels, errors and takes for an older take or another window land nowhere', async () => {
    fake.on('voice_start', () => started(5));
    await voice.start('phone');
    const held = voice.heldId;
    fake.emit('voice:taken', { id: 'OLDER', take: 4, kept: true });
    fake.emit('voice:taken', { id: held, take: 5, kept: false });
    fake.emit('voice:level', { rms: 0.25, peak: 0.5, seconds: 1.5, capped: false });
    expect(voice).toMatchObject({ recording: true, heldId: held, seconds: 1.5 });
    expect(voice.levels).toEqual([expect.closeTo(0.95, 5)]);
    voice.cancel();
    fake.emit('voice:error', { message: 'gone', kept: true });
    fake.emit('voice:level', { rms: 1, peak: 1, seconds: 9, capped: false });
    expect(voice.error).toBeNull();
    expect(voice.levels).toEqual([]);
    expect(named('voice_cancel')).toHaveLength(1);
  });

  it('a blank transcript drops the hold; words keep it until the note is saved', async () => {
    fake.on('voice_start', () => started(1));
    fake.on('voice_stop', () => ({ id: voice.heldId, seconds: 2, samples: 32000, capped: false }));
    let text = '   ';
    fake.on('voice_transcribe', () => transcript(text));
    await voice.start('phone');
    await voice.stopAndTranscribe();
    expect(voice.heldId).toBeNull();
    text = 'buy milk';
    await voice.start('phone');
    const id = voice.heldId;
    const kept = vi.fn(() => expect(voice.transcribing).toBe(true));
    expect((await voice.stopAndTranscribe(kept)).text).toBe('buy milk');
    expect(kept).toHaveBeenCalledOnce();
    expect(voice.heldId).toBe(id);
    await voice.settleSaved();
    expect(named('voice_spool_settle').at(-1)).toEqual({ id, outcome: 'committed' });
    expect(voice.heldId).toBeNull();
  });

  it('a question take that fails settles its row "cancelled" and never says the recording is saved', async () => {
    fake.on('voice_start', () => started(2));
    fake.on('voice_stop', () => ({ id: voice.heldId, seconds: 2, samples: 32000, capped: false }));
    fake.fail('voice_transcribe', { kind: 'voiceConsent', message: 'voiceConsent: off' });
    await voice.start();
    const id = voice.heldId;
    expect(voice.question).toBe(true);
    const failure = await voice.stopAndTranscribe().then(() => null, (e) => voiceFailure(e, { question: true }));
    expect(failure?.message).toBe('Transcription failed — try again.');
    expect(named('voice_spool_settle')).toContainEqual({ id, outcome: 'cancelled' });
    expect(voice.heldId).toBeNull();
    // A question's microphone loss is not "saved" either.
    expect(keptFailure('micStopped', { question: true }).message).toBe('Transcription failed — try again.');
  });

  it('close leaves the recording in the spool; a second close or cancel sends nothing', async () => {
    fake.on('voice_start', () => started(1));
    await voice.start('shortcut');
    voice.close();
    voice.close();
    voice.cancel();
    expect(named('voice_close')).toHaveLength(1);
    expect(named('voice_cancel')).toHaveLength(0);
    await vi.waitFor(() => expect(named('event:emit')).toEqual([{ event: 'voice:drain', payload: null }]));
  });

  it.each(['close', 'cancel'] as const)('%s while recording asks for the drain only once the take has ended natively', async (how) => {
    // The take is in the spool only when the host has ended it: a drain that
    // looked sooner would find nothing and leave the take for the next one.
    const ended = deferred<null>();
    fake.on('voice_start', () => started(1));
    fake.on(how === 'close' ? 'voice_close' : 'voice_cancel', () => ended.promise);
    await voice.start('shortcut');
    voice[how]();
    await vi.waitFor(() => expect(named(how === 'close' ? 'voice_close' : 'voice_cancel')).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 0));
    expect(named('event:emit')).toEqual([]);
    ended.resolve(null);
    await vi.waitFor(() => expect(named('event:emit')).toEqual([{ event: 'voice:drain', payload: null }]));
  });

  it('page storage that throws loses only the language choice', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('private mode');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('private mode');
    });
    reloadSpokenLanguageForTests();
    expect(voice.language).toBe('auto');
    voice.setLanguage('fr');
    expect(voice.language).toBe('fr');
    fake.on('voice_start', () => started(1));
    await voice.start('phone');
    expect(named('voice_start')[0].language).toBe('fr');
    vi.restoreAllMocks();
    expect(localStorage.getItem(SPOKEN_LANGUAGE_KEY)).toBeNull();
  });
});

describe('the failure lines', () => {
  it.each([
    [{ kind: 'voiceKept', message: 'setAside' }, { route: 'device' }, "A recording couldn't be transcribed on this device. It's still saved.", 'setAside', true],
    [{ kind: 'voiceKept', message: 'signInOrModel' }, {}, 'Sign in to transcribe — your recording is saved.', 'prompt', true],
    [{ kind: 'voiceKept', message: 'blankKept' }, {}, "A recording came back with no words. It's still saved.", 'blank', true],
    [{ kind: 'voiceDropped', message: 'silent' }, {}, "Didn't catch any audio — try again.", null, false],
    [{ kind: 'voiceDropped', message: 'tooShort' }, { heldKey: true }, 'That was too short to catch — press and hold to record.', null, false],
    [{ kind: 'voiceBusy', message: 'voiceBusy: try again in 12 s' }, {}, 'The transcription service is busy — try again in 12 s.', null, false],
    [{ kind: 'voiceBusy', message: 'voiceBusy: later' }, {}, 'The transcription service is busy — try again shortly.', null, false],
    [{ kind: 'voiceConsent', message: 'off' }, {}, 'Cloud transcription is off — your recording is saved.', 'consent', true],
    [{ kind: 'voiceNeedsModel', message: 'x' }, {}, 'Your recording is saved and will be transcribed on this device.', 'prompt', true],
    [{ kind: 'cpuUnsupported', message: 'x' }, { os: 'linux' }, "Voice notes can't be transcribed on this PC. Its processor is missing features the speech engine needs (AVX2).", null, false],
  ] as const)('%j says its line, its told word and whether it is kept', (error, context, line, told, kept) => {
    const failure = voiceFailure(error, context);
    expect(failure.message).toBe(line);
    expect(toldKey(failure)).toBe(told);
    expect(saysKept(failure)).toBe(kept);
  });
});

describe('the failure links', () => {
  const labels = (kind: string, word: string | undefined, unsaved: boolean, signedIn: boolean, canSignIn: boolean) =>
    voiceLinks({ kind, message: '', word }, unsaved, signedIn, canSignIn).map((l) => l.label);
  it.each([
    ['voiceKept', 'signInOrModel', false, false, true, ['Sign in', 'Download', 'Not now']],
    ['voiceKept', 'signInOrModel', true, false, true, ['Not now']],
    ['voiceNoTranscriber', undefined, false, false, true, ['Download on-device model', 'Sign in to use cloud', 'Not now']],
    ['voiceNoTranscriber', undefined, false, true, true, ['Download on-device model', 'Not now']],
    // A build with no sign-in provider has no cloud to offer.
    ['voiceNoTranscriber', undefined, false, false, false, ['Download on-device model', 'Not now']],
    ['voiceMicOff', undefined, true, false, true, ['Open System Settings']],
    ['voiceNeedsModel', undefined, true, false, true, []],
    ['voiceNeedsModel', undefined, false, false, true, ['Download']],
    ['stt', undefined, false, false, true, ['Open Settings']],
    ['audio', undefined, false, false, true, []],
  ] as const)('%s %s (unsaved words %s, signed in %s, can sign in %s) offers %j', (kind, word, unsaved, signedIn, canSignIn, want) => {
    expect(labels(kind, word, unsaved, signedIn, canSignIn)).toEqual(want);
  });

  it('the timer counts minutes and two-digit seconds from the capture\'s own seconds', () => {
    expect([0, 9.9, 61, 600, Number.NaN].map(timerText)).toEqual(['0:00', '0:09', '1:01', '10:00', '0:00']);
  });
});

describe('the drain', () => {
  interface Row { id: string; fail?: { kind: string; message: string }; text?: string; startedAtMs?: number }
  function script(rows: Row[], toldBefore = new Set<string>()) {
    fake.on('voice_spool_next', ({ seen }) => {
      const next = rows.find((r) => !(seen as string[]).includes(r.id));
      return next ? { id: next.id, startedAtMs: next.startedAtMs ?? 1_700_000_000_000, source: 'phone', route: 'cloud' } : null;
    });
    fake.on('voice_transcribe', ({ id }) => {
      const row = rows.find((r) => r.id === id)!;
      if (row.fail) throw row.fail;
      return transcript(row.text ?? '');
    });
    fake.on('voice_spool_told', ({ id, line }) => {
      const key = `${id}/${line}`;
      const first = !toldBefore.has(key);
      toldBefore.add(key);
      return first;
    });
  }
  const consent = { kind: 'voiceConsent', message: 'voiceConsent: not agreed' };

  it('three consent rows and one set aside: the consent line once, told for the three, the fourth left for later', async () => {
    aiConsentHands('signedOut', null);
    agreeToCard();
    script([{ id: 'A', fail: consent }, { id: 'B', fail: { kind: 'voiceKept', message: 'setAside' } }, { id: 'C', fail: consent }, { id: 'D', fail: consent }]);
    await drainVoice();
    expect(named('voice_spool_told')).toEqual([{ id: 'A', line: 'consent' }, { id: 'C', line: 'consent' }, { id: 'D', line: 'consent' }]);
    expect(toasts.map((t) => t.message)).toEqual(['Cloud transcription is off — your recording is saved.']);
    expect(named('voice_spool_settle')).toEqual(['A', 'B', 'C', 'D'].map((id) => ({ id, outcome: 'release' })));
  });

  it('without the consent card\'s yes the consent rows raise the card instead of a toast', async () => {
    script([{ id: 'A', fail: consent }]);
    await drainVoice();
    expect(consentCard.overApp).toBe(true);
    expect(toasts).toHaveLength(0);
  });

  it('"offline" stops a pass at once; "stt" goes on to the next row', async () => {
    script([{ id: 'A', fail: { kind: 'stt', message: 'decode' } }, { id: 'B', fail: { kind: 'offline', message: 'offline' } }, { id: 'C', text: 'x' }]);
    await drainVoice();
    expect(named('voice_transcribe').map((a) => a.id)).toEqual(['A', 'B']);
  });

  it('writes a row once, under its own id, dated at the recording\'s start, even when two passes meet it', async () => {
    const notes = new Map<string, Record<string, unknown>>();
    fake.on('entry_get', ({ id }) => notes.get(id as string) ?? null);
    fake.on('entry_upsert', ({ entry }) => {
      const e = entry as Record<string, unknown>;
      notes.set(e.id as string, e);
      return e;
    });
    fake.on('parse_capture', ({ raw }) => ({
      kind: 'reminder', categoryId: null, dueDate: '2030-01-02T09:00:00.000Z', hasTime: true, message: raw, tokens: [],
      needsTimePrompt: false, strippedText: raw,
    }));
    for (const name of ['data_changed', 'usage_record']) fake.on(name, () => null);
    // The spool answers the row again, as it does when a kill came after the write.
    let served = 0;
    fake.on('voice_spool_next', () => (served++ < 2 ? { id: 'R1', startedAtMs: Date.UTC(2026, 0, 5, 8), source: 'shortcut', route: 'device' } : null));
    fake.on('voice_transcribe', () => transcript(' "remind me" to stretch '));
    await Promise.all([drainVoice(), drainVoice()]);
    expect(notes.size).toBe(1);
    expect(named('entry_upsert')).toHaveLength(1);
    expect(notes.get('R1')).toMatchObject({ sourceRecordingId: 'R1', createdAt: '2026-01-05T08:00:00.000Z', kind: 'reminder', text: '"remind me" to stretch' });
    expect(JSON.stringify(named('parse_capture')[0].configOverrides)).toContain('"honorQuoteShields":false');
    expect(named('voice_spool_settle').filter((a) => a.outcome === 'committed')).toHaveLength(2);
  });
});
