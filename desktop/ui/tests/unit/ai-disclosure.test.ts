import { describe, expect, it } from 'vitest';
import { CARD_RECIPIENTS, CLOUD_VOICE_OPTION, DISCLOSURE_SUMMARY, namesList, PRIVACY_LINE, RETENTION } from '../../src/lib/aiDisclosure';

describe('the disclosure texts', () => {
  it.each([
    [[], ''],
    [['A'], 'A'],
    [['A', 'B'], 'A or B'],
    [['A', 'B', 'C'], 'A, B, or C'],
  ])('names %j read %j', (names, want) => {
    expect(namesList(names)).toBe(want);
  });

  it('name every recipient, and the card version is their list', () => {
    expect(DISCLOSURE_SUMMARY).toBe(
      'Only the notes or audio a request needs leave your device. They go to one of Google Cloud, Groq, Together AI, ' +
        'DeepInfra, or Anthropic (a retry may go to another of them) — through OpenRouter, Groq, and Anthropic. ' +
        'OpenRouter picks which of them serves each request it carries. No one else is involved.',
    );
    expect(CARD_RECIPIENTS).toBe('OpenRouter,Groq,Anthropic|Google Cloud,Groq,Together AI,DeepInfra,Anthropic');
    expect(CLOUD_VOICE_OPTION).toContain('one of Google Cloud, Groq, Together AI, or DeepInfra (a retry may go to another of them) — through OpenRouter and Groq —');
    expect(CLOUD_VOICE_OPTION).not.toContain('Anthropic');
    expect(PRIVACY_LINE).toContain('Google Cloud, Groq, Together AI, DeepInfra, or Anthropic');
    expect(RETENTION).toMatch(/never your notes or audio\. Every request runs in zero-data-retention mode or safety retention mode: .* — and never to train AI\.$/);
  });
});
