// The account notices this device shows: cards of what happened on another
// device, the recovery code reminder and its test. The native drive loop
// keeps the view; the page reads it, newest read winning, and counts a view
// read for another account (or for none) as no view at all.
import { invoke, listen } from '../bridge/client';
import type { RecoveryCodeTestWord, SyncNotices } from '../bridge/syncRecords';
import { auth } from './auth.svelte';
import { sync } from './sync.svelte';

const s = $state<{ view: SyncNotices | null; going: string[] }>({ view: null, going: [] });

let reads = 0;

function isView(v: unknown): v is SyncNotices {
  return typeof v === 'object' && v !== null && Array.isArray((v as { notices?: unknown }).notices);
}

/** The view when it was read for the person signed in now. */
function current(): SyncNotices | null {
  const view = s.view;
  const who = auth.signedIn ? (auth.status?.userId ?? null) : null;
  return view && view.userId !== null && view.userId === who ? view : null;
}

export const syncNotices = {
  get view(): SyncNotices | null {
    return current();
  },
  /** The cards to draw: none for another account's view, none while being dismissed. */
  get cards(): SyncNotices['notices'] {
    const view = current();
    return view ? view.notices.filter((c) => !s.going.includes(c.key)) : [];
  },
  get offers(): boolean {
    return current()?.offers === true;
  },
  get reminderDue(): boolean {
    return current()?.reminderDue === true;
  },
  get reminderOff(): boolean {
    return current()?.reminderOff === true;
  },
  get storageFull(): boolean {
    return current()?.storageFull === true;
  },
};

export async function refreshSyncNotices(): Promise<void> {
  const mine = ++reads;
  try {
    const next = await invoke('sync_notices');
    if (mine === reads && isView(next)) s.view = next;
  } catch {
    // A failed read leaves what is shown.
  }
}

/** A card's OK: hidden at once, until a read that started after the native answer. */
export async function dismissSyncNotice(key: string): Promise<void> {
  const view = current();
  if (!view) return;
  s.going = [...s.going, key];
  try {
    await invoke('sync_dismiss_account_notice', { key, session: view.session });
  } catch {
    // The read below says whether the core still holds it.
  }
  await refreshSyncNotices();
  s.going = s.going.filter((k) => k !== key);
}

export async function codeReminderNotNow(): Promise<void> {
  const view = current();
  if (!view) return;
  await invoke('sync_code_reminder_not_now', { session: view.session }).catch(() => {});
  await refreshSyncNotices();
}

export async function setCodeReminderOff(off: boolean): Promise<void> {
  const view = current();
  if (!view) return;
  await invoke('sync_set_code_reminder_off', { off, session: view.session }).catch(() => {});
  await refreshSyncNotices();
}

/** Tests a code against the account without using it; a code that works also ends the reminder. */
export async function testRecoveryCode(code: string): Promise<RecoveryCodeTestWord> {
  const view = current();
  if (!view) return 'failed';
  let word: RecoveryCodeTestWord;
  try {
    word = await invoke('sync_test_recovery_code', { code, session: view.session });
  } catch {
    return 'failed';
  }
  if (word === 'works') await Promise.all([refreshSyncNotices(), sync.refresh()]);
  return word;
}

/** Reads now, and again on "sync:notices", on the window's focus and when the signed-in user changes. */
export function followSyncNotices(): () => void {
  void refreshSyncNotices();
  const onFocus = () => void refreshSyncNotices();
  window.addEventListener('focus', onFocus);
  let off: (() => void) | null = null;
  let stopped = false;
  void listen('sync:notices', () => void refreshSyncNotices()).then((u) => {
    if (stopped) u();
    else off = u;
  });
  let who = auth.status?.userId ?? null;
  const stopWatch = $effect.root(() => {
    $effect(() => {
      const now = auth.status?.userId ?? null;
      if (now !== who) {
        who = now;
        void refreshSyncNotices();
      }
    });
  });
  return () => {
    stopped = true;
    window.removeEventListener('focus', onFocus);
    off?.();
    stopWatch();
  };
}

/** For tests. */
export function resetSyncNoticesForTests(): void {
  reads++;
  s.view = null;
  s.going = [];
}
