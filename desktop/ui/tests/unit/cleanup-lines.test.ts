import { describe, expect, it } from 'vitest';
import type { ProviderPreset, SavedProvider } from '../../src/lib/bridge/records';
import { cleanerLine, keyPlaceholder, problemLine, unavailableLine } from '../../src/lib/views/settings/cleanupLines';

const saved = (over: Partial<SavedProvider> = {}): SavedProvider => ({
  provider: 'custom', name: 'api.example.com', url: 'https://api.example.com/v1', model: 'm', hasKey: true,
  keyUnreadable: false, local: false, keyNeeded: true, ...over,
});
const custom: ProviderPreset = { id: 'custom', name: 'Custom', url: null, urlEditable: true, keyNeeded: true, local: false };

describe('the clean-up lines', () => {
  it.each([
    ['url', 'missing', "Type the provider's address."],
    ['url', 'not_a_url', "That isn't a web address."],
    ['url', 'https_needed', 'Use an https:// address. Only an app on this computer can use http://.'],
    ['url', 'secret_parts', 'Take the name, password and anything after ? or # out of the address. The key goes in API key.'],
    ['url', 'quorvane', "That's a Quorvane address. Use your AI provider's address."],
    ['model', 'missing', "Type the model's name, as your provider lists it."],
    ['key', 'missing', 'Paste your API key.'],
    ['key', 'invalid', "That doesn't look like a key. Paste it again, with no spaces inside it."],
    ['key', 'keychain', "Your keyring didn't answer. Try again."],
    ['key', 'something_new', "That didn't work. Try again."],
    ['model', 'https_needed', "That didn't work. Try again."],
  ])('%s:%s reads its line', (field, code, line) => {
    expect(problemLine(field, code)).toBe(line);
  });

  it('the switch says what the cleaner does and why it cannot turn on', () => {
    expect(cleanerLine('local', null)).toBe('Tidies punctuation, capitals and filler words with a model that runs on this computer.');
    expect(cleanerLine('byok', null)).toBe('Tidies punctuation, capitals and filler words with your own AI provider.');
    expect(cleanerLine('byok', saved({ name: 'Ollama', local: true }))).toBe('Tidies punctuation, capitals and filler words with Ollama on this computer.');
    expect(cleanerLine('byok', saved())).toContain('(never the audio) goes to api.example.com, using your key.');
    expect(unavailableLine('byok', saved({ hasKey: false }))).toBe('Save your API key below to turn it on.');
    expect(unavailableLine('byok', null)).toBe('Set up your AI provider below to turn it on.');
  });

  it('a saved key is offered only for the same provider at the same origin', () => {
    expect(keyPlaceholder(custom, 'https://api.example.com/other', saved())).toBe('Saved in your keyring');
    expect(keyPlaceholder(custom, 'https://other.example.com/v1', saved())).toBe('Paste your key');
    expect(keyPlaceholder({ ...custom, keyNeeded: false }, 'not a url', saved())).toBe('Optional');
  });
});
