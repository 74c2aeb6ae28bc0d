// The words of the diagnostics panel, shared by the Privacy settings and
// the notebook-unavailable screen. On this system the saved file holds the
// program's own crash notes, never the operating system's reports.
export const DEVICE_NOUN = 'this computer';

export const diagWords = {
  footer: `Quorvane keeps a diagnostic log on ${DEVICE_NOUN} to help fix problems. It never includes what you write or say, and it's only shared if you send it.`,
  saveHolds:
    "Saves one .zip file where you choose. It holds the diagnostic log, which never includes what you write or say. Quorvane doesn't send the file anywhere: you choose who gets it.",
  button: 'Save diagnostics…',
  heading: 'Before you save diagnostics',
  chooseWhere: 'Choose where to save',
  cancelled: 'Nothing was saved.',
  failed: "Couldn't save the diagnostics.",
  saved: (path: string) => `Saved to ${path}`,
} as const;
