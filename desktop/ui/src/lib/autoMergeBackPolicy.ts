// When the device backs its notes up again by itself: once each time the
// window is in front, only while the backup is behind and nobody is in the
// middle of something the try could cut across.

export interface AutoMergeBackFacts {
  /** The window is visible and focused. */
  inFront: boolean;
  /** The status's gate. */
  gate: string | null;
  /** A move flow is open or busy. */
  moveOpen: boolean;
  /** The code entry or replace question, a pairing session, or a sync action is out. */
  keyScreen: boolean;
  /** The sign-out or delete-account question is up. */
  leavingQuestion: boolean;
  codeOnScreen: boolean;
  /** This time in front's try was spent. */
  trySpent: boolean;
}

export function autoMergeBackDue(f: AutoMergeBackFacts): boolean {
  return f.inFront && f.gate === 'relayBehind' && !f.moveOpen && !f.keyScreen && !f.leavingQuestion && !f.codeOnScreen && !f.trySpent;
}
