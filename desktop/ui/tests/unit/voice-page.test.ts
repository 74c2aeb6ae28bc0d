// Settings ▸ Voice & AI in happy-dom over the in-memory transport: the
// listings are scripted (a processor without the needed features, a model
// installed that does not speak the language) because the real executable
// cannot be made to answer them on this machine.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import type { SttModelRow, SttModels } from '../../src/lib/bridge/records';
import { DEFAULT_PLATFORM } from '../../src/lib/bridge/transport';
import { CARD_VERSION, consentView, prefs, resetSettingsForTests, voiceEngine } from '../../src/lib/stores/settings.svelte';
import { reloadSpokenLanguageForTests, SPOKEN_LANGUAGE_KEY } from '../../src/lib/stores/spokenLanguage.svelte';
import { resetSttModelsForTests } from '../../src/lib/stores/sttModels.svelte';
import { installVoiceHooks, resetVoiceHooksForTests } from '../../src/lib/stores/voiceHooks';
import VoicePage from '../../src/lib/views/settings/VoicePage.svelte';
import { EUROPEAN, row } from './stt-rows';

let fake: FakeTransport;
let mounted: Record<string, unknown> | null = null;
let models: SttModelRow[];
let missing: string[];
const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  flushSync();
};
const q = (testid: string) => document.querySelector(`[data-testid="${testid}"]`) as HTMLElement | null;
const all = (testid: string) => [...document.querySelectorAll(`[data-testid="${testid}"]`)] as HTMLElement[];
const rowOf = (key: string) => document.querySelector(`[data-testid="stt-row"][data-key="${key}"]`) as HTMLElement;
const button = (label: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === label)!;

function listing(args: Record<string, unknown>): SttModels {
  return {
    models, preferred: String(args.preferred ?? 'automatic'), choice: { kind: 'nothingInstalled', neededFor: null },
    heardIn: null, deviceLanguage: 'en', availableMemoryBytes: 8e9, installedBytes: 0, defaultModel: 'whisper-base',
    missingCpuFeatures: missing,
  };
}

beforeEach(() => {
  localStorage.clear();
  models = [row(), row({ key: 'parakeet-v3', displayName: 'Parakeet V3', engine: 'parakeet', languages: EUROPEAN, partialBytes: 412_000_000, expectedBytes: 669_000_000 })];
  missing = [];
  fake = createFakeTransport();
  setTransport(fake);
  fake.on('stt_models', listing);
  fake.on('auth_status', () => ({ state: 'signedOut' }));
  fake.on('settings_set', () => null);
  resetSettingsForTests();
  prefs.aiConsent.current = null; // this launch knows nobody is signed in
  resetSttModelsForTests();
  resetVoiceHooksForTests();
  reloadSpokenLanguageForTests();
});
afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

async function show() {
  const target = document.createElement('div');
  document.body.appendChild(target);
  mounted = mount(VoicePage, { target, props: { platform: DEFAULT_PLATFORM } });
  await settle();
}

describe('the transcription model panel', () => {
  it('rows read their languages and state, with Download or the resume label', async () => {
    await show();
    expect(all('stt-detail').map((d) => d.textContent)).toEqual([
      'All nine languages · 59.7 MB download',
      'Every language except Korean, Chinese and Japanese · Download stopped. Check your connection and try again.',
    ]);
    expect(all('stt-download').map((b) => b.textContent)).toEqual(['Download', 'Resume download · 412 of 669 MB']);
    expect(q('stt-storage')?.textContent?.trim()).toBe('No speech model is installed on this computer yet.');
    expect((q('stt-radio-automatic') as HTMLInputElement).checked).toBe(true);
  });

  it('renders native names and messages as text', async () => {
    models[0] = { ...models[0], displayName: '<img src=x onerror=alert(1)>' };
    fake.on('stt_model_download', () => {
      throw { kind: 'network', message: '<b>refused</b>: http status: 403' };
    });
    await show();
    expect(all('stt-name')[0].textContent).toBe('<img src=x onerror=alert(1)>');
    (all('stt-download')[0] as HTMLButtonElement).click();
    await settle();
    expect(q('stt-failure')?.textContent).toBe('<b>refused</b>: http status: 403');
    expect(document.querySelector('img, b')).toBeNull();
  });

  it('a busy refusal never shows its message', async () => {
    fake.fail('stt_model_download', { kind: 'busy', message: 'a model download is already running' });
    await show();
    (all('stt-download')[0] as HTMLButtonElement).click();
    await settle();
    expect(q('stt-failure')?.textContent).toBe('Another download is running. Try again once it finishes.');
  });

  it('with processor features missing, says so and offers no Download anywhere', async () => {
    missing = ['avx2'];
    await show();
    expect(q('stt-cpu-too-old')?.textContent).toContain('Its processor is missing features the speech engine needs');
    expect(all('stt-download')).toHaveLength(0);
    expect(all('stt-row')).toHaveLength(2);
  });

  it('a model that fits but does not speak the named language is dimmed with its reason once installed', async () => {
    localStorage.setItem(SPOKEN_LANGUAGE_KEY, 'ja');
    reloadSpokenLanguageForTests();
    models[1] = { ...models[1], partialBytes: 0 };
    await show();
    expect(rowOf('parakeet-v3').classList.contains('dim')).toBe(false);
    models[1] = { ...models[1], installed: true, bytes: 669_000_000 };
    (q('voice-language') as HTMLSelectElement).value = 'auto';
    q('voice-language')!.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    (q('voice-language') as HTMLSelectElement).value = 'ja';
    q('voice-language')!.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    expect(fake.calls.filter((c) => c.name === 'stt_models').map((c) => c.args.language)).toEqual(['ja', null, 'ja']);
    expect(rowOf('parakeet-v3').classList.contains('dim')).toBe(true);
    expect(rowOf('parakeet-v3').querySelector('[data-testid="stt-reason"]')?.textContent).toBe(
      'Does not speak Japanese — it covers English, Spanish, Portuguese, French, German and Russian.');
  });

  it('Remove asks first and says the selection goes back to Automatic', async () => {
    localStorage.setItem('quorvane.voice.model.v1', 'whisper-base');
    resetSttModelsForTests();
    models[0] = { ...models[0], installed: true, bytes: 59_700_000, selectable: true };
    fake.on('stt_model_remove', () => true);
    await show();
    button('Remove').click();
    flushSync();
    expect(q('stt-remove-ask')?.textContent?.replace(/\s+/g, ' ').trim()).toBe(
      'Remove Whisper Base? Frees 59.7 MB. You can download it again later, and transcription goes back to Automatic. Cancel Remove');
    expect(fake.calls.some((c) => c.name === 'stt_model_remove')).toBe(false);
    (q('stt-remove-confirm') as HTMLButtonElement).click();
    await settle();
    expect(fake.calls.find((c) => c.name === 'stt_model_remove')?.args).toEqual({ key: 'whisper-base' });
    expect(localStorage.getItem('quorvane.voice.model.v1')).toBe('automatic');
  });
});

describe('the engine', () => {
  it('cloud with the consent card unanswered shows the card in the sheet’s place; its Not now records nothing', async () => {
    await show();
    button('Cloud').click();
    flushSync();
    expect(q('voice-consent-card')).not.toBeNull();
    expect(q('voice-cloud-sheet')).toBeNull();
    expect(button('Cloud').getAttribute('aria-checked')).toBe('true');
    (q('consent-not-now') as HTMLButtonElement).click();
    flushSync();
    expect(q('voice-consent-card')).toBeNull();
    expect(prefs.aiConsent.unattached).toEqual({});
    expect(consentView().cardAgreed).toBe(false);
    expect(voiceEngine()).toBe('device');
  });

  it('the sheet’s Not now records "declined" and the engine returns to device; Agree turns cloud on and asks for a drain', async () => {
    const told = { device: 0, drain: 0 };
    installVoiceHooks({ selectedDevice: () => told.device++, askForDrain: () => told.drain++ });
    prefs.aiConsent.unattached.card = CARD_VERSION;
    await show();
    button('Cloud').click();
    flushSync();
    expect(q('voice-cloud-sheet')?.textContent).toContain('What cloud transcription shares');
    (q('voice-sheet-not-now') as HTMLButtonElement).click();
    flushSync();
    expect([consentView().voice, voiceEngine(), told.device]).toEqual(['declined', 'device', 1]);
    expect(button('On device').getAttribute('aria-checked')).toBe('true');
    button('Cloud').click();
    flushSync();
    (q('voice-sheet-agree') as HTMLButtonElement).click();
    flushSync();
    expect([consentView().voice, voiceEngine(), told.drain]).toEqual(['cloud', 'cloud', 1]);
    expect(q('voice-transcription-panel')?.querySelector('[data-testid="panel-footer"]')?.textContent).toMatch(
      /^Cloud transcription needs a Quorvane account\. Until you sign in, dictation runs on this computer\. Ask always/);
    button('On device').click();
    flushSync();
    expect([voiceEngine(), told.device]).toEqual(['device', 2]);
  });
});

describe('the vocabulary', () => {
  it('stores every keystroke raw, counts past 30, and keeps the first 30 words on blur', async () => {
    await show();
    const field = q('voice-vocabulary') as HTMLTextAreaElement;
    const raw = Array.from({ length: 31 }, (_, i) => `w${i + 1}`).join(', ');
    field.value = raw;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(prefs.voiceVocabulary).toBe(raw);
    expect(q('voice-vocabulary-count')?.textContent?.trim()).toBe('31/30 words — only the first 30 are kept');
    expect(fake.calls.map((c) => c.name).filter((n) => n.startsWith('voice'))).toEqual([]);
    field.dispatchEvent(new Event('blur'));
    flushSync();
    expect(prefs.voiceVocabulary).toBe(Array.from({ length: 30 }, (_, i) => `w${i + 1}`).join(' '));
    expect(field.value).toBe(prefs.voiceVocabulary);
    expect(q('voice-vocabulary-count')?.textContent?.trim()).toBe('30/30 words');
  });

  it('After voice capture writes the synced setting', async () => {
    await show();
    button('Preview first').click();
    await settle();
    expect(prefs.captureAutoSave).toBe(false);
    expect(fake.calls.find((c) => c.name === 'settings_set')?.args).toEqual({ key: 'captureAutoSave', value: false });
  });
});
