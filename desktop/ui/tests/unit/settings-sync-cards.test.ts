// What the settings-sync status says: the Timeline's one card in its order,
// the replaced and clash lines of each page, and the Undo's close mark,
// which hides it on the Timeline only.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport } from '../../src/lib/bridge/fake';
import type { SettingsSyncStatus } from '../../src/lib/bridge/records';
import { replacedLine, settingsLines, timelineCard, undoClosedAfter, undoShows } from '../../src/lib/settingsSyncCards';
import { resetSyncedForTests, settingsSync, timelineUndoClosed } from '../../src/lib/stores/syncedSettings.svelte';
import SettingsSyncTimelineCard from '../../src/lib/views/settings/SettingsSyncTimelineCard.svelte';

const status = (over: Partial<SettingsSyncStatus> = {}): SettingsSyncStatus => ({
  seq: 1, session: 1, supported: true, include: true, acknowledged: true, noticeDue: false, active: true, driving: true,
  enrolled: true, prompt: null, undoable: null, undoId: 0, collisions: [], replaced: [], ...over,
});
const PROMPT = [{ key: 'theme' as const, local: 'dark', remote: 'light' }];

beforeEach(() => {
  setTransport(createFakeTransport());
  resetSyncedForTests();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('the Timeline card', () => {
  it.each([
    ['no status', null, 0, null],
    ['the notice while it is due, even over a question', status({ noticeDue: true, prompt: PROMPT }), 0, 'notice'],
    ['the question while sync runs here and settings travel', status({ prompt: PROMPT }), 0, 'question'],
    ['no question while settings do not travel', status({ prompt: PROMPT, active: false }), 0, null],
    ['no question while sync cannot run here', status({ prompt: PROMPT, driving: false }), 0, null],
    ['the Undo after using the other devices\' settings', status({ undoId: 3 }), 0, 'undo'],
    ['no Undo once the Timeline closed it', status({ undoId: 3 }), 3, null],
    ['no Undo unless enrolled', status({ undoId: 3, enrolled: false }), 0, null],
    ['the keywords an Undo could not bring back', status({ collisions: [{ key: 'todoShortcut', keyword: 'do', undone: true }] }), 0, 'undone'],
    ['an arriving clash is not a Timeline card', status({ collisions: [{ key: 'todoShortcut', keyword: 'do', undone: false }] }), 0, null],
  ] as const)('%s', (_, s, closed, kind) => {
    expect(timelineCard(s, closed)?.kind ?? null).toBe(kind);
  });

  it('the card reads "Settings now sync too", then the question, then the Undo line, whose close mark hides it here only', async () => {
    const host = document.createElement('div');
    document.body.append(host);
    const texts: string[] = [];
    for (const s of [status({ noticeDue: true }), status({ prompt: PROMPT }), status({ undoId: 8 })]) {
      const app = mount(SettingsSyncTimelineCard, { target: host, props: { card: timelineCard(s, 0)! } });
      flushSync();
      texts.push(host.querySelector('strong, span')?.textContent ?? '');
      if (s.undoId) {
        settingsSync.status = s;
        (host.querySelector('[data-testid="settings-sync-undo-close"]') as HTMLElement).click();
        flushSync();
        expect(timelineUndoClosed()).toBe(8);
        expect(timelineCard(s, timelineUndoClosed())).toBeNull();
        // The Sync page keeps offering it: the status still holds the Undo.
        expect(settingsSync.status.undoId).toBe(8);
      }
      unmount(app);
    }
    expect(texts).toEqual(['Settings now sync too', 'Use settings from your other devices?', "Now using your other devices' settings."]);
  });

  it('undoShows and undoClosedAfter follow the id and whether the Timeline is in front', () => {
    expect(undoShows(status({ undoId: 0 }), 0)).toBe(false);
    expect(undoShows(status({ undoId: 2 }), 1)).toBe(true);
    expect(undoClosedAfter(1, 0, false)).toBe(0);
    expect(undoClosedAfter(1, 2, true)).toBe(1);
    expect(undoClosedAfter(1, 2, false)).toBe(2);
  });
});

describe('the lines of a page', () => {
  it('one replaced setting, two, and three read with the first name as on screen', () => {
    expect(replacedLine(['theme'])).toBe('Theme was changed on another device');
    expect(replacedLine(['theme', 'noteFont'])).toBe('Theme and note font were changed on another device');
    expect(replacedLine(['noteFont', 'timelineSort', 'defaultBrowseLens'])).toBe('Note font, sort order and Browse view were changed on another device');
  });

  it('each page draws its own: Sync the non-keywords as one line, Voice the auto-save, Capture the clashes then the keywords', () => {
    const s = status({
      replaced: ['theme', 'captureAutoSave', 'reminderShortcut', 'todoShortcut'],
      collisions: [
        { key: 'todoShortcut', keyword: 'do', undone: true },
        { key: 'reminderShortcut', keyword: 'rem', undone: false },
      ],
    });
    expect(settingsLines(s, 'sync')).toEqual([
      { text: 'Theme and voice auto-save were changed on another device', dismiss: { replaced: ['theme', 'captureAutoSave'] } },
    ]);
    expect(settingsLines(s, 'voice').map((l) => l.text)).toEqual(['Voice auto-save was changed on another device']);
    expect(settingsLines(s, 'capture')).toEqual([
      { text: "Undo couldn't bring back your to-do keyword \u201cdo\u201d \u2014 another keyword or a category uses it", dismiss: { collision: 'todoShortcut' } },
      { text: 'Your reminder keyword \u201crem\u201d from another device clashes with \u201crem\u201d here \u2014 pick another', dismiss: null },
    ]);
    expect(settingsLines(status({ replaced: ['todoShortcut'] }), 'capture')).toEqual([
      { text: 'To-do keyword was changed on another device', dismiss: { replaced: ['todoShortcut'] } },
    ]);
  });
});

afterEach(() => {
  document.body.innerHTML = '';
});
