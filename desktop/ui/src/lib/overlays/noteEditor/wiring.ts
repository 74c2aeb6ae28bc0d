// The note editor wired to the page: reads of the last commit, the merging
// save, pin and lock in turn on the write queue, the note parse options and
// the crash-safe draft records.
import { invoke } from '../../bridge/client';
import { data, invalidate, notesReplacements, saveMerging } from '../../stores/data.svelte';
import { draftSaved, forgetDraft, recordDraft } from '../../stores/drafts';
import { prefs } from '../../stores/settings.svelte';
import { showError } from '../../stores/toast.svelte';
import { ui } from '../../stores/ui.svelte';
import { inTurn } from '../../stores/writes';
import { noteEditOptions } from '../captureOptions';
import { datePhraseIn, nextDefaultReminderInstant } from '../parse';
import type { NoteSeams, NoteStore } from './index';

export const SAVE_FAILED = "Couldn't save your changes. Try again.";

/** Whether a notebook replacement is running. No account move can bring a notebook in yet. */
export const notebookReplacing = (): boolean => false;

export function pageNoteStore(): NoteStore {
  return {
    read: (id) => invoke('entry_show', { id }),
    save: (modified, base) => saveMerging(modified, base),
    flip: (id, patch) => inTurn(() => invoke('entry_update_if_exists', { id, patch }), id),
    inTurn: (job, id) => inTurn(job, id),
    datePhrase: async (text) =>
      datePhraseIn(text, await invoke('parse_capture', { raw: text, configOverrides: noteEditOptions(true) })),
    parse: (text, established) => invoke('parse_capture', { raw: text, configOverrides: noteEditOptions(established) }),
    version: () => data.version,
    replacing: notebookReplacing,
    replacements: notesReplacements,
    invalidate,
    forgetDraft,
    draftSaved: (id, text, saved) => draftSaved(id, text, saved.updatedAt, saved.text),
    draftMoved: (id, text, base) => recordDraft(id, text, base.updatedAt, base.text),
  };
}

export const nextDefaultReminder = (): Date => nextDefaultReminderInstant(new Date(), prefs.reminderTime);

export function pageNoteSeams(onChanged: () => void): NoteSeams {
  return {
    now: () => new Date().toISOString(),
    nextDefaultReminder,
    onChanged,
    onSaveFailed: () => showError(SAVE_FAILED),
  };
}

/** Out of the open note, whichever frame shows it. */
export function closeTheNote(): void {
  ui.detailEntryId = null;
  ui.detailStep = null;
}
