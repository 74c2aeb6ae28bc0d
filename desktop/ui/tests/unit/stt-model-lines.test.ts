// The speech-model sentences, pure over a row and the listing.
import { describe, expect, it } from 'vitest';
import { loadWording } from '../../src/lib/copy';
import { STOPPED_LINE, failureParts, isDamaged, isRefused, isStopped, resumeLabel } from '../../src/lib/stores/downloadWords';
import { accScore, speedScore } from '../../src/lib/stores/sttModelScores';
import {
  automaticNote, automaticPickerLine, disabledReason, languagesLine, mb, stateLine, substitutionNotice,
  type DownloadView,
} from '../../src/lib/sttModelLines';
import { EUROPEAN, NINE, row } from './stt-rows';


const idle: DownloadView = { busyKey: null, phase: 'idle', received: 0, total: 0, stoppedKey: null };

describe('the row sentences', () => {
  const cases: [string, () => string | null, string | null][] = [
    ['mb just under 100 MB', () => mb(99_999_999), '100.0 MB'],
    ['mb at 100 MB', () => mb(100_000_000), '100 MB'],
    ['mb below', () => mb(59_700_000), '59.7 MB'],
    ['nine languages', () => languagesLine(NINE), 'All nine languages'],
    ['one language', () => languagesLine(['en']), 'English only'],
    ['seven languages', () => languagesLine(['en', 'es', 'pt', 'fr', 'de', 'ru', 'ja']), 'Every language except Korean and Chinese'],
    ['six languages', () => languagesLine(EUROPEAN), 'Every language except Korean, Chinese and Japanese'],
    ['verifying', () => stateLine(row(), { ...idle, busyKey: 'whisper-base', phase: 'verifying' }), 'Checking the download…'],
    ['downloading at 37%', () => stateLine(row(), { ...idle, busyKey: 'whisper-base', phase: 'downloading', received: 22_089_000, total: 59_700_000 }),
      'Downloading 37% · 22.1 MB of 59.7 MB'],
    ['downloading without a total', () => stateLine(row(), { ...idle, busyKey: 'whisper-base', phase: 'downloading', received: 5_000_000 }),
      'Downloading 0% · 5.0 MB of 59.7 MB'],
    ['installed', () => stateLine(row({ installed: true, bytes: 59_700_000 }), idle), '59.7 MB · checksum verified'],
    ['a part on disk', () => stateLine(row({ partialBytes: 412_000_000 }), idle), STOPPED_LINE],
    ['stopped by the connection', () => stateLine(row(), { ...idle, stoppedKey: 'whisper-base' }), STOPPED_LINE],
    ['another row downloading', () => stateLine(row(), { ...idle, busyKey: 'whisper-small', phase: 'downloading' }), '59.7 MB download'],
    ['a file not matching its checksum', () => stateLine(row({ bytes: 59_700_000 }), idle), 'A file is here but it does not match the published checksum'],
    ['nothing on disk', () => stateLine(row(), idle), '59.7 MB download'],
    ['too much memory', () => disabledReason(row({ fit: { kind: 'tooMuchMemory', peakBytes: 1_600_000_000, allowedBytes: 800_000_000 } }), null, 'this computer'),
      'Not enough free memory right now — it needs 1600 MB and this computer has 800 MB to spare.'],
    ['too large', () => disabledReason(row({ fit: { kind: 'tooLargeToDownload', bytes: 1_620_000_000, capBytes: 1_000_000_000 } }), null, 'this computer'),
      'Too large to download on this computer — 1620 MB against a 1000 MB limit.'],
    ['not allow-listed', () => disabledReason(row({ fit: { kind: 'notAllowlisted', device: 'Mac8,1' } }), null, 'this computer'),
      'Not supported on this computer (Mac8,1).'],
    ['not on this platform', () => disabledReason(row({ fit: { kind: 'notOnThisPlatform' } }), 'en'), 'Not available on this platform.'],
    ['installed, language not spoken', () => disabledReason(row({ installed: true, languages: EUROPEAN }), 'ja'),
      'Does not speak Japanese — it covers English, Spanish, Portuguese, French, German and Russian.'],
    ['not installed, language not spoken', () => disabledReason(row({ languages: ['en'] }), 'ja'), null],
    ['installed under Automatic', () => disabledReason(row({ installed: true, languages: ['en'] }), null), null],
    ['resume at 412 of 669 MB', () => resumeLabel(412_000_000, 669_000_000), 'Resume download · 412 of 669 MB'],
    ['resume of 1.5 GB', () => resumeLabel(750_000_000, 1_500_000_000), 'Resume download · 0.75 of 1.50 GB'],
    ['resume of 50 MB', () => resumeLabel(12_340_000, 50_000_000), 'Resume download · 12.3 of 50.0 MB'],
  ];
  it.each(cases)('%s', (_, line, expected) => expect(line()).toBe(expected));
});

describe('Automatic’s notes', () => {
  const parakeet = row({ key: 'parakeet-v3', engine: 'parakeet', languages: EUROPEAN, autoDetectsLanguage: false, installed: true, listensFor: 'fr' });
  it('name what a model that cannot tell the language listens for', () => {
    expect(automaticNote(parakeet, null, 'fr', 'your computer')).toBe(
      "Parakeet will listen for French (your computer's language). For better results, set Spoken language above to the language you speak.");
    expect(automaticNote({ ...parakeet, listensFor: 'en' }, null, 'ja')).toBe(
      'Parakeet will listen for English. For better results, set Spoken language above to the language you speak.');
    expect(automaticNote(parakeet, 'fr', 'fr')).toBeNull();
    expect(automaticNote({ ...parakeet, installed: false }, null, 'fr')).toBeNull();
  });
  it('the picker line names the language heard only when the model cannot detect it', () => {
    const listing = { models: [parakeet, row({ installed: true })], heardIn: 'fr', choice: { kind: 'use', key: 'parakeet-v3' } as const };
    expect(automaticPickerLine(listing, null)).toBe('Automatic: Parakeet uses French.');
    expect(automaticPickerLine({ ...listing, choice: { kind: 'substituted', used: 'parakeet-v3', preferred: 'x', language: null } }, null))
      .toBe('Automatic: Parakeet uses French.');
    expect(automaticPickerLine(listing, 'fr')).toBeNull();
    expect(automaticPickerLine({ ...listing, choice: { kind: 'use', key: 'whisper-base' } }, null)).toBeNull();
    expect(automaticPickerLine({ ...listing, heardIn: null }, null)).toBeNull();
  });
  it('the substitution notice names the language in the device’s language', async () => {
    await loadWording('fr');
    const s = { usedDisplayName: 'Whisper Small', preferredDisplayName: 'Parakeet V2' };
    expect(substitutionNotice({ ...s, language: null }, 'en')).toBe('Transcribed with Whisper Small — Parakeet V2 cannot tell which language it heard.');
    expect(substitutionNotice({ ...s, language: 'de' }, 'en')).toBe('Transcribed with Whisper Small — Parakeet V2 does not speak German.');
    expect(substitutionNotice({ ...s, language: 'de' }, 'fr')).toBe('Transcrit avec Whisper Small — Parakeet V2 ne parle pas allemand.');
  });
});

describe('download words', () => {
  const url = 'http://127.0.0.1:5000/ggml/v1/ggml-base-q5_1.bin';
  it.each([
    [{ kind: 'network', message: `${url}: http status: 404` }, 'refused'],
    [{ kind: 'network', message: 'ggml-base-q5_1.bin does not match the pin — sha256 ab, expected cd' }, 'damaged'],
    [{ kind: 'network', message: 'ggml-base-q5_1.bin is longer than the pin — 3 bytes against 2' }, 'damaged'],
    [{ kind: 'network', message: `${url}: http status: 503` }, 'stopped'],
    [{ kind: 'network', message: 'connection reset' }, 'stopped'],
    [{ kind: 'path', message: '/x: denied' }, 'other'],
    [`network: ${url}: http status: 410`, 'refused'],
    ['network: connection reset', 'stopped'],
  ])('%j reads as %s', (from, word) => {
    const f = failureParts(from);
    const got = isDamaged(f) ? 'damaged' : isRefused(f) ? 'refused' : isStopped(f) ? 'stopped' : 'other';
    expect(got).toBe(word);
  });
  it('an event’s text splits at its first colon', () => {
    expect(failureParts(`network: ${url}: http status: 404`)).toEqual({ kind: 'network', message: `${url}: http status: 404` });
  });
});

describe('the score table', () => {
  it('has a score only for a listed model and language', () => {
    expect([speedScore('whisper-turbo'), accScore('whisper-turbo', 'zh'), accScore('parakeet-v3', 'de')]).toEqual([11, 84, 95]);
    expect([accScore('parakeet-v3', 'ja'), accScore('parakeet-v2', 'es'), speedScore('nope'), accScore('whisper-base', 'it')])
      .toEqual([null, null, null, null]);
  });
});
