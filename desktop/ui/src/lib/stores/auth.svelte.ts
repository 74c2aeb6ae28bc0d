// The session as the page sees it. The native side owns the session state
// machine; this store holds only which action is out, the last message worth
// showing and the device list, and never decides "are we signed in" itself.
//
// Three counters order what lands: the generation moves with every Cancel (a
// flow still starting stands down), the status turn moves at each read's
// start and at both ends of every action (an action's answer beats any read
// started before it; a read adopts only if nothing started since), and
// sessions-left moves whenever a session is ended on purpose (a failure of a
// read still out is then no notice).
import { invoke } from '../bridge/client';
import { toFailure } from '../bridge/failure';
import type { AuthDevice, AuthStatus } from '../bridge/records';
import { t } from '../copy';
import { isBusyRefusal, messageOfFailure, sessionUnreadableLine } from '../sessionCopy';
import { accountHooks } from './accountHooks';
import { forgetCaptureWords } from './captureDraft';
import { aiConsentHands } from './settings.svelte';

export type AuthBusy = null | 'google' | 'apple' | 'signOut' | 'deleteAccount' | 'link' | 'retry';

export const STALE_MS = 30_000;

interface AuthData {
  status: AuthStatus | null;
  busy: AuthBusy;
  devices: AuthDevice[];
  devicesLoading: boolean;
  notice: string | null;
  appleUrl: string | null;
  appleWaiting: boolean;
  /** The status command is not part of this build (the page runs outside the desktop app). */
  unsupported: boolean;
}

const s = $state<AuthData>({
  status: null,
  busy: null,
  devices: [],
  devicesLoading: false,
  notice: null,
  appleUrl: null,
  appleWaiting: false,
  unsupported: false,
});

let generation = 0;
let turn = 0;
let sessionsLeft = 0;
let appleAttempt = 0;
let devicesRead = 0;
let held: AuthBusy = null;
let holds = 0;
let lastReadFailed = false;
let lastReadAt = -Infinity;
interface Read { turn: number; done: Promise<void> }
let latestRead: Read | null = null;
let onAccountPage = false;

function setNotice(error: unknown): void {
  if (isBusyRefusal(error)) return;
  s.notice = messageOfFailure(error);
}

function sameStatus(a: AuthStatus, b: AuthStatus): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const k of keys) if ((a as unknown as Record<string, unknown>)[k] !== (b as unknown as Record<string, unknown>)[k]) return false;
  return true;
}

function isStatus(value: unknown): value is AuthStatus {
  return typeof value === 'object' && value !== null && typeof (value as { state?: unknown }).state === 'string';
}

/** Takes a status the native side answered; `fromSignIn` when a sign-in just produced it. */
function adopt(next: AuthStatus, fromSignIn = false): void {
  const before = s.status;
  if (!before || !sameStatus(before, next)) s.status = next;
  aiConsentHands(next.state, next.accountDigest ?? null, fromSignIn);
  if (next.state === 'signedIn' || next.state === 'signedOut')
    accountHooks.askThreadHolder(next.state === 'signedIn' ? next.userId : null);
  if (before && (before.userId ?? null) !== (next.userId ?? null)) {
    // Another person's devices are not this one's to show.
    devicesRead++;
    s.devices = [];
    accountHooks.syncHandsChanged();
    accountHooks.moveHandsChanged();
  }
  if (next.state !== 'signedOut') {
    s.appleUrl = null;
    s.appleWaiting = false;
  }
  if (fromSignIn) s.notice = null;
}

/** A real sign-in (a restored session never is one): the account-move flow may owe its question. */
function adoptSignIn(next: AuthStatus): void {
  adopt(next, true);
  accountHooks.moveAfterSignIn();
}

async function readStatus(command: 'auth_status' | 'auth_retry_session_read'): Promise<void> {
  const mine = ++turn;
  const left = sessionsLeft;
  const done = (async () => {
    try {
      const next = await invoke(command);
      if (mine !== turn) return;
      lastReadAt = Date.now();
      s.unsupported = false;
      if (lastReadFailed) s.notice = null;
      lastReadFailed = false;
      if (isStatus(next)) adopt(next);
    } catch (e) {
      if (mine !== turn) return;
      lastReadFailed = true;
      if (toFailure(e).kind === 'unsupported') s.unsupported = true;
      else if (left === sessionsLeft) setNotice(e);
    }
  })();
  latestRead = { turn: mine, done };
  await done;
  // A read that lost its turn to a newer read waits on for the one that won.
  while (latestRead && latestRead.turn > mine && latestRead.done !== done) {
    const winner: Read = latestRead;
    await winner.done;
    if (latestRead === winner) break;
  }
}

/** Runs one long action: notice cleared, `busy` set, the turn moved at both ends. */
async function act<T>(kind: AuthBusy, job: () => Promise<T>): Promise<T | undefined> {
  s.notice = null;
  s.busy = kind;
  turn++;
  const gen = generation;
  try {
    return await job();
  } catch (e) {
    // "sign-in cancelled" after Cancel is the person's own action read back to them.
    if (gen === generation) setNotice(e);
    return undefined;
  } finally {
    turn++;
    s.busy = held;
  }
}

async function waitForApple(attempt: number): Promise<void> {
  const onScreen = () => attempt === appleAttempt && s.appleUrl !== null;
  try {
    const next = await invoke('auth_apple_wait');
    if (!isStatus(next)) return;
    // An older attempt's signed-out answer is not news; a sign-in it completed always is.
    if (next.state === 'signedOut' && !onScreen()) return;
    turn++;
    adoptSignIn(next);
  } catch (e) {
    if (onScreen()) setNotice(e);
  } finally {
    if (attempt === appleAttempt) s.appleWaiting = false;
  }
}

function cancelIfInFlight(): Promise<void> {
  return auth.flowActive ? auth.cancel() : Promise.resolve();
}

export const auth = {
  get status(): AuthStatus | null {
    return s.status;
  },
  get busy(): AuthBusy {
    return s.busy;
  },
  get devices(): AuthDevice[] {
    return s.devices;
  },
  get devicesLoading(): boolean {
    return s.devicesLoading;
  },
  get notice(): string | null {
    return s.notice;
  },
  get appleUrl(): string | null {
    return s.appleUrl;
  },
  get appleWaiting(): boolean {
    return s.appleWaiting;
  },
  /** "signedOut" before the first read: the sign-in view is the safe thing to paint first. */
  get state(): AuthStatus['state'] {
    return s.status?.state ?? 'signedOut';
  },
  get signedIn(): boolean {
    return s.status?.state === 'signedIn';
  },
  get supported(): boolean {
    return s.status ? s.status.supported !== false : !s.unsupported;
  },
  get anyProvider(): boolean {
    return !!(s.status?.googleConfigured || s.status?.appleConfigured);
  },
  /** The status read says this copy has no way to sign in (none is assumed before a read lands). */
  get signInUnavailable(): boolean {
    return s.status !== null && (s.status.supported === false || !auth.anyProvider);
  },
  /** An action is out or an Apple attempt is pending: one flow at a time. */
  get flowActive(): boolean {
    return s.busy !== null || s.appleUrl !== null;
  },

  refresh(): Promise<void> {
    return readStatus('auth_status');
  },

  /** At most once per 30 s (the window's focus while the page shows). */
  refreshIfStale(now = Date.now()): Promise<void> {
    return now - lastReadAt >= STALE_MS ? readStatus('auth_status') : Promise.resolve();
  },

  async retrySessionRead(): Promise<void> {
    await act('retry', async () => {
      const next = await invoke('auth_retry_session_read');
      if (!isStatus(next)) return;
      adopt(next);
      if (next.state === 'sessionUnreadable') s.notice = sessionUnreadableLine();
    });
  },

  async signInGoogle(): Promise<void> {
    await act('google', async () => {
      const next = await invoke('auth_sign_in_google');
      if (isStatus(next)) adoptSignIn(next);
      else await readStatus('auth_status');
    });
  },

  async beginApple(): Promise<void> {
    await act('apple', async () => {
      const gen = generation;
      const url = await invoke('auth_apple_begin');
      if (gen !== generation) return;
      s.appleUrl = url;
      s.appleWaiting = true;
      void waitForApple(++appleAttempt);
    });
  },

  /** The paste fallback; answers whether it worked (signed in, or the link offer). */
  async completeApple(code: string): Promise<boolean> {
    const trimmed = code.trim();
    if (trimmed === '') return false;
    const worked = await act('apple', async () => {
      const next = await invoke('auth_apple_complete', { code: trimmed });
      if (!isStatus(next)) return false;
      adoptSignIn(next);
      return next.state === 'signedIn' || next.state === 'needsLink';
    });
    return worked === true;
  },

  async cancel(): Promise<void> {
    generation++;
    appleAttempt++;
    s.appleUrl = null;
    s.appleWaiting = false;
    try {
      await invoke('auth_cancel_sign_in');
    } catch (e) {
      setNotice(e);
    }
  },

  async linkExisting(): Promise<void> {
    await act('link', async () => adoptSignIn(await invoke('auth_link_existing')));
  },

  async linkSeparate(): Promise<void> {
    await cancelIfInFlight();
    await act('link', async () => {
      const next = await invoke('auth_link_separate');
      if (isStatus(next)) adoptSignIn(next);
      else await readStatus('auth_status');
    });
  },

  async linkCancel(): Promise<void> {
    await cancelIfInFlight();
    await act('link', async () => {
      const next = await invoke('auth_link_cancel');
      if (isStatus(next)) adopt(next);
    });
  },

  /** Signs out; answers false when a busy refusal left everything as it was. */
  async signOut(): Promise<boolean> {
    const unreadable = s.status?.state === 'sessionUnreadable';
    let refused = false;
    await act('signOut', async () => {
      try {
        const next = await invoke('auth_sign_out');
        if (isStatus(next)) adopt(next);
      } catch (e) {
        if (isBusyRefusal(e)) {
          refused = true;
          s.notice = null;
          return;
        }
        if (unreadable) s.notice = sessionUnreadableLine();
        else throw e;
      } finally {
        if (!refused) {
          sessionsLeft++;
          auth.dropWhatTheSessionFed();
        }
      }
    });
    return !refused;
  },

  /** Deletes the account; answers whether it was deleted. */
  async deleteAccount(): Promise<boolean> {
    const deleted = await act('deleteAccount', async () => {
      let next: AuthStatus;
      try {
        next = await invoke('account_delete');
      } catch (e) {
        await readStatus('auth_status');
        if (!isBusyRefusal(e)) s.notice = `Couldn't delete account — ${messageOfFailure(e)}`;
        return false;
      }
      if (isStatus(next)) adopt(next);
      sessionsLeft++;
      auth.dropWhatTheSessionFed();
      return true;
    });
    return deleted === true;
  },

  /**
   * Keeps `busy` at `kind` across a flow of several steps; the answer ends
   * the hold (once: a second call does nothing).
   */
  holding(kind: Exclude<AuthBusy, null>): () => void {
    const mine = ++holds;
    held = kind;
    s.busy = kind;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      if (holds !== mine) return;
      held = null;
      if (s.busy === kind) s.busy = null;
    };
  },

  async loadDevices(): Promise<void> {
    if (s.status?.state !== 'signedIn') return;
    const mine = ++devicesRead;
    const left = sessionsLeft;
    s.devicesLoading = true;
    try {
      const list = await invoke('auth_devices');
      if (mine === devicesRead && left === sessionsLeft) s.devices = Array.isArray(list) ? list : [];
    } catch (e) {
      if (mine === devicesRead && left === sessionsLeft && onAccountPage) setNotice(e);
    } finally {
      if (mine === devicesRead) s.devicesLoading = false;
    }
  },

  async revokeDevice(id: string): Promise<void> {
    s.notice = null;
    try {
      const wasSignedIn = await invoke('auth_revoke_device', { id });
      if (!wasSignedIn) s.notice = t('That device was already signed out.');
      s.devices = s.devices.filter((d) => d.id !== id);
    } catch (e) {
      setNotice(e);
    }
    // Revoking this device signs the application out.
    await readStatus('auth_status');
    if (auth.signedIn) await auth.loadDevices();
  },

  enteredTheAccountPage(): void {
    onAccountPage = true;
  },

  /** Leaving drops a notice a signed-in person left there. */
  leftTheAccountPage(): void {
    onAccountPage = false;
    if (s.status?.state === 'signedIn') s.notice = null;
  },

  /** The session is gone: what it fed goes too (the device list, the capture card's kept words). */
  dropWhatTheSessionFed(): void {
    devicesRead++;
    s.devices = [];
    s.devicesLoading = false;
    forgetCaptureWords();
  },
};

let focusFollowed = false;

/** The first read as the main window starts; an unreadable session is read again on every focus. */
export function startAuth(): Promise<void> {
  if (!focusFollowed && typeof window !== 'undefined') {
    focusFollowed = true;
    window.addEventListener('focus', () => {
      if (s.status?.state === 'sessionUnreadable') void auth.refresh();
    });
  }
  return auth.refresh();
}

/** For tests: a store that has read nothing. */
export function resetAuthForTests(): void {
  generation++;
  turn++;
  sessionsLeft++;
  appleAttempt++;
  devicesRead++;
  holds++;
  held = null;
  lastReadFailed = false;
  lastReadAt = -Infinity;
  latestRead = null;
  onAccountPage = false;
  Object.assign(s, {
    status: null, busy: null, devices: [], devicesLoading: false, notice: null,
    appleUrl: null, appleWaiting: false, unsupported: false,
  });
}

/** The native side's account status, read once, for a page that only shows it. */
export function readAuthStatus(): Promise<AuthStatus> {
  return invoke('auth_status');
}
