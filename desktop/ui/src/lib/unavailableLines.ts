// The line each window says when the notebook cannot be opened (at start,
// or closed while the program runs).
import type { NotebookOpenFailure } from './bridge/records';

export const UNAVAILABLE_LINES: Record<NotebookOpenFailure, string> = {
  storageFull: 'Storage is full, free some space and reopen Quorvane',
  cannotOpen: "Quorvane can't open your notes right now. Restart this device, then reopen Quorvane.",
};
