// The links under a voice failure in the capture card. A link that leaves
// the card is offered only when the card holds no unsaved words; the cloud's
// sign-in only when this build has a way to sign in.
import type { VoiceFailure } from '../voiceWords';

export type VoiceLinkGo = 'account' | 'voice' | 'micSettings' | 'hide';
export interface VoiceLink {
  label: string;
  go: VoiceLinkGo;
}

const NOT_NOW: VoiceLink = { label: 'Not now', go: 'hide' };

export function voiceLinks(failure: VoiceFailure, unsavedWords: boolean, signedIn: boolean, canSignIn: boolean): VoiceLink[] {
  if (failure.word === 'signInOrModel')
    return unsavedWords ? [NOT_NOW] : [{ label: 'Sign in', go: 'account' }, { label: 'Download', go: 'voice' }, NOT_NOW];
  if (failure.kind === 'voiceNoTranscriber') {
    if (unsavedWords) return [NOT_NOW];
    const links: VoiceLink[] = [{ label: 'Download on-device model', go: 'voice' }];
    if (!signedIn && canSignIn) links.push({ label: 'Sign in to use cloud', go: 'account' });
    return [...links, NOT_NOW];
  }
  // Opening the system's microphone settings leaves the card as it is.
  if (failure.kind === 'voiceMicOff') return [{ label: 'Open System Settings', go: 'micSettings' }];
  if (unsavedWords) return [];
  if (failure.kind === 'voiceNeedsModel') return [{ label: 'Download', go: 'voice' }];
  if (failure.kind === 'stt' || failure.kind === 'unsupported') return [{ label: 'Open Settings', go: 'voice' }];
  return [];
}

/** The recording timer: minutes and two-digit seconds. */
export function timerText(seconds: number): string {
  const whole = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}
