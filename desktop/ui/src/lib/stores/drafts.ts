// Crash-safe drafts of the note editor. Page storage is the only state: each
// edit is written synchronously, so a relaunch reads exactly what was typed.
import { invoke, nowIso } from '../bridge/client';
import { trimmingTrailingEmptyBlocks } from '../markdown';
import { saveMerging } from './merging';
import { isRecord, readJson, removeStored, writeJson } from '../pageStorage/stored-json';
import { inTurn } from './writes';

export const DRAFTS_KEY = 'quorvane.unsavedDrafts.v1';

export interface Draft {
  text: string;
  /** `updatedAt` of the version the editor loaded, moved on by its own saves. */
  base: string;
  /** The note's text at `base`; absent in older records. */
  baseText?: string;
}

function readDraft(v: unknown): Draft | null {
  if (!isRecord(v) || typeof v.text !== 'string' || typeof v.base !== 'string') return null;
  const d: Draft = { text: v.text, base: v.base };
  if (typeof v.baseText === 'string') d.baseText = v.baseText;
  return d;
}

export function heldDrafts(): Record<string, Draft> {
  const all =
    readJson(DRAFTS_KEY, (v) => {
      if (!isRecord(v)) return null;
      const out: Record<string, Draft> = {};
      for (const [id, raw] of Object.entries(v)) {
        const d = readDraft(raw);
        if (d) out[id] = d;
      }
      return out;
    }) ?? {};
  return all;
}

function store(all: Record<string, Draft>): void {
  if (Object.keys(all).length === 0) removeStored(DRAFTS_KEY);
  else writeJson(DRAFTS_KEY, all);
}

export function recordDraft(id: string, text: string, base: string, baseText?: string): void {
  const all = heldDrafts();
  const held = all[id];
  if (held) held.text = text;
  else all[id] = baseText === undefined ? { text, base } : { text, base, baseText };
  store(all);
}

/** The editor's save of `text` landed as version `updatedAt`. */
export function draftSaved(id: string, text: string, updatedAt: string, savedText?: string): void {
  const all = heldDrafts();
  const held = all[id];
  if (!held) return;
  if (trimmingTrailingEmptyBlocks(held.text) === trimmingTrailingEmptyBlocks(text)) delete all[id];
  else {
    held.base = updatedAt;
    if (savedText !== undefined) held.baseText = savedText;
  }
  store(all);
}

export function forgetDraft(id: string): void {
  const all = heldDrafts();
  if (!(id in all)) return;
  delete all[id];
  store(all);
}

export function clearAllDrafts(): void {
  removeStored(DRAFTS_KEY);
}

/** Writes back what the last session left unsaved; answers how many were written. */
export async function recoverDrafts(): Promise<number> {
  let written = 0;
  for (const [id, draft] of Object.entries(heldDrafts())) {
    let failed = false;
    await inTurn(async () => {
      try {
        if (await recoverOne(id, draft)) written++;
      } catch {
        failed = true;
        console.warn('[drafts] could not recover an unsaved edit; it is kept for the next launch');
      }
    }, id);
    if (!failed) forgetDraft(id);
  }
  return written;
}

async function recoverOne(id: string, draft: Draft): Promise<boolean> {
  const fresh = await invoke('entry_get', { id });
  if (!fresh || fresh.text === draft.text) return false;
  if (draft.baseText !== undefined) {
    const saved = await saveMerging(
      { ...fresh, text: trimmingTrailingEmptyBlocks(draft.text) },
      { ...fresh, text: draft.baseText },
    );
    return saved !== null;
  }
  // Without the base text there is nothing to merge against: a newer note wins.
  if (fresh.updatedAt > draft.base) return false;
  const answer = await invoke('entry_update_if_exists', { id, patch: { text: draft.text, updatedAt: nowIso() } });
  return answer !== null;
}
