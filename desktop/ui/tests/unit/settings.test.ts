import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  SETTINGS_KEY, capVocabulary, normaliseAlerts, parseReminderTime, restoreSettings, stepZoom,
} from '../../src/lib/pageStorage/settings-document';
import {
  agreeToCard, aiConsentHands, consentView, initSettings, prefs, reloadSettings, resetSettingsForTests, setAlertOffsets,
  setTypeShortcut, voiceConsentToSend, answerVoice,
} from '../../src/lib/stores/settings.svelte';

function memoryStorage(throwing = false) {
  const data = new Map<string, string>();
  return {
    data,
    getItem: (k: string) => {
      if (throwing) throw new Error('denied');
      return data.get(k) ?? null;
    },
    setItem: (k: string, v: string) => {
      if (throwing) throw new Error('quota');
      data.set(k, v);
    },
    removeItem: (k: string) => void data.delete(k),
  };
}

const restore = (doc: unknown) => restoreSettings(JSON.stringify(doc));

describe('restoring the settings document', () => {
  it('an old document keeps what it has and defaults the rest', () => {
    const s = restore({ version: 1, theme: 'dark' });
    expect(s.theme).toBe('dark');
    expect(s.reminderTime).toEqual({ hour: 17, minute: 0 });
    expect(s.dateOrder).toBe('auto');
    expect(s.alertMinutes).toEqual([0]);
    expect(s.noteFont).toBe('plusJakarta');
  });

  it.each([
    [[10, 10, 99, 60, 0], [10, 60]],
    [[], [0]],
    [[1440, 0, 30], [1440, 0]],
    [['10', 30], [30]],
  ])('alertMinutes %j restores %j', (stored, restored) => {
    expect(restore({ alertMinutes: stored }).alertMinutes).toEqual(restored);
    expect(normaliseAlerts(stored)).toEqual(restored);
  });

  it.each([
    ['noteFont', 'jakarta', 'plusJakarta'],
    ['noteFont', 'inter', 'plusJakarta'],
    ['noteFont', 'garamond', 'garamond'],
    ['onboardingDone', 'true', false],
    ['onboardingDone', true, true],
    ['theme', 'sepia', 'system'],
    ['uiScale', 1.3, 1],
    ['uiScale', 1.25, 1.25],
    ['reminderShortcut', ' Rem ', 'rem'],
    ['reminderShortcut', '   ', 'r'],
    ['todoShortcut', 7, 'todo'],
    ['voiceKeyMode', 'press', 'press'],
    ['voiceKeyMode', 'PRESS', 'hold'],
    ['speechModelLoad', 'dictate', 'dictate'],
    ['speechModelLoad', 'never', 'launch'],
    ['dateOrder', 'mdy', 'mdy'],
    ['defaultBrowseLens', 'todos', 'todos'],
  ])('%s %j restores %j', (key, stored, restored) => {
    expect(restore({ [key]: stored })[key as keyof ReturnType<typeof restore>]).toEqual(restored);
  });

  it.each([
    [{ hour: 9, minute: 30 }, { hour: 9, minute: 30 }],
    [{ hour: 24, minute: 0 }, { hour: 17, minute: 0 }],
    [{ hour: 8.5, minute: 0 }, { hour: 17, minute: 0 }],
    [{ hour: '9', minute: 0 }, { hour: 17, minute: 0 }],
  ])('reminderTime %j restores %j', (stored, restored) => {
    expect(restore({ reminderTime: stored }).reminderTime).toEqual(restored);
  });

  it('unreadable or non-object text restores nothing', () => {
    for (const text of ['{not json', '[1,2]', '"dark"', 'null', '7']) {
      expect(restoreSettings(text).theme).toBe('system');
    }
  });

  it('caps the vocabulary at 30 words, counting the way the engine does', () => {
    const words = Array.from({ length: 31 }, (_, i) => `w${i}`);
    expect(restore({ voiceVocabulary: words.join(',') }).voiceVocabulary).toBe(words.slice(0, 30).join(' '));
    const thirty = words.slice(0, 30).join(', ');
    expect(capVocabulary(thirty)).toBe(thirty); // unchanged, separators kept
    expect(capVocabulary('a\rb c')).toBe('a\rb c'); // a carriage return does not split
  });

  it('places old consent keys once and never revives them over a broken record', () => {
    const legacy = restore({ voiceCloudConsent: 'cloud', voiceEngine: 'cloud' }).aiConsent;
    expect(legacy.migrated).toBe(false);
    expect(legacy.legacy).toEqual({ voice: 'cloud', engine: 'cloud' });
    const broken = restore({ aiConsent: { accounts: [], unattached: {}, migrated: true }, voiceCloudConsent: 'cloud' }).aiConsent;
    expect(broken).toEqual({ accounts: {}, unattached: {}, last: null, migrated: true });
    const kept = restore({
      aiConsent: {
        accounts: { d1: { card: 'A|B', voice: 'maybe', askOff: 'no' }, d2: { card: 1, engine: 'cloud' } },
        unattached: {}, last: 'd1', migrated: true,
      },
    }).aiConsent;
    expect(kept.accounts.d1).toEqual({ card: 'A|B' }); // ill-typed answers fail towards asking
    expect(kept.accounts.d2).toEqual({ engine: 'cloud' }); // a numbered card from before asks again
  });

  it('reads reminder times and steps the zoom', () => {
    expect(parseReminderTime('9:05')).toEqual({ hour: 9, minute: 5 });
    expect(parseReminderTime('09:05:30.123')).toEqual({ hour: 9, minute: 5 });
    expect(parseReminderTime('24:00')).toBeNull();
    expect(parseReminderTime('9.05')).toBeNull();
    expect(stepZoom(1, 1)).toBe(1.1);
    expect(stepZoom(2, 1)).toBe(2);
    expect(stepZoom(0.85, -1)).toBe(0.85);
  });
});

describe('the settings store', () => {
  let storage: ReturnType<typeof memoryStorage>;
  beforeEach(() => {
    storage = memoryStorage();
    vi.stubGlobal('localStorage', storage);
  });
  afterEach(() => {
    resetSettingsForTests();
    vi.unstubAllGlobals();
  });

  it('writes the whole document back after every change', () => {
    storage.data.set(SETTINGS_KEY, JSON.stringify({ theme: 'dark', alertMinutes: [30, 30, 10] }));
    initSettings();
    flushSync();
    expect(JSON.parse(storage.data.get(SETTINGS_KEY)!)).toMatchObject({ version: 8, theme: 'dark', alertMinutes: [30, 10] });
    setAlertOffsets([60, 60]);
    expect(setTypeShortcut('todo', '   ')).toBe(false);
    expect(setTypeShortcut('todo', ' TD ')).toBe(true);
    flushSync();
    expect(JSON.parse(storage.data.get(SETTINGS_KEY)!)).toMatchObject({ alertMinutes: [60], todoShortcut: 'td' });
  });

  it('a reload keeps the fields it is told to keep', () => {
    initSettings({ write: false });
    prefs.theme = 'light';
    prefs.noteFont = 'geist';
    storage.data.set(SETTINGS_KEY, JSON.stringify({ theme: 'dark', noteFont: 'garamond' }));
    reloadSettings({ except: ['theme'] });
    expect(prefs.theme).toBe('light');
    expect(prefs.noteFont).toBe('garamond');
  });

  it('storage that throws gives the defaults and drops writes', () => {
    vi.stubGlobal('localStorage', memoryStorage(true));
    expect(() => {
      initSettings();
      prefs.theme = 'dark';
      flushSync();
    }).not.toThrow();
    expect(prefs.theme).toBe('dark');
  });

  it('a cloud voice answer counts only once the card is agreed', () => {
    initSettings({ write: false });
    aiConsentHands('signedOut', null);
    answerVoice('cloud');
    expect(voiceConsentToSend()).toBe('undecided');
    agreeToCard();
    expect(voiceConsentToSend()).toBe('cloud');
    expect(consentView().cardAgreed).toBe(true);
  });
});

describe('placing consent answers', () => {
  beforeEach(() => vi.stubGlobal('localStorage', memoryStorage()));
  afterEach(() => {
    resetSettingsForTests();
    vi.unstubAllGlobals();
  });

  it('an old device-wide cloud answer goes with the first account that signs in', async () => {
    const { aiConsentHands } = await import('../../src/lib/stores/settings.svelte');
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ voiceCloudConsent: 'cloud' }));
    initSettings({ write: false });
    aiConsentHands('signedOut', null);
    expect(prefs.aiConsent.unattached.voice).toBe('cloud');
    expect(prefs.aiConsent.migrated).toBe(true);
    aiConsentHands('signedIn', 'acct1', true);
    expect(prefs.aiConsent.accounts.acct1.voice).toBe('cloud');
    expect(prefs.aiConsent.unattached).toEqual({});
    expect(prefs.aiConsent.current).toBe('acct1');
  });

  it('a status that will not say who is here changes nothing once someone is known', async () => {
    const { aiConsentHands, onCardOffersAfresh } = await import('../../src/lib/stores/settings.svelte');
    initSettings({ write: false });
    const told: number[] = [];
    onCardOffersAfresh(() => told.push(1));
    aiConsentHands('signedIn', 'a');
    aiConsentHands('keychainLocked', 'b');
    expect(prefs.aiConsent.current).toBe('a');
    aiConsentHands('signedIn', 'b');
    expect(prefs.aiConsent.current).toBe('b');
    expect(told).toHaveLength(1); // someone new arrived while someone was known
    onCardOffersAfresh(null);
  });
});
