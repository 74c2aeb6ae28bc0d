// Adding a device to the account, from either side. The native side runs
// the pairing state machine and the relay; this half of the sync store holds
// which role is on screen, ticks the join, polls a request and draws.
//
// Every flow carries an attempt number taken from the clock (never below the
// last one given out), so an answer or a cancel for an older flow is
// harmless: it names an attempt that is no longer current. One joining-side
// call is out at a time: accepting a key takes longer than a tick.
import { invoke } from '../bridge/client';
import { toFailure } from '../bridge/failure';
import type { PairMode, PairPhase, PairProgress, PairSession } from '../bridge/pairRecords';
import type { SyncEnableResult, SyncStatus } from '../bridge/syncRecords';
import { t } from '../copy';
import { lockOffersRetry, lockReason, lockRefusalLine, isLockWord, type LockWord } from '../lockCopy';
import { PAIR_SESSION_MS, pairFailureLine, pairWordOf, type PairRole } from '../pairingCopy';
import { accountOrAnother } from '../syncLines';
import { roomStop, type RoomRetry } from './roomStop.svelte';
import { sync } from './sync.svelte';

export type { PairMode, PairPhase, PairProgress, PairSession };

export interface PairFailure {
  code: string;
  role: PairRole;
  limit?: number;
  retry?: RoomRetry;
  /** The account another account's backup is named by, for its line. */
  account?: string;
  /** The request an authorizing failure is about: it may wait on at the relay, and never replaces its own line. */
  sessionId?: string;
}

export const JOIN_TICK_MS = 1500;
export const PAGE_POLL_MS = 1500;
/** The page looks for a waiting request on every this-many-th poll tick. */
export const LOOK_EVERY = 4;
/**
 * After a request left this screen the page looks at every tick for one
 * session's life: the device that asked is likely to ask again.
 */
export const CLOSE_LOOK_MS = PAIR_SESSION_MS;
/**
 * A session the relay no longer knows while its expiry is still this far
 * ahead was ended by the other device, not by the clock.
 */
const ENDED_BEFORE_EXPIRY_MS = PAGE_POLL_MS;
export const PAIR_CONSENT_LINE = 'Agree to what sync sends before adding this device.';
const ADD_REASON = lockReason('add');

interface PairingData {
  role: PairRole | null;
  session: PairSession | null;
  progress: PairProgress | null;
  addDeviceHelp: boolean;
  addDeviceLine: string | null;
  pairFailure: PairFailure | null;
  pairTrouble: boolean;
  lockRefusal: { word: LockWord; line: string } | null;
}

const FRESH: PairingData = {
  role: null, session: null, progress: null, addDeviceHelp: false, addDeviceLine: null, pairFailure: null,
  pairTrouble: false, lockRefusal: null,
};

const p = $state<PairingData>({ ...FRESH });

let attempt = 0;
let lastAttempt = 0;
let joinInFlight: Promise<unknown> | null = null;
let releaseOut = false;
let authorizeOut = false;
/** The code still being made, by mode and attempt. */
let making: { mode: PairMode; attempt: number } | null = null;
let joinMode: PairMode = 'qr';
let joinTimer: ReturnType<typeof setInterval> | null = null;
/** Moves whenever the screen is ended, so a failure still being worded lands nowhere. */
let screen = 0;
/** The trouble the running tick met; the screen shows it only once the tick ends. */
let troubleNow = false;
const declined = new Set<string>();
/** When a request last left this screen (0: none this launch). */
let requestLeftAt = 0;
/** Told when a device joined the account here, so the device list reads again. */
let devicesChanged: () => void = () => {};

function nextAttempt(): number {
  lastAttempt = Math.max(Date.now(), lastAttempt + 1);
  attempt = lastAttempt;
  return attempt;
}

function stopTimer(): void {
  if (joinTimer !== null) clearInterval(joinTimer);
  joinTimer = null;
}

function startTimer(): void {
  stopTimer();
  joinTimer = setInterval(() => void pairing.joinTick(), JOIN_TICK_MS);
}

function sendCancel(which: number): void {
  // Idempotent and never awaited: a network that does not answer must not hold the screen.
  invoke('pair_cancel', { attempt: which > 0 ? which : null }).catch(() => {});
}

/** Ends the pairing on screen: nothing is sent. */
function endLocal(): void {
  p.role = null;
  p.session = null;
  p.progress = null;
  p.pairTrouble = false;
  troubleNow = false;
  p.pairFailure = null;
  p.lockRefusal = null;
  attempt = 0;
  making = null;
  authorizeOut = false;
  releaseOut = false;
  stopTimer();
  screen++;
  sync.pairingOpened(null);
}

function wordOf(e: unknown): { word: string; limit: number } {
  const f = toFailure(e);
  return { word: pairWordOf(f.kind, f.message), limit: f.limit ?? 0 };
}

function showFailure(failure: PairFailure): void {
  // A failure on screen stays until its button or Cancel: it is never replaced unread.
  if (!p.pairFailure) p.pairFailure = failure;
}

function accountOf(status: SyncStatus | null): string {
  return accountOrAnother(status?.backup?.provider, status?.backup?.maskedEmail);
}

interface FailOptions {
  keep?: boolean;
  limit?: number;
  retry?: RoomRetry;
  role?: PairRole;
}

/** The request this device was answering went from the relay before its time: the device that asked ended it. */
function endedByTheAsker(word: string, role: PairRole, now: number): boolean {
  if (word !== 'expired' || role !== 'authorize') return false;
  const expiresAt = p.progress?.expiresAtMs ?? p.session?.expiresAtMs ?? 0;
  return now < expiresAt - ENDED_BEFORE_EXPIRY_MS;
}

/** A pairing call of `which` attempt was refused with `word`. */
async function pairFailed(word: string, which: number, opts: FailOptions = {}): Promise<void> {
  const { keep = true, limit = 0, retry = 'join', role = 'join' } = opts;
  if (which !== attempt || which === 0 || word === 'notConfirmedYet') return;
  if (word === 'unreachable' && keep) {
    troubleNow = true;
    return;
  }
  // A cancelled request is no failure: it leaves the screen as this device's own Cancel would.
  const askerEnded = endedByTheAsker(word, role, Date.now());
  const sessionId = role === 'authorize' ? p.session?.sessionId : undefined;
  if (role === 'authorize') requestLeftAt = Date.now();
  endLocal();
  if (word === 'cancelled' || askerEnded) return;
  if (word === 'notThisAccountsBackup') {
    const shownAt = screen;
    await sync.refresh();
    if (shownAt === screen) showFailure({ code: word, role, account: accountOf(sync.status), sessionId });
  } else if (word === 'deviceLimit') {
    showFailure({ code: word, role, limit, retry, sessionId });
  } else {
    showFailure({ code: word, role, sessionId });
  }
  // A full account keeps the other device's request: a device removed here can still let it in.
  if (word === 'deviceLimit' && role === 'authorize') return;
  if (word !== 'expired') sendCancel(which);
}

function adoptProgress(next: PairProgress, which: number): boolean {
  if (which !== attempt) return false;
  p.progress = next;
  return true;
}

/** Runs one joining-side call, never two at once. */
async function oneAtATime<T>(job: () => Promise<T>): Promise<T> {
  while (joinInFlight) await joinInFlight.catch(() => {});
  const run = job();
  joinInFlight = run;
  try {
    return await run;
  } finally {
    if (joinInFlight === run) joinInFlight = null;
  }
}

export const pairing = {
  get role(): PairRole | null {
    return p.role;
  },
  get session(): PairSession | null {
    return p.session;
  },
  get progress(): PairProgress | null {
    return p.progress;
  },
  get addDeviceHelp(): boolean {
    return p.addDeviceHelp;
  },
  /** "Add a device" could not look: its line. */
  get addDeviceLine(): string | null {
    return p.addDeviceLine;
  },
  get pairFailure(): PairFailure | null {
    return p.pairFailure;
  },
  get pairTrouble(): boolean {
    return p.pairTrouble;
  },
  /** The device lock refused adding a device: its line under the request. */
  get lockRefusal(): string | null {
    return p.lockRefusal?.line ?? null;
  },
  /** The lock's refusal offers a second try; any other answers only OK. */
  get lockRefusalRetries(): boolean {
    return p.lockRefusal !== null && lockOffersRetry(p.lockRefusal.word);
  },
  /** A join is finishing or waiting on its accept. */
  get finishing(): boolean {
    return p.role === 'join' && (p.progress?.phase === 'finishing' || p.progress?.phase === 'confirmed');
  },
  get attempt(): number {
    return attempt;
  },
  get joinMode(): PairMode {
    return joinMode;
  },

  /** Adds this device to an account: keeps a live code of the same mode, else opens a new one. */
  async startJoin(mode: PairMode = 'qr'): Promise<void> {
    if (p.role === 'join' && p.progress?.phase === 'finishing') return;
    if (making?.mode === mode) return;
    if (p.pairFailure?.role === 'join') return;
    if (p.role === 'join' && p.session?.mode === mode) {
      // The other device may be adding this one.
      if (Date.now() < p.session.expiresAtMs) return;
      endLocal();
    } else if (p.role !== null || attempt !== 0) {
      pairing.cancelPairing();
    }
    await pairing.openJoin(mode);
  },

  /** A new code: "pair_begin" under a new attempt. */
  async openJoin(mode: PairMode): Promise<void> {
    const mine = nextAttempt();
    roomStop.forget();
    p.pairFailure = null;
    p.pairTrouble = false;
    troubleNow = false;
    sync.dismissNotice();
    making = { mode, attempt: mine };
    joinMode = mode;
    sync.pairingOpened(mine);
    try {
      const session = await invoke('pair_begin', { mode, attempt: mine });
      if (mine !== attempt) return;
      p.role = 'join';
      p.session = session;
      p.progress = { phase: 'waiting', sas: null, label: null, expiresAtMs: session.expiresAtMs, joinerConfirmed: false };
      // The timer runs in the store: leaving the page does not stop it.
      startTimer();
    } catch (e) {
      if (mine !== attempt) return;
      const { word, limit } = wordOf(e);
      if (word === 'needsConsent') {
        attempt = 0;
        sync.pairingOpened(null);
        await sync.refresh();
        sync.openConsent('pair', false);
        return;
      }
      await pairFailed(word, mine, { keep: false, limit });
    } finally {
      if (making?.attempt === mine) making = null;
    }
  },

  /** One tick of the join: expiry first, then accept, poll or wait for a click. */
  async joinTick(): Promise<void> {
    if (p.role !== 'join' || !p.progress) {
      stopTimer();
      return;
    }
    if (joinInFlight) return;
    const mine = attempt;
    if (Date.now() >= p.progress.expiresAtMs) {
      // A device offline on the last step has no other way out.
      await pairFailed('expired', mine, { keep: false });
      invoke('pair_drop_expired').catch(() => {});
      return;
    }
    const phase = p.progress.phase;
    if (phase === 'finishing' || phase === 'confirmed') await pairing.acceptJoin();
    else if (phase === 'waiting') await pairing.pollJoin();
    else return;
    if (mine === attempt && p.role === 'join') p.pairTrouble = troubleNow;
  },

  async pollJoin(): Promise<void> {
    const mine = attempt;
    await oneAtATime(async () => {
      try {
        const next = (await invoke('pair_poll_session'));
        if (adoptProgress(next, mine)) troubleNow = false;
      } catch (e) {
        const { word, limit } = wordOf(e);
        await pairFailed(word, mine, { limit });
      }
    });
  },

  /** "They match": the click the other device's Add waits on. */
  async confirmDigits(): Promise<void> {
    const mine = attempt;
    await oneAtATime(async () => {
      try {
        const next = (await invoke('pair_confirm_digits'));
        if (adoptProgress(next, mine)) troubleNow = false;
      } catch (e) {
        const { word, limit } = wordOf(e);
        await pairFailed(word, mine, { limit });
      }
    });
    if (mine === attempt) p.pairTrouble = troubleNow;
  },

  /** "They don't match": an attack or a bug, with no way to click past it. */
  async reportMismatch(): Promise<void> {
    await pairFailed('mismatch', attempt, { keep: false });
  },

  async acceptJoin(): Promise<void> {
    const mine = attempt;
    const epoch = sync.handsEpoch;
    await oneAtATime(async () => {
      try {
        const result = (await invoke('pair_accept_key'));
        if (mine !== attempt) return;
        if (result.outcome === 'pending') {
          troubleNow = false;
          return;
        }
        if (result.outcome === 'notAllowed') {
          sync.adoptStatus(result.status);
          await pairFailed('syncClosed', mine, { keep: false });
          return;
        }
        if (result.outcome === 'needsConsent') {
          sync.adoptStatus(result.status);
          pairing.cancelPairing();
          sync.openConsent('pair', false);
          sync.setNotice(t(PAIR_CONSENT_LINE));
          return;
        }
        // A join that finishes always lands.
        endLocal();
        sync.adoptTurnOnResult(result, epoch);
        devicesChanged();
      } catch (e) {
        const { word, limit } = wordOf(e);
        // At the limit the key is held: it goes on by turning sync on, never with a new code.
        await pairFailed(word, mine, { keep: true, limit, retry: 'enable' });
        if (word === 'keyKept' || word === 'deviceLimit') await sync.refresh();
      }
    });
  },

  /** The failure panel's own button. */
  async retryAfterPairFailure(): Promise<void> {
    const failed = p.pairFailure;
    if (!failed) return;
    p.pairFailure = null;
    if (failed.code === 'keyKept') {
      await sync.setEnabled(true);
      return;
    }
    await pairing.openJoin(joinMode);
  },

  dismissPairFailure(): void {
    p.pairFailure = null;
  },

  /** The page's look for a waiting request; a failure is only logged. */
  async checkWaiting(): Promise<void> {
    try {
      const session = (await invoke('pair_waiting_session'));
      // A request on screen that nobody asks any more (the other device cancelled it) leaves at once.
      if (session === null && pairing.requestReplaceable) {
        requestLeftAt = Date.now();
        endLocal();
        return;
      }
      pairing.takeWaiting(session);
    } catch {
      console.warn('[sync] waiting-session poll failed');
    }
  },

  /** A request left this screen lately: the page looks at every tick, not every few. */
  lookingClosely(now: number = Date.now()): boolean {
    return requestLeftAt !== 0 && now - requestLeftAt < CLOSE_LOOK_MS;
  },

  /** A request is on screen and nothing was sent for it yet: a newer one from the relay may replace it. */
  get requestReplaceable(): boolean {
    return p.role === 'authorize' && p.progress === null && attempt === 0 && !authorizeOut;
  },

  /**
   * Takes a waiting request when nothing is in flight and it was not declined
   * here. A request still unanswered on screen gives way to the relay's newer
   * one (another session, or the same one now asking by digits): the joining
   * device moved on, and the old one can never be answered. A failure line
   * gives way too, except to the request it is about (a full account keeps
   * that one waiting while a device is removed here).
   */
  takeWaiting(session: PairSession | null): boolean {
    if (!session || attempt !== 0 || declined.has(session.sessionId)) return false;
    if (p.pairFailure?.sessionId === session.sessionId) return false;
    if (p.role !== null) {
      if (!pairing.requestReplaceable) return false;
      if (p.session?.sessionId === session.sessionId && p.session.mode === session.mode) return false;
    }
    if (p.session?.sessionId !== session.sessionId) p.lockRefusal = null;
    p.pairFailure = null;
    p.role = 'authorize';
    p.session = session;
    p.progress = null;
    p.addDeviceHelp = false;
    p.addDeviceLine = null;
    return true;
  },

  /** "Add a device": look now; nobody waiting shows the help. */
  async lookForJoiner(): Promise<void> {
    p.addDeviceLine = null;
    try {
      const session = (await invoke('pair_waiting_session'));
      if (!pairing.takeWaiting(session) && p.role === null) p.addDeviceHelp = true;
    } catch (e) {
      const { word, limit } = wordOf(e);
      p.addDeviceLine = pairFailureLine(word, 'authorize', limit, accountOf(sync.status));
    }
  },

  dismissAddDeviceHelp(): void {
    p.addDeviceHelp = false;
  },

  /** Cancel on a request: declined here for as long as the relay lists it, then cancelled. */
  declineWaiting(): void {
    requestLeftAt = Date.now();
    if (p.session) declined.add(p.session.sessionId);
    pairing.cancelPairing();
  },

  /** Continue on a request: the owner is asked, then this side's key is published. */
  async authorize(): Promise<void> {
    if (p.role !== 'authorize' || authorizeOut) return;
    const mine = nextAttempt();
    roomStop.forget();
    sync.dismissNotice();
    p.pairFailure = null;
    p.pairTrouble = false;
    troubleNow = false;
    p.lockRefusal = null;
    authorizeOut = true;
    sync.pairingOpened(mine);
    try {
      const next = (await invoke('pair_authorize_session', { attempt: mine, reason: ADD_REASON }));
      if (mine !== attempt) return;
      p.progress = next;
    } catch (e) {
      if (mine !== attempt) return;
      const f = toFailure(e);
      if (f.kind === 'lock') {
        // Nothing was sent: the request still waits.
        attempt = 0;
        sync.pairingOpened(null);
        if (isLockWord(f.message)) p.lockRefusal = { word: f.message, line: lockRefusalLine(f.message, 'add') };
        return;
      }
      const { word, limit } = wordOf(e);
      await pairFailed(word, mine, { keep: false, limit, retry: 'authorize', role: 'authorize' });
    } finally {
      if (mine === attempt || attempt === 0) authorizeOut = false;
    }
  },

  /** Polls the request this device answers; not while Add's answer is out. */
  async pollAuthorize(): Promise<void> {
    if (p.role !== 'authorize' || attempt === 0 || releaseOut || authorizeOut) return;
    const mine = attempt;
    try {
      const next = (await invoke('pair_poll_session'));
      if (releaseOut) return;
      if (adoptProgress(next, mine)) troubleNow = false;
    } catch (e) {
      // A refusal after Add was pressed is Add's answer to give.
      if (releaseOut) return;
      const { word, limit } = wordOf(e);
      await pairFailed(word, mine, { limit, retry: 'authorize', role: 'authorize' });
    }
    if (mine === attempt) p.pairTrouble = troubleNow;
  },

  /** "Add device": the last and only irreversible act. */
  async release(): Promise<void> {
    if (p.role !== 'authorize' || !p.progress?.joinerConfirmed || releaseOut) return;
    const mine = attempt;
    releaseOut = true;
    try {
      const next = (await invoke('pair_release_key'));
      if (mine !== attempt) return;
      p.progress = next;
      attempt = 0;
      sync.pairingOpened(null);
      devicesChanged();
    } catch (e) {
      releaseOut = false;
      const { word, limit } = wordOf(e);
      await pairFailed(word, mine, { keep: false, limit, retry: 'authorize', role: 'authorize' });
    } finally {
      releaseOut = false;
    }
  },

  /** Either role: the screen first, then the cancel naming this attempt (failure ignored). */
  cancelPairing(): void {
    const which = attempt;
    const had = p.role !== null || which !== 0;
    endLocal();
    if (had) sendCancel(which);
  },

  /** Leaving the page cancels a request this device answers (unless released); a code shown here stays. */
  leavePairingPage(): void {
    if (p.role === 'authorize' && p.progress?.phase !== 'released') {
      if (attempt !== 0 || authorizeOut) pairing.cancelPairing();
      else endLocal();
    }
  },

  /** Done after a device was added, or any local end. */
  endPairing(): void {
    endLocal();
  },

  dismissLockRefusal(): void {
    p.lockRefusal = null;
  },
};

/** The device list's reader, told when a device joined here. */
export function onDeviceJoined(fn: () => void): void {
  devicesChanged = fn;
}

// A change of hands ends either role; the sync store sent the cancel.
sync.followHands(() => {
  endLocal();
  p.addDeviceHelp = false;
  p.addDeviceLine = null;
});

export function resetPairingForTests(): void {
  endLocal();
  Object.assign(p, FRESH);
  lastAttempt = 0;
  requestLeftAt = 0;
  joinInFlight = null;
  joinMode = 'qr';
  declined.clear();
}
