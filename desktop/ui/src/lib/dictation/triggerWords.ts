// The lines that explain why the chosen single key does not start a
// dictation yet, and what starts one meanwhile. On this desktop the key is
// heard through keyboard listening on the X display; it is refused only in a
// session without one, where there is no setting to turn on.
import type { DictationTriggerStatus } from '../bridge/records';
import type { SingleKeyWait } from '../stores/dictationTrigger.svelte';
import { DICTATION_STAND_IN, comboText } from '../stores/shortcuts.svelte';

/** The single key's name: "Right Alt" or "Fn". */
export function singleKeyLabel(key: DictationTriggerStatus['singleKey']): string {
  return comboText(key === 'fn' ? 'fn' : 'rightoption');
}

/** The sentences of the trigger note for a wait; the stand-in's lines go when the stand-in itself was refused. */
export function triggerNoteLines(wait: SingleKeyWait, key: string, standInRefused: boolean): string[] {
  const standIn = comboText(DICTATION_STAND_IN);
  switch (wait) {
    case 'permission':
      return [
        `${key} needs keyboard listening, and this session has no X display to listen on.`,
        ...(standInRefused ? [] : [`Until it's on, ${standIn} starts dictation.`]),
        `Quorvane uses it only to notice when you press ${key}, never what you type.`,
      ];
    case 'starting':
      return [
        `${key} takes over as soon as Quorvane hears it.`,
        ...(standInRefused ? [] : [`Until then, ${standIn} starts dictation.`]),
        "If it doesn't respond, quit and reopen Quorvane.",
      ];
    case 'stopped':
      return [
        `${key} stopped responding${standInRefused ? '.' : `, so ${standIn} starts dictation for now.`}`,
        'If this lasts, quit and reopen Quorvane.',
      ];
  }
}
