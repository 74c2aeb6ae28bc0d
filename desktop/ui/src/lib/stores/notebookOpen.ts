// The notebook that did not open at start: why, and a try again. A try
// that opens it restarts the application, so it answers null.
import { currentTransport, invoke } from '../bridge/client';
import type { NotebookOpenFailure } from '../bridge/records';

/** The failure with why, in the system's words, and where the notebook file is. */
export interface NotebookOpenDetail {
  failure: NotebookOpenFailure;
  reason: string;
  path: string;
}

/** The failure's detail ("notebook_open_failure" asked for it); null once the notebook is open. */
export function notebookOpenReason(): Promise<NotebookOpenDetail | null> {
  return currentTransport().invoke('notebook_open_failure', { detail: true }) as Promise<NotebookOpenDetail | null>;
}

export function retryNotebookOpen(): Promise<NotebookOpenFailure | null> {
  return invoke('notebook_open_retry');
}
