// Leaving over the in-memory transport: the sign-out question's steps, the
// emptied-notebook follower and the cut-off line. The questions and removals
// belong to services this build does not run yet, and the device list must
// be made to answer late, so their answers are scripted.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeTransport } from '../../src/lib/bridge/fake';
import { firstBody } from '../../src/lib/signOutWording';
import { installAccountHooks } from '../../src/lib/stores/accountHooks';
import { alertOpen } from '../../src/lib/stores/alertOpen.svelte';
import { auth } from '../../src/lib/stores/auth.svelte';
import { captureWords, keepCaptureWords } from '../../src/lib/stores/captureDraft';
import { followCutOffNotice } from '../../src/lib/stores/cutOffNotice';
import { heldDrafts, recordDraft } from '../../src/lib/stores/drafts';
import { followEmptied } from '../../src/lib/stores/emptied';
import { loginItem } from '../../src/lib/stores/loginItem.svelte';
import { signOut } from '../../src/lib/stores/signOut.svelte';
import { showToast, toasts } from '../../src/lib/stores/toast.svelte';
import { callsOf, freshAccount, questionOf, settle, statusOf } from './account-fixture';

let fake: FakeTransport;
let offs: (() => void)[] = [];
beforeEach(async () => {
  fake = freshAccount();
  fake.on('auth_status', () => statusOf('signedIn'));
  await auth.refresh();
});
afterEach(() => {
  offs.forEach((off) => off());
  offs = [];
  vi.useRealTimers();
});

describe('the sign-out question', () => {
  it('with every leaving command unsupported, Sign out gives the plain confirm and then signs out', async () => {
    fake.on('auth_sign_out', () => statusOf('signedOut'));
    await signOut.begin();
    expect([signOut.step, auth.busy]).toEqual([{ kind: 'plain' }, 'signOut']);
    await signOut.keep();
    expect([signOut.step, auth.state, auth.busy]).toEqual([null, 'signedOut', null]);
  });

  it('a removal answered "askAgain" puts the new question up with Keep on offer', async () => {
    fake.on('sign_out_question', () => questionOf({ unbackedChanges: 2 }));
    fake.on('sync_devices', () => ({ devices: [] }));
    fake.on('sign_out_remove', () => ({ outcome: 'askAgain', question: questionOf({ unbackedChanges: 3 }) }));
    await signOut.begin();
    await signOut.chooseRemove();
    signOut.toFinal();
    await signOut.remove();
    expect(callsOf(fake, 'sign_out_remove')[0].args).toEqual({ sessionEpoch: 7, shownChanges: 2 });
    expect(signOut.step).toEqual({ kind: 'question', facts: questionOf({ unbackedChanges: 3 }) });
    expect(auth.busy).toBe('signOut');
  });

  it('a removal that works forgets the notes, reads the session and says so', async () => {
    const heard: string[] = [];
    installAccountHooks({ readSyncStatus: () => heard.push('sync'), clearAskHistory: () => heard.push('ask') });
    keepCaptureWords('main', 'words');
    fake.on('sign_out_question', () => questionOf({ backsUpToThisAccount: false }));
    fake.on('sign_out_remove', () => ({ outcome: 'removed', entries: 3, categories: 1, signedOut: true }));
    fake.on('categories_list', () => []);
    await signOut.begin();
    await signOut.chooseRemove();
    signOut.toFinal();
    fake.on('auth_status', () => statusOf('signedOut'));
    await signOut.remove();
    expect([auth.state, captureWords('main'), heard, signOut.step, auth.busy]).toEqual(['signedOut', null, ['ask', 'sync'], null, null]);
    expect(toasts.map((t) => t.message)).toEqual(['The notes were removed from this device.']);
  });

  it.each([
    ['one row, this device, in time', 7999, [{ id: 'me', thisDevice: true }], true],
    ['one row, this device, too late', 8001, [{ id: 'me', thisDevice: true }], false],
    ['two rows in time', 10, [{ id: 'me', thisDevice: true }, { id: 'b', thisDevice: false }], false],
    ['one row of another device', 10, [{ id: 'b', thisDevice: false }], false],
  ])('the only-device claim: %s', async (_, afterMs, devices, only) => {
    vi.useFakeTimers();
    fake.on('sign_out_question', () => questionOf());
    fake.on('sync_devices', () => new Promise((r) => setTimeout(() => r({ devices }), afterMs)));
    await signOut.begin();
    const choosing = signOut.chooseRemove();
    await vi.advanceTimersByTimeAsync(8000);
    await vi.advanceTimersByTimeAsync(10);
    await choosing;
    expect(signOut.step).toMatchObject({ kind: 'confirmOne', onlyDevice: only });
    expect(firstBody(questionOf(), only).some((l) => l.startsWith('This is the only device'))).toBe(only);
  });

  it('a question read that lands after Cancel opens nothing and the leaving actions are free again', async () => {
    let answer!: (v: unknown) => void;
    fake.on('sign_out_question', () => new Promise((r) => (answer = r)));
    const beginning = signOut.begin();
    await settle();
    signOut.cancel();
    answer(questionOf());
    await beginning;
    expect([signOut.step, auth.busy]).toEqual([null, null]);
  });
});

describe('what every window forgets when the notebook is emptied', () => {
  const heard: string[] = [];
  beforeEach(() => {
    heard.length = 0;
    installAccountHooks({
      clearAskHistory: () => heard.push('ask history'),
      resetCleanupInstructions: () => heard.push('clean-up instructions'),
      clearConflictMarks: () => heard.push('conflict marks'),
    });
    keepCaptureWords('main', 'kept words');
    recordDraft('N1', 'draft text', '2026-01-01T00:00:00.000Z');
    showToast('Deleted.', { label: 'Undo', run: () => {} });
    alertOpen.waiting = 'N2';
    loginItem.owed = true;
    fake.on('leaving_page_cleared', () => {
      heard.push(`cleared with drafts ${Object.keys(heldDrafts()).length}`);
      return null;
    });
  });

  const forgotten = () => [Object.keys(heldDrafts()).length, toasts.length, alertOpen.waiting, loginItem.owed];

  it('a window started with "wiped" owed clears at once, the clean-up instructions too, then says it cleared', async () => {
    fake.on('leaving_page_owed', () => 'wiped');
    offs.push(await followEmptied());
    expect(heard).toEqual(['ask history', 'conflict marks', 'clean-up instructions', 'cleared with drafts 0']);
    expect([captureWords('main'), ...forgotten()]).toEqual([null, 0, 0, null, false]);
  });

  it('"notebook:replaced" keeps the capture card\'s words and clears the rest', async () => {
    fake.on('leaving_page_owed', () => null);
    offs.push(await followEmptied());
    expect(callsOf(fake, 'leaving_page_cleared')).toEqual([]);
    fake.emit('notebook:replaced');
    await settle();
    expect([captureWords('main'), ...forgotten()]).toEqual(['kept words', 0, 0, null, false]);
    expect(heard).toEqual(['ask history', 'conflict marks', 'cleared with drafts 0']);
  });

  it.each([
    ['"emptied" forgets the notes but keeps the instructions', 'emptied', ['ask history', 'conflict marks', 'cleared with drafts 0']],
    ['an unanswered ask forgets the notes and leaves the job owed', null, ['ask history', 'conflict marks']],
  ])('"notebook:emptied": %s', async (_, job, expected) => {
    let asks = 0;
    fake.on('leaving_page_owed', () => {
      if (asks++ === 0) return null;
      if (job === null) throw { kind: 'io', message: 'journal unreadable' };
      return job;
    });
    offs.push(await followEmptied());
    fake.emit('notebook:emptied');
    await settle();
    expect(heard).toEqual(expected);
    expect(captureWords('main')).toBeNull();
  });
});

describe('the cut-off line', () => {
  it('is said once, and only while the window is in front', async () => {
    let inFront = false;
    const target = new EventTarget() as unknown as Window;
    let owed = true;
    fake.on('sync_cut_off_notice_take', () => {
      const was = owed;
      owed = false;
      return was;
    });
    offs.push(await followCutOffNotice({ inFront: () => inFront, target }));
    await settle();
    expect(callsOf(fake, 'sync_cut_off_notice_take')).toEqual([]);
    inFront = true;
    target.dispatchEvent(new Event('focus'));
    await settle();
    target.dispatchEvent(new Event('focus'));
    await settle();
    const line = 'This device was cut off from sync on another of your devices. The notes already on it stay here.';
    expect([callsOf(fake, 'sync_cut_off_notice_take').length, toasts.map((t) => t.message)]).toEqual([1, [line]]);

    // "sync:cut-off" makes it owed again and asks at once.
    owed = true;
    fake.emit('sync:cut-off');
    await settle();
    expect([callsOf(fake, 'sync_cut_off_notice_take').length, toasts.length]).toEqual([2, 2]);
  });
});
