// The reactive settings of this window. Only the main window writes the
// document back; the quick-capture window and the pill re-read it and never
// write their possibly stale copy over the main window's.
import {
  SETTINGS_KEY, capVocabulary, cleanTypeShortcut, defaultSettings, normaliseAlerts, parseReminderTime,
  restoreSettings, serialiseSettings, stepZoom, type ConsentAnswers, type SettingsDocument,
} from './settings-document';
import { readStored, writeStored } from './page-storage';

export const prefs: SettingsDocument = $state(defaultSettings());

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

// Consent: answers go to whoever is here now, or to `unattached` when nobody is.

export function consentAccount(): string | null {
  const current = prefs.aiConsent.current;
  return typeof current === 'string' ? current : null;
}

/**
 * The account's answers, made when missing. Read back through the state so
 * that what the caller writes is tracked (an assignment's value would be the
 * plain object, outside the state).
 */
function accountRecord(who: string): ConsentAnswers {
  const accounts = prefs.aiConsent.accounts;
  if (accounts[who] === undefined) accounts[who] = {};
  return accounts[who];
}

function holder(): ConsentAnswers {
  const who = consentAccount();
  if (who === null) return prefs.aiConsent.unattached;
  return accountRecord(who);
}

export function consentView(): ConsentAnswers {
  return { ...holder() };
}

export const CONSENT_CARD_VERSION = 1;

export function askCloudAllowed(): boolean {
  const a = consentView();
  return a.card !== undefined && a.card >= CONSENT_CARD_VERSION && a.askOff !== true;
}

export function voiceEngine(): 'device' | 'cloud' {
  return consentView().engine ?? 'device';
}

/** "cloud" counts only once the card is agreed; otherwise "undecided". */
export function voiceConsentToSend(): 'undecided' | 'cloud' | 'declined' {
  const a = consentView();
  if (a.voice === 'cloud') return a.card !== undefined ? 'cloud' : 'undecided';
  return a.voice ?? 'undecided';
}

export function resolvedEngine(hasSession: boolean): 'device' | 'cloud' {
  return voiceEngine() === 'cloud' && voiceConsentToSend() === 'cloud' && hasSession ? 'cloud' : 'device';
}

export const agreeToCard = () => void (holder().card = CONSENT_CARD_VERSION);
export const setAskOff = (off: boolean) => void (holder().askOff = off);
export const answerVoice = (voice: 'cloud' | 'declined') => void (holder().voice = voice);
export const chooseVoiceEngine = (engine: 'device' | 'cloud') => void (holder().engine = engine);

/** The consent card is up over the application (a recording waits on it). */
export const consentCard = $state({ overApp: false });

let offersAfresh: (() => void) | null = null;
/** One listener, told when the consent card should be offered afresh. */
export function onCardOffersAfresh(listener: (() => void) | null): void {
  offersAfresh = listener;
}

function absorb(into: ConsentAnswers, from: ConsentAnswers): void {
  for (const key of ['card', 'voice', 'engine', 'askOff'] as const) {
    if (from[key] !== undefined) (into as Record<string, unknown>)[key] = from[key];
  }
}

/**
 * Places the consent answers once a status read says who is here: `state`
 * is the account status ("signedIn", "signedOut" or another), `digest` the
 * account's digest or null for nobody, `fromSignIn` whether a sign-in just
 * produced it (the legacy answers then belong to the previous account).
 */
export function aiConsentHands(state: string, digest: string | null, fromSignIn = false): void {
  const c = prefs.aiConsent;
  const known = c.current !== undefined;
  if (known && state !== 'signedIn' && state !== 'signedOut') return;
  const before = c.current;
  if (!c.migrated) {
    const owner = !fromSignIn && digest ? digest : c.last;
    const legacy = c.legacy ?? {};
    if (owner) {
      const own = accountRecord(owner);
      const merged: ConsentAnswers = { ...legacy };
      absorb(merged, own); // the account's own answers win
      c.accounts[owner] = merged;
      if (c.last === null) c.last = owner;
    } else {
      const merged: ConsentAnswers = { ...legacy };
      absorb(merged, c.unattached);
      c.unattached = merged;
    }
    delete c.legacy;
    c.migrated = true;
  }
  if (digest) {
    const record = accountRecord(digest);
    absorb(record, c.unattached); // answers given while nobody was signed in win
    c.unattached = {};
    c.last = digest;
    c.current = digest;
  } else {
    c.current = null;
  }
  if (c.current !== before) {
    consentCard.overApp = false;
    if (known && typeof c.current === 'string') offersAfresh?.();
  }
}
