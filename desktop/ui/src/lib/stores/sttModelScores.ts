// Measured speed and accuracy of each speech model, fixed in the
// application. Speed is a percentage of the fastest model's speed; accuracy
// is 100 minus the corpus error rate in one language. A model or language
// not listed has no score.
const LANGS = ['en', 'es', 'pt', 'fr', 'de', 'ru', 'zh', 'ja', 'ko'] as const;

const TABLE: Record<string, { speed: number; acc: (number | null)[] }> = {
  'whisper-base': { speed: 100, acc: [88, 85, 82, 73, 69, 73, 62, 72, 84] },
  'whisper-small': { speed: 35, acc: [92, 92, 90, 85, 90, 85, 74, 85, 93] },
  'whisper-turbo': { speed: 11, acc: [94, 95, 93, 94, 95, 93, 84, 91, 94] },
  'parakeet-v3': { speed: 76, acc: [93, 95, 93, 94, 95, 92, null, null, null] },
  'parakeet-v2': { speed: 79, acc: [95, null, null, null, null, null, null, null, null] },
};

export function speedScore(key: string): number | null {
  return Object.hasOwn(TABLE, key) ? TABLE[key].speed : null;
}

export function accScore(key: string, language: string): number | null {
  const at = (LANGS as readonly string[]).indexOf(language);
  if (!Object.hasOwn(TABLE, key) || at < 0) return null;
  return TABLE[key].acc[at];
}
