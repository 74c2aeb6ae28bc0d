// The notebook that did not open at start: why, and a try again. A try
// that opens it restarts the application, so it answers null.
import { invoke } from '../bridge/client';
import type { NotebookOpenFailure } from '../bridge/records';

export function retryNotebookOpen(): Promise<NotebookOpenFailure | null> {
  return invoke('notebook_open_retry');
}
