// The save of an open note with a three-way merge on the native side. When
// another device's text landed underneath, the native merge keeps it as a
// conflict copy; this device remembers which copies its own saves made.
import { invoke } from '../bridge/client';
import type { BridgeEntry, SavedEdit } from '../bridge/records';
import { isRecord, readJson, removeStored, writeJson } from '../pageStorage/stored-json';

export const CONFLICT_MARKS_KEY = 'quorvane.conflictCopyMarks.v1';

export interface ConflictMark {
  copyId: string;
  originalId: string;
  losingAt: string;
}

function isMark(v: unknown): v is ConflictMark {
  return isRecord(v) && typeof v.copyId === 'string' && typeof v.originalId === 'string' && typeof v.losingAt === 'string';
}

export function conflictMarks(): ConflictMark[] {
  return readJson(CONFLICT_MARKS_KEY, (v) => (Array.isArray(v) ? v.filter(isMark) : null)) ?? [];
}

/** The notes the marks point at are gone (the notebook was emptied). */
export function clearConflictCopyMarks(): void {
  removeStored(CONFLICT_MARKS_KEY);
}

/** Saves `modified` over `base`; the stored row keeps its own vector. Null: the note is gone. */
export async function saveMerging(modified: BridgeEntry, base: BridgeEntry): Promise<SavedEdit | null> {
  const answer = await invoke('entry_save_merging', {
    modified: { ...modified, embedding: [] },
    base: { ...base, embedding: [] },
  });
  if (answer?.copy && answer.displacedAt)
    writeJson(CONFLICT_MARKS_KEY, [
      ...conflictMarks(),
      { copyId: answer.copy.id, originalId: modified.id, losingAt: answer.displacedAt },
    ]);
  return answer;
}
