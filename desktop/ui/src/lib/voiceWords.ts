// What a voice take's failure says, and the word under which a waiting
// recording's line is recorded as told, so the drain never says it twice.
import { isFailure } from './bridge/failure';
import { ask, englishOnIos, t } from './copy';
import { messageOfFailure } from './sessionCopy';

export interface VoiceFailure {
  kind: string;
  message: string;
  /** Why a kept recording waits (kind "voiceKept" only). */
  word?: string;
}

export interface FailureContext {
  /** The take was a spoken question: no note comes of it. */
  question?: boolean;
  /** Where the take was to be transcribed ("device" or cloud), when known. */
  route?: string | null;
  /** The voice key stopped the take under the hold setting. */
  heldKey?: boolean;
  /** The operating system, for the processor line. */
  os?: string;
}

const KEPT_KINDS = new Set(['voiceConsent', 'network', 'offline', 'stt', 'voiceNeedsModel']);
const QUESTION_FAILS = new Set(['voiceConsent', 'network', 'offline', 'stt', 'voiceNeedsModel']);

export function cpuUnsupportedLine(os: string): string {
  return os === 'macos'
    ? t("Voice notes can't be transcribed on this Mac. Its processor is too old for the speech engine.")
    : t("Voice notes can't be transcribed on this PC. Its processor is missing features the speech engine needs (AVX2).");
}

function keptLine(word: string, context: FailureContext): string {
  if (context.question) return word === 'modelDownloading' ? ask('voiceModelDownloading') : ask('transcriptionFailed');
  switch (word) {
    case 'modelDownloading': return englishOnIos('downloadingVoiceModel');
    case 'signInOrModel': return t('Sign in to transcribe — your recording is saved.');
    case 'movedToDevice': return t('Your recording is saved and will be transcribed on this device.');
    case 'setAside':
      return context.route === 'device'
        ? t("A recording couldn't be transcribed on this device. It's still saved.")
        : t("A recording couldn't be transcribed. It's still saved.");
    case 'blankKept': return t('A recording came back with no words. It\'s still saved.');
    case 'micStopped': return t('The microphone stopped. What you said so far is saved.');
    default: return word;
  }
}

function busyLine(message: string): string {
  const m = /try again in (\d+) s/.exec(message);
  return m
    ? t('The transcription service is busy — try again in {seconds} s.', { seconds: m[1] })
    : t('The transcription service is busy — try again shortly.');
}

/** A kept take's line for `word` as a failure, e.g. "micStopped" when the device stopped mid-take. */
export function keptFailure(word: string, context: FailureContext = {}): VoiceFailure {
  return { kind: 'voiceKept', message: keptLine(word, context), word };
}

/** A command's rejection as the line the card or the drain says. */
export function voiceFailure(error: unknown, context: FailureContext = {}): VoiceFailure {
  const kind = isFailure(error) ? error.kind : 'unknown';
  const raw = isFailure(error) ? error.message : '';
  if (kind === 'voiceKept') {
    const given = (error as { word?: unknown }).word;
    return keptFailure(typeof given === 'string' && given !== '' ? given : raw, context);
  }
  if (kind === 'voiceDropped') {
    if (raw === 'silent') return { kind, message: englishOnIos('voiceSilent') };
    return {
      kind,
      message: context.heldKey ? englishOnIos('voiceTooShort') : t('That was too short to catch — try again.'),
    };
  }
  if (context.question && QUESTION_FAILS.has(kind)) return { kind, message: ask('transcriptionFailed') };
  switch (kind) {
    case 'voiceMicOff':
      return { kind, message: t('Microphone access is off. Turn it on in System Settings to record voice notes.') };
    case 'voiceNoTranscriber': return { kind, message: englishOnIos('voiceModelTitle') };
    case 'cpuUnsupported': return { kind, message: cpuUnsupportedLine(context.os ?? 'linux') };
    case 'voiceNoStorage': return { kind, message: t('Not enough storage to record. Free up some space and try again.') };
    case 'voiceTooLong': return { kind, message: t('That recording is too long to transcribe.') };
    case 'voiceBusy': return { kind, message: busyLine(raw) };
    case 'voiceConsent': return { kind, message: t('Cloud transcription is off — your recording is saved.') };
    case 'network':
    case 'offline':
    case 'stt':
      return { kind, message: t("Couldn't transcribe just now — we'll try again later.") };
    case 'voiceNeedsModel': return { kind, message: t('Your recording is saved and will be transcribed on this device.') };
    default: return { kind, message: messageOfFailure(error) };
  }
}

/** The line tells the person their recording is kept: it must not be thrown away unasked. */
export function saysKept(failure: VoiceFailure): boolean {
  return failure.word !== undefined || KEPT_KINDS.has(failure.kind);
}

/** Too short or silent, and already gone. */
export function wasDropped(error: unknown): boolean {
  return isFailure(error) && error.kind === 'voiceDropped';
}

/** The word a waiting row's line is recorded under; null when it is never recorded. */
export function toldKey(failure: VoiceFailure): 'prompt' | 'consent' | 'setAside' | 'blank' | null {
  if (failure.kind === 'voiceNeedsModel' || failure.word === 'signInOrModel') return 'prompt';
  if (failure.kind === 'voiceConsent') return 'consent';
  if (failure.word === 'setAside') return 'setAside';
  if (failure.word === 'blankKept') return 'blank';
  return null;
}
