// What a Dictation history row says about itself: how its words were
// delivered, which cleaner made them, and why AI clean-up's text was not
// the one used.
import type { DictationTake } from '../bridge/records';
import { fmtDue } from '../format';

export function deliveryLabel(delivery: DictationTake['delivery']): string {
  switch (delivery.kind) {
    case 'inserted': return 'Inserted';
    case 'pasted': return 'Pasted';
    case 'copied': return 'Copied — not inserted';
    // Recorded at the hand-over, before a window put the words anywhere.
    case 'own_app': return 'Handed to Quorvane';
    case 'failed': return delivery.reason === 'mic_disconnected' ? 'Microphone disconnected' : "Couldn't type it";
    default: return '';
  }
}

/** A provider preset's name, or null when the preset list does not know it. */
export type ProviderName = (presetId: string) => string | null;

export function cleanerLabel(take: Pick<DictationTake, 'cleanupProvider' | 'cleanupError' | 'guardReason'>,
  providerName: ProviderName = () => null): string {
  const provider = take.cleanupProvider;
  if (provider === null) return '';
  if (provider === 'rules' || take.guardReason !== null || take.cleanupError !== null) return 'Basic cleanup';
  if (provider.startsWith('byok:')) {
    const preset = provider.slice('byok:'.length);
    // The custom provider is named by kind, never by its address.
    const name = preset === 'custom' ? 'Other' : providerName(preset);
    return name ? `AI cleanup · ${name}` : 'AI cleanup';
  }
  return 'AI cleanup';
}

/** The row was cleaned again: the newer cleaned text is not what was delivered. */
export function cleanedAgain(take: Pick<DictationTake, 'cleanedText' | 'deliveredText'>): boolean {
  return take.cleanedText !== take.deliveredText;
}

const GUARD_CODES = new Set([
  'empty', 'layout', 'longer', 'new_words', 'numbers', 'negation', 'when', 'correction', 'inserted', 'changed', 'shorter',
]);

const ERROR_BEGINNINGS: Record<string, string> = {
  too_long: 'Too long for AI cleanup',
  timeout: 'AI cleanup took too long',
  model_missing: "The AI cleanup model isn't on this computer",
  cpu_unsupported: "AI cleanup can't run on this computer's processor",
  not_set_up: "Your AI provider isn't set up",
  no_key: "Your AI provider's key isn't saved",
  keychain: "Your keyring didn't give Quorvane the key",
  unauthorized: 'Your AI provider refused the key',
  rate_limited: 'Your AI provider asked to slow down',
  unreachable: "Your AI provider couldn't be reached",
  provider_error: 'Your AI provider answered with an error',
  bad_reply: "Your AI provider's answer couldn't be read",
};

/** Why AI clean-up's text was not used, or null when it was (or none was asked for). */
export function fallbackLine(take: Pick<DictationTake, 'guardReason' | 'cleanupError' | 'cleanedText' | 'deliveredText'>): string | null {
  if (take.guardReason === null && take.cleanupError === null) return null;
  let beginning = "AI cleanup didn't work this time";
  if (take.guardReason !== null && GUARD_CODES.has(take.guardReason)) beginning = 'AI cleanup changed too much';
  else if (take.cleanupError !== null && Object.hasOwn(ERROR_BEGINNINGS, take.cleanupError)) beginning = ERROR_BEGINNINGS[take.cleanupError];
  return `${beginning}, ${cleanedAgain(take) ? 'so the plain version is shown' : 'so the plain version was used'}`;
}

/** The line under a row's words: app, time, delivery and (unless cleaned again) cleaner. */
export function rowLine(take: DictationTake, now: Date, providerName?: ProviderName): string {
  const at = new Date(take.createdAt);
  const parts = [
    take.appName ?? '',
    Number.isNaN(at.getTime()) ? '' : fmtDue(at, true, now),
    deliveryLabel(take.delivery),
    cleanedAgain(take) ? '' : cleanerLabel(take, providerName),
  ];
  return parts.filter((p) => p !== '').join(' · ');
}
