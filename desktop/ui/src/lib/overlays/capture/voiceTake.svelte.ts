// A voice take in the capture card: the card follows the interface store's
// capture state (never a click), so every way in really opens the device. A
// start, stop or cancel asked for while the device is still opening is owed
// and paid once it has opened; a take's answer that lands after a cancel, or
// after the card went, lands nowhere.
import { invoke } from '../../bridge/client';
import { englishOnIos, t } from '../../copy';
import { prefs } from '../../stores/settings.svelte';
import { substitutionNotice } from '../../sttModelLines';
import { closeOverlays, openSettings, ui } from '../../stores/ui.svelte';
import { voice } from '../../stores/voice.svelte';
import { saysKept, type VoiceFailure, voiceFailure } from '../../voiceWords';
import { withTypedFirst } from '../parse';
import type { VoiceLink } from '../voiceLinks';
import type { CaptureDraft } from './draft.svelte';

export interface TakeOptions {
  windowed: boolean;
  os: () => string;
}

export class VoiceTake {
  voiceError = $state<VoiceFailure | null>(null);
  /** The transcript came from another model than the one chosen. */
  transcriptNotice = $state<string | null>(null);

  private readonly draft: CaptureDraft;
  private readonly options: TakeOptions;
  /** The words typed before the take, that its transcript follows. */
  private typedFirst = '';
  private takesCancelled = 0;
  private cancelOwed = false;
  private stopOwed = false;
  private stopAnswerOwed = false;
  private starting = false;
  /** The device was opened for this recording: losing it now is a death, not a start. */
  private deviceLive = false;
  /** A failure said that the recording was kept: closing the card keeps it too. */
  private keptSaid = false;
  private gone = false;
  private noticeLanguage: string | null = null;

  constructor(draft: CaptureDraft, options: TakeOptions) {
    this.draft = draft;
    this.options = options;
  }

  /** The card reacts to its state, never to a click, so every way in really opens the device. */
  follow(state: string, recording: boolean): void {
    if (state === 'recording') {
      if (recording || this.starting || this.stopAnswerOwed) return;
      if (this.deviceLive) this.death();
      else void this.start();
      return;
    }
    if (state !== 'transcribing' && this.deviceLive) {
      this.deviceLive = false;
      voice.close();
    }
  }

  async stop(byKey: boolean, owes: boolean): Promise<void> {
    if (this.starting) {
      if (owes) this.stopOwed = true;
      return;
    }
    if (this.stopAnswerOwed || !voice.recording) return;
    this.stopAnswerOwed = true;
    const cancels = this.takesCancelled;
    const heldKey = byKey && prefs.voiceKeyMode === 'hold';
    const route = voice.route;
    const stillOurs = () => !this.gone && cancels === this.takesCancelled;
    let transcript;
    try {
      transcript = await voice.stopAndTranscribe(() => {
        if (!stillOurs()) return;
        this.stopAnswerOwed = false;
        this.deviceLive = false;
        ui.captureState = 'transcribing';
      });
    } catch (e) {
      if (!stillOurs()) return;
      this.stopAnswerOwed = false;
      this.deviceLive = false;
      const failure = voiceFailure(e, { route, heldKey, os: this.options.os() });
      this.voiceError = failure;
      if (voice.heldId !== null && saysKept(failure)) this.keptSaid = true;
      voice.markTold(failure);
      ui.captureState = 'compose';
      return;
    }
    // Esc during the decode wins: the transcript lands nowhere.
    if (!stillOurs() || ui.captureState !== 'transcribing') return;
    if (transcript.substitution && this.noticeLanguage !== voice.language) {
      this.noticeLanguage = voice.language;
      this.transcriptNotice = substitutionNotice(transcript.substitution);
    }
    if (transcript.text.trim() === '') {
      this.voiceError = { kind: 'stt', message: englishOnIos('voiceSilent') };
      ui.captureState = 'compose';
      return;
    }
    const draft = this.draft;
    draft.savesItself = !transcript.notebookReset && this.typedFirst.trim() === '';
    if (this.typedFirst.trim() !== '') {
      draft.text = withTypedFirst(this.typedFirst, transcript.text);
      draft.onText();
    } else {
      const keep = draft.savesItself;
      draft.reset(transcript.text);
      draft.savesItself = keep;
    }
    draft.dictated = true;
    ui.captureState = 'preview';
    draft.heardAs = draft.text;
    await this.previewStep();
  }

  cancel(): void {
    if (this.starting) {
      this.cancelOwed = true;
      return;
    }
    this.takesCancelled++;
    this.stopAnswerOwed = false;
    this.deviceLive = false;
    voice.cancel();
    ui.captureState = 'compose';
  }

  followLink(link: VoiceLink): void {
    if (link.go === 'hide') {
      this.voiceError = null;
      return;
    }
    if (link.go === 'micSettings') {
      invoke('voice_open_mic_settings').catch(() => {});
      return;
    }
    this.openSettings(link.go);
  }

  openSettings(page: 'account' | 'voice'): void {
    closeOverlays();
    // The panel asks the shell to bring the main window up on that page.
    if (this.options.windowed) invoke('show_main_settings', { page }).catch(() => {});
    else openSettings(page);
  }

  /** The card went: a take it still held is thrown away with discarded words, else kept in the spool. */
  end(thrownAway: boolean): void {
    this.gone = true;
    if (voice.question) return;
    if (thrownAway && !this.keptSaid) voice.cancel();
    else voice.close();
  }

  private async start(): Promise<void> {
    const draft = this.draft;
    this.starting = true;
    this.voiceError = null;
    this.keptSaid = false;
    this.transcriptNotice = null;
    this.cancelOwed = false;
    this.stopOwed = false;
    if (draft.savedId !== null || draft.blank) draft.reset('');
    else if (draft.heardAs !== null && voice.heldId !== null) {
      // Unedited, the held row becomes its own note; edited, its words are in the field already.
      if (draft.text === draft.heardAs) draft.reset(this.typedFirst);
      else voice.cancel();
    }
    this.typedFirst = draft.text;
    draft.heardAs = null;
    try {
      await voice.start(this.options.windowed ? 'shortcut' : 'phone');
    } catch (e) {
      this.starting = false;
      if (this.gone) return;
      this.voiceError = voiceFailure(e, { os: this.options.os() });
      ui.captureState = 'compose';
      return;
    }
    this.starting = false;
    if (this.gone) {
      voice.cancel();
      return;
    }
    this.deviceLive = true;
    if (this.cancelOwed) {
      this.cancel();
      return;
    }
    if (ui.captureState !== 'recording' && ui.captureState !== 'transcribing') {
      // A new note was asked for while the device opened: the take waits in the spool.
      this.deviceLive = false;
      voice.close();
      return;
    }
    // A later start elsewhere may have ended this take before its answer landed.
    if (!voice.recording) {
      this.death();
      return;
    }
    if (this.stopOwed) void this.stop(ui.voiceStopByVoiceKey, false);
  }

  private death(): void {
    this.deviceLive = false;
    const failure = voice.error ?? { kind: 'audio', message: t('The microphone stopped.') };
    this.voiceError = failure;
    if (saysKept(failure)) this.keptSaid = true;
    ui.captureState = 'compose';
  }

  private async previewStep(): Promise<void> {
    const draft = this.draft;
    draft.savingItself = prefs.captureAutoSave && draft.savesItself;
    await draft.live.now(draft.text);
    if (this.gone) return;
    if (draft.savingItself && draft.readText === draft.text && !(draft.reading?.needsTimePrompt ?? false)) await draft.autoSave();
    else draft.savingItself = false;
  }
}
