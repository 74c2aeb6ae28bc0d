// The three page-storage values a dictation reads at each press to choose
// its clean-up. They are this computer's own (the local model is this
// computer's download); storage that throws reads as the defaults.
import type { CleanupChoice } from '../bridge/records';
import { removeStored } from '../pageStorage/stored-json';
import { readStored, writeStored } from '../pageStorage/page-storage';

export const AI_CLEANUP_KEY = 'quorvane.dictation.aiCleanup.v1';
export const CLEANUP_INSTRUCTIONS_KEY = 'quorvane.dictation.cleanupInstructions.v1';
export const CLEANUP_WITH_KEY = 'quorvane.dictation.cleanupWith.v1';

export type Cleaner = 'local' | 'byok';

/** Off unless exactly "true". */
export const storedEnabled = (): boolean => readStored(AI_CLEANUP_KEY) === 'true';
export const storeEnabled = (on: boolean): void => void writeStored(AI_CLEANUP_KEY, on ? 'true' : 'false');

/** "local" unless exactly "byok". */
export const storedWith = (): Cleaner => (readStored(CLEANUP_WITH_KEY) === 'byok' ? 'byok' : 'local');
export const storeWith = (w: Cleaner): void => void writeStored(CLEANUP_WITH_KEY, w);

/** The person's instructions, or null for the built-in ones. */
export const storedInstructions = (): string | null => readStored(CLEANUP_INSTRUCTIONS_KEY);
export function storeInstructions(text: string | null): void {
  if (text === null) removeStored(CLEANUP_INSTRUCTIONS_KEY);
  else writeStored(CLEANUP_INSTRUCTIONS_KEY, text);
}

/**
 * What a dictation sends: null with AI clean-up off; otherwise the cleaner,
 * and the instructions only when they say something. A provider choice
 * names no address or key: the native side reads its own saved setup.
 */
export function cleanupChoice(): CleanupChoice {
  if (!storedEnabled()) return null;
  const prompt = storedInstructions();
  const choice: { kind: Cleaner; prompt?: string } = { kind: storedWith() };
  if (prompt !== null && prompt.trim().length > 0) choice.prompt = prompt;
  return choice;
}
