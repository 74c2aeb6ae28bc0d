// The reactive settings of this window. Only the main window writes the
// document back; the quick-capture window and the pill re-read it and never
// write their possibly stale copy over the main window's.
import {
  SETTINGS_KEY, capVocabulary, cleanTypeShortcut, defaultSettings, normaliseAlerts, parseReminderTime,
  restoreSettings, serialiseSettings, stepZoom, type SettingsDocument,
} from '../pageStorage/settings-document';
import {
  answered, handsChanged, legacyPlaced, viewOf, type ConsentAnswers, type ConsentRecord, type ConsentView,
} from '../aiConsent';
import { CARD_RECIPIENTS } from '../aiDisclosure';
import { readStored, writeStored } from '../pageStorage/page-storage';

export const prefs = $state<SettingsDocument>(defaultSettings());

let started = false;
let writer: (() => void) | null = null;

function applyTheme(theme: SettingsDocument['theme']): void {
  if (typeof document === 'undefined') return;
  if (theme === 'system') document.documentElement.removeAttribute('data-theme');
  else document.documentElement.setAttribute('data-theme', theme);
}

function assign(next: SettingsDocument, except: readonly (keyof SettingsDocument)[] = []): void {
  for (const key of Object.keys(next) as (keyof SettingsDocument)[]) {
    if (except.includes(key)) continue;
    (prefs as unknown as Record<string, unknown>)[key] = next[key];
  }
}

/** Once per page: restore, forget who was here, apply the theme, then write back on every change. */
export function initSettings(opts: { write?: boolean } = {}): void {
  if (started) return;
  started = true;
  assign(restoreSettings(readStored(SETTINGS_KEY)));
  delete prefs.aiConsent.current;
  applyTheme(prefs.theme);
  if (opts.write === false) return;
  writer = $effect.root(() => {
    $effect(() => {
      const text = serialiseSettings($state.snapshot(prefs) as SettingsDocument);
      applyTheme(prefs.theme);
      writeStored(SETTINGS_KEY, text);
    });
  });
}

/** Restore again without the write-back, leaving `except` as they are. */
export function reloadSettings(opts: { except?: readonly (keyof SettingsDocument)[] } = {}): void {
  assign(restoreSettings(readStored(SETTINGS_KEY)), opts.except ?? []);
  applyTheme(prefs.theme);
}

export function reloadVoiceKeyMode(): void {
  prefs.voiceKeyMode = restoreSettings(readStored(SETTINGS_KEY)).voiceKeyMode;
}

/** For tests: stop the write-back and start afresh. */
export function resetSettingsForTests(): void {
  writer?.();
  writer = null;
  started = false;
  assign(defaultSettings());
}

export function setTypeShortcut(which: 'reminder' | 'todo', value: string): boolean {
  const clean = cleanTypeShortcut(value);
  if (clean === null) return false;
  if (which === 'reminder') prefs.reminderShortcut = clean;
  else prefs.todoShortcut = clean;
  return true;
}

export function setNotificationsEnabled(on: boolean): void {
  prefs.notificationsEnabled = on;
}

export function setReminderTime(text: string): void {
  const time = parseReminderTime(text);
  if (time) prefs.reminderTime = time;
}

export function setVoiceVocabulary(raw: string): void {
  prefs.voiceVocabulary = capVocabulary(raw);
}

export function setAlertOffsets(values: readonly number[]): void {
  prefs.alertMinutes = normaliseAlerts(values);
}

export const zoomIn = () => void (prefs.uiScale = stepZoom(prefs.uiScale, 1));
export const zoomOut = () => void (prefs.uiScale = stepZoom(prefs.uiScale, -1));
export const resetZoom = () => void (prefs.uiScale = 1);

export const onboarding = {
  get done() {
    return prefs.onboardingDone;
  },
};
export const completeOnboarding = () => void (prefs.onboardingDone = true);
export const replayOnboarding = () => void (prefs.onboardingDone = false);

// Consent: the rules live in aiConsent; the store holds the record and writes
// it only when a rule actually changed it.

/** The card version: the recipients it names, so a new recipient asks again. */
export const CARD_VERSION = CARD_RECIPIENTS;

function keep(next: ConsentRecord): boolean {
  if (JSON.stringify(next) === JSON.stringify($state.snapshot(prefs.aiConsent))) return false;
  prefs.aiConsent = next;
  return true;
}

const record = () => $state.snapshot(prefs.aiConsent) as ConsentRecord;

/** Whose answers count now: the current digest, or null for nobody or nobody known yet. */
export function consentAccount(): string | null {
  const current = prefs.aiConsent.current;
  return typeof current === 'string' ? current : null;
}

export function consentView(): ConsentView {
  return viewOf(prefs.aiConsent, CARD_VERSION);
}

export function askCloudAllowed(): boolean {
  const v = consentView();
  return v.cardAgreed && !v.askOff;
}

export function voiceEngine(): 'device' | 'cloud' {
  return consentView().engine;
}

/** "cloud" counts only once the card is agreed; otherwise "undecided". */
export function voiceConsentToSend(): 'undecided' | 'cloud' | 'declined' {
  const v = consentView();
  if (v.voice === 'cloud') return v.cardAgreed ? 'cloud' : 'undecided';
  return v.voice;
}

export function resolvedEngine(hasSession: boolean): 'device' | 'cloud' {
  return voiceEngine() === 'cloud' && voiceConsentToSend() === 'cloud' && hasSession ? 'cloud' : 'device';
}

const answer = (change: ConsentAnswers) => void keep(answered(record(), change));
export const agreeToCard = () => answer({ card: CARD_VERSION });
export const setAskOff = (askOff: boolean) => answer({ askOff });
export const answerVoice = (voice: 'cloud' | 'declined') => answer({ voice });
export const chooseVoiceEngine = (engine: 'device' | 'cloud') => answer({ engine });

/** The consent card is up over the application (a recording waits on it). */
export const consentCard = $state({ overApp: false });

let offersAfresh: (() => void) | null = null;
/** One listener, told when the consent card should be offered afresh. */
export function onCardOffersAfresh(listener: (() => void) | null): void {
  offersAfresh = listener;
}

/**
 * Who is here, run on every account status read: `state` is the account
 * status ("signedIn", "signedOut" or another), `digest` the account's digest
 * or null for nobody, `fromSignIn` whether a sign-in just produced it (the
 * old device-wide answers then belong to the previous account).
 */
export function aiConsentHands(state: string, digest: string | null, fromSignIn = false): void {
  const before = record();
  const known = before.current !== undefined;
  // A keychain that will not say, or a link under way, tells nothing new.
  if (known && state !== 'signedIn' && state !== 'signedOut') return;
  const target = digest !== null && !fromSignIn ? digest : before.last;
  const next = handsChanged(legacyPlaced(before, target), digest);
  keep(next);
  // Someone new, or a card now agreed through answers given signed out: an
  // earlier "Not now" no longer speaks for whoever is here.
  const nowAgreed = !viewOf(before, CARD_VERSION).cardAgreed && viewOf(next, CARD_VERSION).cardAgreed;
  const newcomer = next.current !== before.current && typeof next.current === 'string';
  if (next.current !== before.current) consentCard.overApp = false;
  if (known && (newcomer || nowAgreed)) offersAfresh?.();
}
