// Loading the speech model with the application. The native side is told
// every value of "Load the speech model"; under "When the app opens" the
// page asks it to load the model once the window has settled, and again
// whenever the spoken language or the model changes.
import { invoke } from '../bridge/client';
import { prefs } from '../stores/settings.svelte';
import { spokenLanguageOnWire } from '../stores/spokenLanguage.svelte';
import { AUTOMATIC, sttModels } from '../stores/sttModels.svelte';

export const PRELOAD_AFTER_MS = 2000;

function preload(): void {
  const model = sttModels.preferred === AUTOMATIC ? null : sttModels.preferred;
  invoke('stt_preload', { language: spokenLanguageOnWire(), model }).catch(() => console.warn('[dictation] speech model preload'));
}

/** Main window, at launch. */
export function followSpeechPreload(): () => void {
  let settled = false;
  const timer = setTimeout(() => {
    settled = true;
    if (prefs.speechModelLoad === 'launch') preload();
  }, PRELOAD_AFTER_MS);
  const stop = $effect.root(() => {
    $effect(() => {
      const when = prefs.speechModelLoad;
      invoke('stt_speech_load', { when }).catch(() => console.warn('[dictation] speech model load setting'));
    });
    let was = { when: prefs.speechModelLoad, language: spokenLanguageOnWire(), model: sttModels.preferred };
    $effect(() => {
      const now = { when: prefs.speechModelLoad, language: spokenLanguageOnWire(), model: sttModels.preferred };
      const switched = now.when !== was.when;
      const changed = now.language !== was.language || now.model !== was.model;
      was = now;
      if (now.when !== 'launch') return;
      // Switching to "When the app opens" loads at once; other changes wait for the window to settle.
      if (switched || (changed && settled)) preload();
    });
  });
  return () => {
    clearTimeout(timer);
    stop();
  };
}
