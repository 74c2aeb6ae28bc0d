// The voice key's press and release over the capture card. A press arms the
// release only under the hold setting and only when it starts (or, summoned,
// finds) a take, so a release never stops a take it did not begin.
import type { KeyMode } from './pageStorage/settings-document';

/** The card as the key finds it: recording, the 4-second "Added", empty, or anything else. */
export type KeyFace = 'recording' | 'added' | 'blank' | 'other';
export type KeyPress = 'stop' | 'startTake' | 'nothing';

export const KEY_WAYS: readonly { mode: KeyMode; label: string }[] = [
  { mode: 'hold', label: 'Hold to talk' },
  { mode: 'press', label: 'Press to start and stop' },
];

export interface VoiceKey {
  /** `summoned`: the native side opened the hidden card and started a take with this press. */
  pressed(face: KeyFace, summoned: boolean, mode: KeyMode): KeyPress;
  /** Whether this release stops the take; always disarms. */
  released(face: KeyFace): boolean;
  /** The take ended some other way: a later release must not stop the next one. */
  takeEnded(): void;
}

export function createVoiceKey(): VoiceKey {
  let armed = false;
  return {
    pressed(face, summoned, mode) {
      if (summoned) {
        armed = mode === 'hold';
        return 'nothing';
      }
      if (face === 'added' || face === 'blank') {
        armed = mode === 'hold';
        return 'startTake';
      }
      armed = false;
      return face === 'recording' ? 'stop' : 'nothing';
    },
    released(face) {
      const stops = armed && face === 'recording';
      armed = false;
      return stops;
    },
    takeEnded() {
      armed = false;
    },
  };
}
