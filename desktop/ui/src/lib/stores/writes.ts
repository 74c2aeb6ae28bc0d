// The page's one write queue. Every read-modify-write of the notebook runs in
// turn, so a tick and a second tap (or a tick and a save from the note page)
// never read the same row and undo each other's change.
import { invoke } from '../bridge/client';

let tail: Promise<unknown> = Promise.resolve();
const noteTails = new Map<string, Promise<unknown>>();

/**
 * Runs `job` once everything queued before it has settled and answers the
 * job's own result or failure. A failure stops nothing behind it.
 */
export function inTurn<T>(job: () => Promise<T> | T, noteId?: string): Promise<T> {
  const run = tail.then(() => job());
  const settledRun = run.then(
    () => undefined,
    () => undefined,
  );
  tail = settledRun;
  if (noteId !== undefined) {
    noteTails.set(noteId, settledRun);
    void settledRun.then(() => {
      if (noteTails.get(noteId) === settledRun) noteTails.delete(noteId);
    });
  }
  return run;
}

/** Resolves once every job queued so far for this note has settled; waits for no other note's. */
export function settledFor(noteId: string): Promise<void> {
  return (noteTails.get(noteId) ?? Promise.resolve()).then(() => undefined);
}

/** Resolves once every job queued so far has settled. */
export function settled(): Promise<void> {
  return tail.then(() => undefined);
}

export type Flusher = () => Promise<unknown> | unknown;
const flushers = new Set<Flusher>();

/** An open editor's flusher, run before quitting; the answer removes it. */
export function registerFlush(flush: Flusher): () => void {
  const own: Flusher = () => flush();
  flushers.add(own);
  return () => void flushers.delete(own);
}

/** Runs every flusher at once, then waits for the queue to settle. */
export async function flushPending(): Promise<void> {
  await Promise.all(
    [...flushers].map(async (flush) => {
      try {
        await flush();
      } catch {
        console.warn('[flush] an edit could not be saved before quitting');
      }
    }),
  );
  await settled();
}

/** Lands every write still waiting, then tells the shell it may quit. */
export function flushThenQuit(): Promise<void> {
  return flushPending().finally(() => invoke('app_flush_done').catch(() => {})).then(() => {});
}
