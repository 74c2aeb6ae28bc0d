// The sentences of the AI clean-up panels, pure over what the store knows.
// They name this computer and the keyring, where the secrets live here.
import type { ProviderPreset, SavedProvider } from '../../bridge/records';
import type { Cleaner } from '../../dictation/cleanupChoice';

const TIDIES = 'Tidies punctuation, capitals and filler words with';

export const FALLBACK_PROBLEM = "That didn't work. Try again.";

const PROBLEMS: Record<string, string> = {
  'url:missing': "Type the provider's address.",
  'url:not_a_url': "That isn't a web address.",
  'url:https_needed': 'Use an https:// address. Only an app on this computer can use http://.',
  'url:secret_parts': 'Take the name, password and anything after ? or # out of the address. The key goes in API key.',
  'url:quorvane': "That's a Quorvane address. Use your AI provider's address.",
  'model:missing': "Type the model's name, as your provider lists it.",
  'key:missing': 'Paste your API key.',
  'key:invalid': "That doesn't look like a key. Paste it again, with no spaces inside it.",
  'key:keychain': "Your keyring didn't answer. Try again.",
};

/** The line under a field for a "problem" answer. */
export function problemLine(field: string, code: string): string {
  return PROBLEMS[`${field}:${code}`] ?? FALLBACK_PROBLEM;
}

/** What the chosen cleaner does. */
export function cleanerLine(w: Cleaner, saved: SavedProvider | null): string {
  if (w === 'local') return `${TIDIES} a model that runs on this computer.`;
  if (saved === null) return `${TIDIES} your own AI provider.`;
  if (saved.local) return `${TIDIES} ${saved.name} on this computer.`;
  return `${TIDIES} ${saved.name}. The text of each dictation (never the audio) goes to ${saved.name}, using your key.`;
}

/** Why the switch cannot turn on yet. */
export function unavailableLine(w: Cleaner, saved: SavedProvider | null): string {
  if (w === 'local') return 'Download the model below to turn it on.';
  if (saved !== null && saved.keyNeeded && !saved.hasKey) return 'Save your API key below to turn it on.';
  return 'Set up your AI provider below to turn it on.';
}

export function noticeLines(provider: string): { title: string; body: string } {
  return {
    title: `Your dictated text will go to ${provider}.`,
    body:
      `AI cleanup will send the text of each dictation (never the audio) from this computer to ${provider}, using your key, ` +
      `under ${provider}'s terms. Quorvane doesn't see it. You can turn this off at any time.`,
  };
}

export function originOf(url: string | null | undefined): string | null {
  if (!url) return null;
  try {
    return new URL(url).origin;
  } catch {
    return null;
  }
}

/** A saved key is bound to its origin: a changed address needs the key again. */
export function keyPlaceholder(preset: ProviderPreset, url: string, saved: SavedProvider | null): string {
  const typedOrigin = originOf(preset.urlEditable ? url : preset.url);
  if (saved !== null && saved.provider === preset.id && saved.hasKey && typedOrigin !== null && typedOrigin === originOf(saved.url))
    return 'Saved in your keyring';
  return preset.keyNeeded ? 'Paste your key' : 'Optional';
}

export function providerRemoveLine(isCleaner: boolean): string {
  return `Forgets its address, model and your key${isCleaner ? ', and turns AI cleanup off' : ''}.`;
}
