import { afterEach, describe, expect, it } from 'vitest';
import { takeStartAnswers } from '../../src/lib/startAnswers';

const row = { id: 'A', text: 'a note' };
const whole = () => ({
  host_clock_locale: { ok: 'en-US' },
  host_languages: { ok: ['de-DE', 7, 'en'] },
  notebook_open_failure: { ok: null },
  entries_page: { created: { ok: [row] }, updated: { ok: [] } },
});

describe('the start-up answers delivered with the page', () => {
  afterEach(() => {
    delete window.__QUORVANE_START__;
  });

  it('reads each answer as the page would apply it, and only once', () => {
    window.__QUORVANE_START__ = whole();
    expect(takeStartAnswers()).toEqual({
      clockLocale: 'en-US',
      languages: ['de-DE', 'en'],
      openFailure: null,
      firstPages: { created: [row], updated: [] },
    });
    expect(takeStartAnswers()).toBeNull();
  });

  it.each([
    ['none delivered', () => undefined],
    ['not an object', () => 'answers'],
    ['a refused read', () => ({ ...whole(), host_clock_locale: { error: { kind: 'internal', message: 'x' } } })],
    ['a missing read', () => ({ ...whole(), notebook_open_failure: undefined })],
    ['languages that are not a list', () => ({ ...whole(), host_languages: { ok: 'en' } })],
  ])('asks instead with %s', (_, given) => {
    window.__QUORVANE_START__ = given();
    expect(takeStartAnswers()).toBeNull();
  });

  it('keeps a notebook that did not open, a null clock, and only the pages that were answered', () => {
    window.__QUORVANE_START__ = {
      ...whole(),
      host_clock_locale: { ok: null },
      notebook_open_failure: { ok: 'storageFull' },
      entries_page: { created: { error: { kind: 'internal', message: 'x' } }, updated: { ok: [row] } },
    };
    expect(takeStartAnswers()).toMatchObject({ clockLocale: null, openFailure: 'storageFull', firstPages: { updated: [row] } });
  });

  it('ignores answers on a document that is not the window\'s first load', () => {
    const navigation = [{ type: 'reload' }];
    const w = { __QUORVANE_START__: whole(), performance: { getEntriesByType: () => navigation } } as unknown as Window;
    expect(takeStartAnswers(w)).toBeNull();
    expect(w.__QUORVANE_START__).toBeUndefined();
  });
});
