// The notebook closing while the program runs (damage met, or a reopen after
// a disk error that failed). The native side then answers
// "notebook_open_failure" as after a start that could not open it, and tells
// every window that everything changed ("data:changed"); a window showing
// the notebook asks again on each such change and, once the answer names a
// failure, shows the cannot-open screen in its place. Nothing opens it again
// within this page: a retry that opens it restarts the application.
import { follow, invoke } from '../bridge/client';
import type { NotebookOpenFailure } from '../bridge/records';
import type { Unlisten } from '../bridge/transport';

export const notebookClosed = $state<{ failure: NotebookOpenFailure | null }>({ failure: null });

const named = (answer: unknown): answer is NotebookOpenFailure => answer === 'storageFull' || answer === 'cannotOpen';

/**
 * Follows the notebook's failure from now on: `closed` runs once, when it is
 * first answered; the following then ends. An unanswered question is not a
 * failure.
 */
export async function followNotebookClosed(closed: (failure: NotebookOpenFailure) => void = () => {}): Promise<Unlisten> {
  let off: Unlisten | null = null;
  let ended = false;
  const stop = () => {
    ended = true;
    const was = off;
    off = null;
    was?.();
  };
  const apply = (answer: unknown) => {
    if (ended || !named(answer)) return;
    stop();
    notebookClosed.failure = answer;
    closed(answer);
  };
  const unlisten = await follow('data:changed', () => invoke('notebook_open_failure'), apply);
  // Answered by the first read: nothing more to follow.
  if (ended) unlisten();
  else off = unlisten;
  return stop;
}
