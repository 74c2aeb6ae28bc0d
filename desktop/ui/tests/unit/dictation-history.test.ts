// The history store over the in-memory transport: the answers are scripted
// here because their orderings (a search answered after a newer one) and
// their sizes (700 rows on screen) cannot be produced on cue by the real
// executable.
import { flushSync, mount, unmount } from 'svelte';
import { beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import type { DictationTake } from '../../src/lib/bridge/records';
import { cleanerLabel, fallbackLine, rowLine } from '../../src/lib/dictation/historyWords';
import { MOST, dictationHistory as h, resetDictationHistoryForTests, takeOf, wordsOf } from '../../src/lib/stores/dictationHistory.svelte';
import { dictationTrigger, resetDictationTriggerForTests } from '../../src/lib/stores/dictationTrigger.svelte';
import { resetShortcutsForTests, setDictateRefusal } from '../../src/lib/stores/shortcuts.svelte';
import { clearToastsForTests, toasts } from '../../src/lib/stores/toast.svelte';
import { ui } from '../../src/lib/stores/ui.svelte';
import DictationView from '../../src/lib/views/dictation/DictationView.svelte';
import { asksFirst, retentionChoices } from '../../src/lib/views/settings/retentionChoices';

let fake: FakeTransport;
const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

function take(over: Partial<DictationTake> = {}): DictationTake {
  return {
    id: 'a', createdAt: '2026-12-16T10:00:00.000Z', rawText: 'buy milk', cleanedText: 'Buy milk.', deliveredText: 'Buy milk.',
    appBundleId: null, appName: 'gedit', windowTitle: null, language: 'en', sttModel: 'whisper-base', sttBackend: 'cpu',
    recordMs: 1, transcribeMs: 1, cleanupMs: 0, deliverMs: 1, delivery: { kind: 'inserted', reason: null },
    cleanupProvider: 'rules', cleanupError: null, rulesText: 'Buy milk.', guardReason: null, starred: false, savedNoteId: null,
    ...over,
  };
}
const rows = (n: number) => Array.from({ length: n }, (_, i) => take({ id: `t${i}` }));

beforeEach(() => {
  fake = createFakeTransport();
  setTransport(fake);
  resetDictationHistoryForTests();
  clearToastsForTests();
});

describe('reading', () => {
  it('a refresh reloads as many rows as are on screen, at most the most one call returns', async () => {
    for (const [onScreen, asked] of [[120, 120], [700, MOST], [3, 50]] as const) {
      const limits: number[] = [];
      fake.on('dictation_history_list', (a) => {
        limits.push(a.limit as number);
        return rows(a.limit === 1000 ? onScreen : Math.min(onScreen, a.limit as number));
      });
      await h.load(1000);
      expect(h.rows).toHaveLength(onScreen);
      await h.refresh();
      expect(limits.at(-1)).toBe(asked);
    }
  });

  it('a search answered after a newer one is dropped', async () => {
    const held: Record<string, (v: unknown) => void> = {};
    fake.on('dictation_history_search', (a) => new Promise((done) => (held[a.query as string] = done)));
    const older = h.search('mil');
    const newer = h.search('milk');
    held.milk([take({ id: 'milk' })]);
    await newer;
    held.mil([take({ id: 'a' }), take({ id: 'b' })]);
    await older;
    expect(h.rows.map((r) => r.id)).toEqual(['milk']);
  });

  it('rows of any shape read as text, and rows without an id are left out', () => {
    const odd = takeOf({ id: 'x', deliveredText: 42, rawText: '<b>hi</b>', delivery: 'inserted', starred: 'yes' });
    expect(odd && wordsOf(odd)).toBe('');
    expect(odd?.rawText).toBe('<b>hi</b>');
    expect(odd?.delivery).toEqual({ kind: '', reason: null });
    expect(odd?.starred).toBe(false);
    expect(takeOf({ deliveredText: 'no id' })).toBeNull();
    expect(takeOf('text')).toBeNull();
  });
});

describe('row actions', () => {
  beforeEach(async () => {
    fake.on('dictation_history_list', () => [take({ id: 'a' }), take({ id: 'b' })]);
    await h.load();
  });

  it('a refused star or delete puts the row back and says so', async () => {
    fake.on('dictation_history_star', () => Promise.reject({ kind: 'storage', message: 'x' }));
    fake.on('dictation_history_delete', () => Promise.reject({ kind: 'storage', message: 'x' }));
    const star = h.star(h.rows[0], true);
    expect(h.rows[0].starred).toBe(true);
    await star;
    expect(h.rows[0].starred).toBe(false);
    const gone = h.remove(h.rows[1]);
    expect(h.rows.map((r) => r.id)).toEqual(['a']);
    await gone;
    expect(h.rows.map((r) => r.id)).toEqual(['a', 'b']);
    expect(toasts.map((t) => t.message)).toEqual([
      "Couldn't star that dictation. Try again.", "Couldn't delete that dictation. Try again.",
    ]);
  });

  it('a star and the unstar clicked after it are written one after the other, in the order clicked', async () => {
    const sent: boolean[] = [];
    const answers: (() => void)[] = [];
    fake.on('dictation_history_star', (a) => {
      sent.push(a.starred as boolean);
      return new Promise((done) => answers.push(() => done(true)));
    });
    const first = h.star(h.rows[0], true);
    const second = h.star(h.rows[0], false);
    expect(h.rows[0].starred).toBe(false);
    await settle();
    expect(sent).toEqual([true]);
    answers[0]();
    await first;
    await settle();
    expect(sent).toEqual([true, false]);
    answers[1]();
    await second;
    expect(h.rows[0].starred).toBe(false);
  });

  it('a re-run answered null removes the row; an answer replaces it', async () => {
    fake.on('dictation_history_rerun_cleanup', (a) => (a.id === 'a' ? null : take({ id: 'b', cleanedText: 'Newer.' })));
    await h.cleanAgain(h.rows[0], null);
    await h.cleanAgain(h.rows[0], null);
    expect(h.rows.map((r) => [r.id, r.cleanedText])).toEqual([['b', 'Newer.']]);
  });

  it('a refused retention change puts the old value back', async () => {
    fake.on('dictation_history_retention_get', () => 90);
    fake.on('dictation_history_retention_set', () => Promise.reject({ kind: 'storage', message: 'x' }));
    await h.readRetention();
    const change = h.setRetention(30);
    expect(h.retentionDays).toBe(30);
    await change;
    await settle();
    expect(h.retentionDays).toBe(90);
    expect(toasts.at(-1)?.message).toBe("Couldn't change how long dictations are kept. Try again.");
  });
});

describe('labels', () => {
  it('a row whose guard refused the AI text reads as basic clean-up with the fallback line', () => {
    const t = take({ cleanupProvider: 'local:qwen', guardReason: 'new_words' });
    expect(cleanerLabel(t)).toBe('Basic cleanup');
    expect(fallbackLine(t)).toBe('AI cleanup changed too much, so the plain version was used');
    expect(fallbackLine({ ...t, cleanedText: 'Newer.' })).toBe('AI cleanup changed too much, so the plain version is shown');
    expect(fallbackLine(take({ cleanupError: 'weird' }))).toBe("AI cleanup didn't work this time, so the plain version was used");
    expect(fallbackLine(take())).toBeNull();
  });

  it('the row line joins the app, the time, the delivery and the cleaner, leaving out empty parts', () => {
    const now = new Date('2026-12-16T12:00:00.000Z');
    const line = rowLine(take({ delivery: { kind: 'copied', reason: null }, cleanupProvider: 'byok:custom' }), now);
    expect(line).toMatch(/^gedit · Today, .+ · Copied — not inserted · AI cleanup · Other$/);
    expect(rowLine(take({ appName: null, cleanupProvider: null, delivery: { kind: 'other', reason: null } }), now)).toMatch(/^Today, [^·]+$/);
    expect(cleanerLabel(take({ cleanupProvider: 'byok:openai' }), (id) => (id === 'openai' ? 'OpenAI' : null))).toBe('AI cleanup · OpenAI');
  });
});

describe('the empty view', () => {
  it('with every way in refused shows the shortcut row\'s problem and links to Settings ▸ Shortcuts', async () => {
    resetShortcutsForTests();
    resetDictationTriggerForTests();
    fake.on('dictation_history_list', () => []);
    fake.on('dictation_trigger_refresh', () => dictationTrigger.status);
    dictationTrigger.status = { active: 'none', singleKey: 'rightOption', permission: 'not_granted', tap: 'off', refused: 'taken' };
    setDictateRefusal('taken', false);
    const target = document.createElement('div');
    const view = mount(DictationView, { target });
    for (let i = 0; i < 20; i++) await Promise.resolve();
    flushSync();
    expect(target.querySelector('[data-testid="dictation-empty"] h2')?.textContent).toBe('Nothing dictated yet');
    expect(target.querySelector('[data-testid="dictation-blocked"]')?.textContent)
      .toMatch(/^Another app is already using Alt\+Shift\+Space, so dictation can't start/);
    (target.querySelector('[data-testid="dictation-to-shortcuts"]') as HTMLButtonElement).click();
    expect([ui.view, ui.settingsPage]).toEqual(['settings', 'shortcuts']);
    unmount(view);
  });
});

describe('keep history', () => {
  it('a stored number none of the offered ones is its own choice; fewer days, or any from until deleted, ask first', () => {
    expect(retentionChoices(30).map((c) => c.label)).toEqual(['Until deleted', '7 days', '30 days', '90 days']);
    expect(retentionChoices(45).map((c) => c.label)).toEqual(['Until deleted', '7 days', '30 days', '90 days', '45 days']);
    const cases: [number | null, number | null, boolean][] = [[90, 30, true], [30, 90, false], [null, 90, true], [30, null, false]];
    for (const [from, to, asks] of cases) expect(asksFirst(from, to)).toBe(asks);
  });
});
