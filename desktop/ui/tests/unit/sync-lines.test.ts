// The Sync page's words: the status row, a turn-on's line, the damaged
// notebook's confirms and the start-over warning.
import { describe, expect, it } from 'vitest';
import { damagedConfirms, startOverWarning } from '../../src/lib/backupWording';
import type { DamagedFacts } from '../../src/lib/bridge/syncRecords';
import {
  CLOCKS_APART_LINE, dayPhrase, deviceLimitLine, emptyTurnOnFailureLine, enableLine, GARBLED_LINE, GARBLED_TURN_ON_LINE, namedAccount,
  UNOPENABLE_LINE,
  syncRow, tooLargeSize,
} from '../../src/lib/syncLines';
import { noticeBody, noticeTitle, recoveryTestLine } from '../../src/lib/syncNoticeCopy';
import { backupOf, enableOf, freshSignedIn, syncStatusOf } from './sync-fixture';

const NOW = new Date(2026, 5, 10, 12, 0);

describe('sync lines', () => {
  it.each([
    [1_572_864, '1.5 MB'],
    [2_097_152, '2 MB'],
    [1_610_612_736, '1.5 GB'],
    [900, '900 bytes'],
    [1024, '1 KB'],
    [1_992_294, '1.8 MB'],
  ])('a too-large limit of %d bytes reads %s', (bytes, words) => {
    expect(tooLargeSize(bytes)).toBe(words);
  });

  it.each([
    ['google', 'a•••@example.com', 'a•••@example.com (Google)'],
    ['apple', '  ', 'your Apple account (email hidden)'],
    ['google', null, 'your Google account'],
    ['microsoft', 'm•••@example.com', 'm•••@example.com'],
    [null, null, null],
  ])('naming %s / %s', (provider, address, named) => {
    expect(namedAccount(provider, address)).toBe(named);
  });

  it.each([
    [0, 'This account already backs up from as many devices as it can. Remove one you no longer use to add this one.'],
    [1, 'This account already backs up from 1 device, the most it can. Remove one you no longer use to add this one.'],
    [3, 'This account already backs up from 3 devices, the most it can. Remove one you no longer use to add this one.'],
  ])('the device-limit line for %d', (limit, line) => {
    expect(deviceLimitLine(limit)).toBe(line);
  });

  it.each([
    ['later today', new Date(2026, 5, 10, 23, 0), 'today'],
    ['tomorrow', new Date(2026, 5, 11, 9, 0), 'today'],
    ['the evening before', new Date(2026, 5, 9, 22, 0), 'yesterday'],
    ['two days back', new Date(2026, 5, 8, 22, 0), 'on Jun 8, 2026'],
  ])('the day phrase for %s', (_, at, phrase) => {
    expect(dayPhrase(at, NOW, 'en-US')).toBe(phrase);
  });

  it.each([
    ['no status', null, 'Sync is off on this device', null],
    ['a note unreadable', syncStatusOf({ unreadable: 'note' }), "One note can't be read, so backup is paused. Your notes are untouched.", null],
    ['nothing ever sent', freshSignedIn(), 'Off. Nothing has been sent.', null],
    ['turned on once before', freshSignedIn({ enrolled: true }), 'Sync is off on this device', null],
    ['another account', syncStatusOf({ gate: 'otherAccount' }), 'Off — notes back up to another account', null],
    ['paused', syncStatusOf({ paused: true }), 'Sync is off on this device', 'Changes are kept here and go up when you turn it back on.'],
    ['the key unreadable', syncStatusOf({ keyUnreadable: true, outboxPending: 3 }),
      "Quorvane can't read your backup key on this device right now. Try again in a moment.", '3 changes waiting to back up.'],
    ['backing up', syncStatusOf({ outboxPending: 1 }), 'Backs up to a•••@example.com (Apple).', '1 change waiting to back up.'],
    ['backed up yesterday', syncStatusOf({ backup: backupOf({ lastBackedUpMs: new Date(2026, 5, 9, 8).getTime() }) }),
      'Backs up to a•••@example.com (Apple). Last backed up yesterday.', null],
    ['no account named', syncStatusOf({ backup: backupOf({ provider: null, maskedEmail: null }) }), "Syncing with Quorvane's server.", null],
    ['an unexpected failure without detail', syncStatusOf({ health: 'unexpected', detail: null }),
      "Sync stopped after an unexpected error (unknown). Turning sync off and on may help; if it doesn't, please report it.", null],
    ['behind the relay on a started-over notebook', syncStatusOf({ gate: 'relayBehind', backup: backupOf({ state: 'neverBackedUp', provider: null, maskedEmail: null }) }),
      'Backup paused: the backup on another account is missing recent changes from this device.', null],
    ['answers that keep breaking the protocol, in words and with what waits',
      syncStatusOf({ health: 'relayGarbled', detail: 'Relay.Malformed', outboxPending: 2 }),
      'Sync is held up: the server keeps sending answers that make no sense, so none of them is used. Quorvane keeps trying, and your changes stay safe on this device.',
      '2 changes waiting to back up.'],
    ['another device\'s clock far from this one\'s, with what waits', syncStatusOf({ health: 'clockSkew', outboxPending: 1 }),
      "Your devices' clocks are far apart. Sync goes on, but check the date and time on each of your devices.",
      '1 change waiting to back up.'],
    ['changes that keep failing to open at one place, in words and with what waits',
      syncStatusOf({ health: 'relayUnopenable', detail: null, outboxPending: 1 }),
      "Sync stopped: the server keeps sending changes this device can't open, so none of them is used. Your notes on this device are untouched.",
      '1 change waiting to back up.'],
    ['the device limit', syncStatusOf({ health: 'deviceLimit', deviceLimit: 3 }),
      'This account already backs up from 3 devices, the most it can. Remove one you no longer use to add this one.', null],
    ['cut off by another device', syncStatusOf({ health: 'cutOff' }),
      'This device was cut off from sync on another of your devices. The notes already on it stay here.', null],
    ['a join still reading the account, never "backs up"', syncStatusOf({ health: 'receiving', outboxPending: 2 }),
      'Syncing…', '2 changes waiting to back up.'],
  ])('the status row: %s', (_, status, line, detail) => {
    expect(syncRow(status, { now: NOW })).toEqual({ line, detail });
  });

  it('a Sync now that is out reads "Syncing…" for a member', () => {
    expect(syncRow(syncStatusOf(), { syncing: true }).line).toBe('Syncing…');
  });

  it.each([
    ['first', {}, null],
    ['first with a failure', { outcome: 'first' as const, failure: 'offline' }, "You're offline. Connect to the internet to turn backup on."],
    ['failed, nothing changed', { outcome: 'failed' as const, failure: 'other' }, "Couldn't turn backup on. Nothing on this device was changed. Try again."],
    ['failed, something stayed', { outcome: 'failed' as const, failure: 'other', changed: true }, "Couldn't turn backup on. Try again."],
    ['failed on answers that make no sense', { outcome: 'failed' as const, failure: 'relayGarbled' }, GARBLED_TURN_ON_LINE],
    ['failed, the relay still shutting this device out', { outcome: 'failed' as const, failure: 'cutOff', changed: true },
      'This device was cut off from sync on another of your devices. The notes already on it stay here.'],
    ['failed on answers that make no sense, something stayed',
      { outcome: 'failed' as const, failure: 'relayGarbled', changed: true }, GARBLED_TURN_ON_LINE],
    ['needsJoin', { outcome: 'needsJoin' as const }, 'Another device set sync up first. Add this one with that device, or with the recovery code you saved.'],
    ['needsJoin, changed', { outcome: 'needsJoin' as const, changed: true }, 'You may need another of your devices or your recovery code.'],
    ['another account', { outcome: 'otherAccount' as const }, "These notes back up to a•••@example.com (Apple), so this can't be done here."],
    ['a typo', { outcome: 'typo' as const, detail: 'That code has a typo — check what you typed and try again.' }, 'That code has a typo — check what you typed and try again.'],
    ['needsConsent', { outcome: 'needsConsent' as const }, null],
  ])('a turn-on answered %s', (_, more, line) => {
    expect(enableLine(enableOf('first', more))).toBe(line);
  });

  it.each([
    ['relayGarbled', GARBLED_TURN_ON_LINE],
    ['offline', "You're offline. Connect to the internet to turn backup on."],
    ['other', "Couldn't turn backup on. Nothing on this device was changed. Try again."],
  ])('an empty turn-on failed with %s', (failure, line) => {
    expect(emptyTurnOnFailureLine(failure)).toBe(line);
  });

  it('a garbled answer, clocks far apart and unopenable changes are worded in every language, with no error name', async () => {
    for (const lang of ['es', 'pt', 'fr', 'de', 'ru', 'zh', 'ja', 'ko']) {
      const lines = (await import(`../../src/lib/copy/sync-lines/${lang}.json`)).default as { text: Record<string, string> };
      for (const english of [GARBLED_LINE, GARBLED_TURN_ON_LINE, CLOCKS_APART_LINE, UNOPENABLE_LINE]) {
        const worded = lines.text[english];
        expect(worded, `${lang}: ${english}`).toBeTruthy();
        expect(worded).not.toBe(english);
        expect(worded).not.toMatch(/Malformed|relayGarbled|clockSkew|NotAuthentic|relayUnopenable/);
      }
    }
  });
});

const damaged = (more: Partial<DamagedFacts>): DamagedFacts => ({
  canStartOver: true, sameAccount: false, accountKnown: true, canRemove: true, canForget: false, sessionEpoch: 3,
  provider: 'google', maskedEmail: 'b•••@example.com', lastBackedUpMs: null, ...more,
});

describe('backup wording', () => {
  it('the signed-in account\'s damaged notebook asks one confirm; an unreadable account\'s two, naming no account', () => {
    expect(damagedConfirms(damaged({ sameAccount: true }))).toEqual([
      { title: null, lines: ['Your notes stay on this device and back up to this account again.'], button: 'Back up again' },
    ]);
    const unreadable = damagedConfirms(damaged({ accountKnown: false, provider: null, maskedEmail: null }));
    expect(unreadable.map((c) => c.button)).toEqual(['Continue', 'Back up again']);
    expect(unreadable.flatMap((c) => c.lines)).toEqual([
      'Your notes were last backed up to an account this device can no longer read. It may be this one. Backing up again copies them into your account.',
      'This device will stop backing up to the account it used before.',
    ]);
    const other = damagedConfirms(damaged({ lastBackedUpMs: new Date(2026, 0, 5).getTime() }), 'en-US');
    expect(other[0].lines[0]).toBe('Your notes were last backed up to b•••@example.com (Google) on Jan 5, 2026. Backing up again copies them into your account too.');
    expect(other[1]).toMatchObject({ title: 'Copy these notes into your account?', lines: ['This device will stop backing up to b•••@example.com (Google).'] });
  });

  it.each([
    [{ categories: 0, inJoin: 0 }, ''],
    [{ categories: 1, inJoin: 0 }, '1 category here has changes that never reached the backup. Turning backup on again drops them.'],
    [{ categories: 2, inJoin: 1 }, '2 categories here have changes that never reached the backup. Turning backup on again drops them. 1 change here never reached the backup. Turning backup on again drops it.'],
    [{ categories: 0, inJoin: 4 }, '4 changes here never reached the backup. Turning backup on again drops them.'],
  ])('the start-over warning for %o', (waiting, words) => {
    expect(startOverWarning(waiting)).toBe(words);
  });
});

describe('account notice lines', () => {
  const at = new Date(2026, 5, 10, 9, 5).getTime();
  it.each([
    [{ key: 'a', kind: 'joined' as const, label: 'Work laptop', atMs: at }, 'A new device joined your notes', /^Work laptop · .*9:05.*\. If this wasn't you, check your devices\.$/],
    [{ key: 'b', kind: 'joined' as const, label: null, atMs: null }, 'A new device joined your notes', /^If this wasn't you, check your devices\.$/],
    [{ key: 'c', kind: 'replaced' as const, label: 'Home desktop', atMs: at }, 'Your recovery code was replaced on Home desktop', /9:05.*\. The code you saved before no longer works\.$/],
    [{ key: 'd', kind: 'replaced' as const, label: null, atMs: null }, 'Your recovery code was replaced on another device', /^The code you saved before no longer works\.$/],
  ])('%o', (card, title, body) => {
    expect(noticeTitle(card)).toBe(title);
    expect(noticeBody(card, NOW)).toMatch(body);
  });

  it.each([
    ['works', 'This code works'],
    ['doesNotOpen', "This code doesn't open your notes"],
    ['noKeyset', 'This account has no recovery code yet.'],
    ['offline', "You're offline. Connect to the internet to test your code."],
    ['something new', "Couldn't test your code. Try again."],
  ])('the test answer %s', (word, line) => {
    expect(recoveryTestLine(word)).toBe(line);
  });
});
