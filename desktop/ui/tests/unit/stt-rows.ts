// A speech-model row as the native listing answers it, for the tests.
import type { SttModelRow } from '../../src/lib/bridge/records';

export const NINE = ['en', 'es', 'pt', 'fr', 'de', 'ru', 'ko', 'zh', 'ja'];
export const EUROPEAN = ['en', 'es', 'pt', 'fr', 'de', 'ru'];

export function row(over: Partial<SttModelRow> = {}): SttModelRow {
  return {
    key: 'whisper-base', displayName: 'Whisper Base', engine: 'whisper', languages: NINE, automaticLanguages: [],
    autoDetectsLanguage: true, rank: 1, isDefault: true, installed: false, bytes: 0, expectedBytes: 59_700_000,
    downloading: false, receivedBytes: 0, partialBytes: 0, peakBytes: 300_000_000, fit: { kind: 'fits' },
    offered: true, selectable: false, listensFor: null, ...over,
  };
}
