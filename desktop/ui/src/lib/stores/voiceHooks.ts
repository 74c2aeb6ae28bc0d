// What the Voice & AI page tells the voice-note store, and the lines it
// shows about its settings, without importing their owners (the page stays
// light). Each hook does nothing until its owner installs it; nothing
// installs `syncedLines`, so the page shows no such line.
export interface VoiceHooks {
  /** The person chose on-device transcription: waiting recordings stay here. */
  selectedDevice: () => void;
  /** A choice may let a waiting recording go: look at the spool again. */
  askForDrain: () => void;
  /** Lines about this page's settings that another device replaced. */
  syncedLines: (page: string) => string[];
}

const NONE: VoiceHooks = { selectedDevice: () => {}, askForDrain: () => {}, syncedLines: () => [] };

export const voiceHooks: VoiceHooks = { ...NONE };

export function installVoiceHooks(hooks: Partial<VoiceHooks>): void {
  Object.assign(voiceHooks, hooks);
}

export function resetVoiceHooksForTests(): void {
  Object.assign(voiceHooks, NONE);
}
