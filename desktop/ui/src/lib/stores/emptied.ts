// What every window forgets when the notebook is emptied or replaced: the
// words and marks that described notes that are no longer there. The native
// job says which it was; only the window itself says it cleared.
import { invoke, listen } from '../bridge/client';
import type { Unlisten } from '../bridge/transport';
import { accountHooks } from './accountHooks';
import { alertOpen } from './alertOpen.svelte';
import { forgetCaptureWords } from './captureDraft';
import { forget as forgetDictationHistory } from './dictationHistory.svelte';
import { clearAllDrafts } from './drafts';
import { loginItem } from './loginItem.svelte';
import { dropActionToasts } from './toast.svelte';

export type LeavingJob = 'emptied' | 'replaced' | 'wiped';

/**
 * Forgets everything that describes the notes: the Ask history, the editor's
 * drafts, the conflict-copy marks, toasts whose action would put note text
 * back, a waiting click on an alert, the owed start-at-login question, and,
 * unless the notes were replaced by a Bring in, the capture card's words.
 */
export function forgetWhatHeldTheNotes({ keepCaptureWords = false }: { keepCaptureWords?: boolean } = {}): void {
  if (!keepCaptureWords) forgetCaptureWords();
  accountHooks.clearAskHistory();
  clearAllDrafts();
  accountHooks.clearConflictMarks();
  dropActionToasts();
  alertOpen.waiting = null;
  loginItem.owed = false;
}

async function clearFor(job: LeavingJob): Promise<void> {
  forgetWhatHeldTheNotes({ keepCaptureWords: job === 'replaced' });
  // Delete all data also takes the clean-up instructions back to the built-in
  // ones, and the dictation history it deleted leaves the screen.
  if (job === 'wiped') {
    accountHooks.resetCleanupInstructions();
    forgetDictationHistory();
  }
  await invoke('leaving_page_cleared').catch(() => console.warn('[emptied] could not say this window cleared'));
}

function asJob(value: unknown): LeavingJob | null {
  return value === 'emptied' || value === 'replaced' || value === 'wiped' ? value : null;
}

async function heardEmptied(): Promise<void> {
  let job: LeavingJob | null;
  try {
    job = asJob(await invoke('leaving_page_owed'));
  } catch {
    // The job stays owed for the next start; the notes are gone all the same.
    forgetWhatHeldTheNotes();
    return;
  }
  await clearFor(job === 'wiped' ? 'wiped' : 'emptied');
}

let following: Promise<Unlisten> | null = null;

/**
 * Once per window, from its start: listens first, then clears for a job a
 * kill may have stopped before any window heard of it.
 */
export function followEmptied(): Promise<Unlisten> {
  if (following) return following;
  following = (async () => {
    const offEmptied = await listen('notebook:emptied', () => void heardEmptied());
    const offReplaced = await listen('notebook:replaced', () => void clearFor('replaced'));
    try {
      const owed = asJob(await invoke('leaving_page_owed'));
      if (owed !== null) await clearFor(owed);
    } catch {
      console.warn('[emptied] could not read what the last emptying left owed');
    }
    return () => {
      offEmptied();
      offReplaced();
      following = null;
    };
  })();
  return following;
}
