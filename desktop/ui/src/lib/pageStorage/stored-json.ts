// Page-storage records kept as JSON. A value that does not parse, or parses
// to the wrong shape, reads as empty; a write that fails is dropped.
import { readStored, writeStored } from './page-storage';

export function readJson<T>(key: string, shape: (value: unknown) => T | null): T | null {
  const text = readStored(key);
  if (text === null) return null;
  try {
    return shape(JSON.parse(text));
  } catch {
    return null;
  }
}

export function writeJson(key: string, value: unknown): void {
  writeStored(key, JSON.stringify(value));
}

export function removeStored(key: string): void {
  try {
    globalThis.localStorage?.removeItem(key);
  } catch {
    /* storage that cannot be written is ignored */
  }
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
