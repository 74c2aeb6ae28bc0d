// Sync as the page sees it. The native side owns every ordering that
// matters and answers a status; this store holds the last status, which
// action is out, the last sentence worth showing and the recovery code on
// screen (in memory only), and orders what lands:
//
// - the hands epoch moves when another person signs in: an answer asked
//   before that says nothing to whoever is here now, it reads again instead;
// - the turn-on count moves with every turn-on: a status read asked before
//   one started would be half of its answer, so it is dropped;
// - the look number moves with every account look: only the newest lands.
import { invoke } from '../bridge/client';
import type { AccountLook, StartOverAsk, StartOverResult, StartOverRun, SyncEnableResult, SyncStatus } from '../bridge/syncRecords';
import { t } from '../copy';
import { isBusyRefusal, messageOfFailure } from '../sessionCopy';
import type { ConsentDoor } from '../syncDisclosure';
import { enableLine, NOT_AVAILABLE_LINE } from '../syncLines';
import { installAccountHooks } from './accountHooks';
import { clearConflictCopyMarks, conflictMarks } from './merging';
import { settingsSync } from './syncedSettings.svelte';

export { clearConflictCopyMarks, conflictMarks };

export const CODE_BEFORE_CONSENT_LINE = 'Agree to what sync sends before using your code.';

/** The consent step, opened by the switch or by an answer that asked for it. */
export interface ConsentAsk {
  door: ConsentDoor;
  /** Came through the explainer: the step dots count 1 to 4. */
  explainer: boolean;
}

interface SyncData {
  status: SyncStatus | null;
  loading: boolean;
  busy: boolean;
  turningOn: boolean;
  notice: string | null;
  syncing: boolean;
  cantReach: boolean;
  pairConsentAsked: boolean;
  recoveryCode: string | null;
  lockRefusal: string | null;
  limitStop: { limit: number | null } | null;
  moveResumeOwed: boolean;
  lookingAtAccount: boolean;
  accountHasBackup: boolean;
  consentAsk: ConsentAsk | null;
  /** The pairing request this device has open, by its attempt number. */
  pairingAttempt: number | null;
}

const FRESH: SyncData = {
  status: null, loading: false, busy: false, turningOn: false, notice: null, syncing: false, cantReach: false,
  pairConsentAsked: false, recoveryCode: null, lockRefusal: null, limitStop: null, moveResumeOwed: false,
  lookingAtAccount: false, accountHasBackup: false, consentAsk: null, pairingAttempt: null,
};

const s = $state<SyncData>({ ...FRESH });

let hands = 0;
let turnOns = 0;
/** The turn-ons out for whoever is here now (a change of hands forgets the older ones). */
let turnOnsOut = new Set<number>();
let lookNumber = 0;
let lastLook: AccountLook | null = null;
let backupFound = false;
/** The pairing and device halves, told when the hands change. */
const handsFollowers = new Set<() => void>();

const TRANSIENT_LOOKS = new Set(['offline', 'couldNotCheck']);

function isStatus(v: unknown): v is SyncStatus {
  return typeof v === 'object' && v !== null && typeof (v as { gate?: unknown }).gate === 'string';
}

function failureSentence(e: unknown): string {
  return isBusyRefusal(e) ? t(NOT_AVAILABLE_LINE) : messageOfFailure(e);
}

/** Takes a status the native side answered. */
function takeStatus(next: SyncStatus): void {
  s.status = next;
  if (next.health !== 'offline') s.cantReach = false;
}

/** Runs one action: notice cleared, `busy` set; a rejection is the notice unless the hands changed. */
async function act<T>(job: (epoch: number) => Promise<T>): Promise<T | undefined> {
  s.notice = null;
  s.busy = true;
  const epoch = hands;
  try {
    return await job(epoch);
  } catch (e) {
    if (epoch === hands) s.notice = failureSentence(e);
    return undefined;
  } finally {
    s.busy = false;
  }
}

/** A turn-on: a status read asked before it started is dropped, and none starts while it runs. */
async function turnOn<T>(job: (epoch: number) => Promise<T>): Promise<T | undefined> {
  const mine = ++turnOns;
  const out = turnOnsOut;
  out.add(mine);
  s.turningOn = true;
  try {
    return await act(job);
  } finally {
    out.delete(mine);
    if (out === turnOnsOut) s.turningOn = out.size > 0;
  }
}

/** Adopts a turn-on's answer asked under `epoch`; false when the hands changed and it was only read again. */
function adoptTurnOn(result: SyncEnableResult, epoch: number): boolean {
  if (epoch !== hands) {
    void sync.refresh();
    return false;
  }
  if (isStatus(result.status)) takeStatus(result.status);
  if (result.outcome === 'needsJoin') backupFound = true;
  if (result.recoveryCode) s.recoveryCode = result.recoveryCode;
  if (result.outcome === 'moveKeyReady') s.moveResumeOwed = true;
  s.limitStop = result.outcome === 'deviceLimit' ? { limit: result.deviceLimit ?? null } : null;
  s.notice = enableLine(result);
  return true;
}

function endLook(): void {
  lookNumber++;
  s.lookingAtAccount = false;
}

function cancelPairing(): void {
  const attempt = s.pairingAttempt;
  s.pairingAttempt = null;
  // Never awaited: a network that does not answer must not hold what asked.
  if (attempt !== null) invoke('pair_cancel', { attempt }).catch(() => {});
}

/** The session of the settings-sync status on screen, read first when none is. */
async function consentSession(): Promise<number | undefined> {
  const shown = settingsSync.status;
  if (shown) return shown.session;
  const status = (await invoke('settings_sync_status')) as { session?: unknown } | null;
  return typeof status?.session === 'number' ? status.session : undefined;
}

export const sync = {
  get status(): SyncStatus | null {
    return s.status;
  },
  get loading(): boolean {
    return s.loading;
  },
  get busy(): boolean {
    return s.busy;
  },
  get turningOn(): boolean {
    return s.turningOn;
  },
  get notice(): string | null {
    return s.notice;
  },
  get syncing(): boolean {
    return s.syncing;
  },
  get cantReach(): boolean {
    return s.cantReach;
  },
  get pairConsentAsked(): boolean {
    return s.pairConsentAsked;
  },
  /** The code on screen: in memory only, never stored, logged or sent anywhere but back to the native side. */
  get recoveryCode(): string | null {
    return s.recoveryCode;
  },
  get lockRefusal(): string | null {
    return s.lockRefusal;
  },
  get limitStop(): { limit: number | null } | null {
    return s.limitStop;
  },
  get moveResumeOwed(): boolean {
    return s.moveResumeOwed;
  },
  get lookingAtAccount(): boolean {
    return s.lookingAtAccount;
  },
  get accountHasBackup(): boolean {
    return s.accountHasBackup;
  },
  get consentAsk(): ConsentAsk | null {
    return s.consentAsk;
  },
  get pairingAttempt(): number | null {
    return s.pairingAttempt;
  },
  /** "signIn" before the first read. */
  get gate(): SyncStatus['gate'] {
    return s.status?.gate ?? 'signIn';
  },
  get supported(): boolean {
    return s.status?.supported !== false;
  },
  get ready(): boolean {
    return sync.gate === 'ready' && sync.supported;
  },
  get active(): boolean {
    const st = s.status;
    return !!st && st.installed && st.countsAsThisAccount && !st.paused;
  },
  get needsEnable(): boolean {
    return sync.ready && !sync.active;
  },
  get consented(): boolean {
    return s.status?.consented === true;
  },
  /** Not consented, or a first backup still to agree to (an earlier grant does not cover it). */
  get needsConsent(): boolean {
    const st = s.status;
    return !st || !st.consented || (st.firstBackupNotes ?? 0) > 0;
  },
  /** A turn-on this launch found a backup on the signed-in account. */
  get foundAccountBackup(): boolean {
    return backupFound;
  },
  /** The provider and masked address the status names. */
  get backupLabel(): { provider: string | null; maskedEmail: string | null } | null {
    const b = s.status?.backup;
    return b ? { provider: b.provider, maskedEmail: b.maskedEmail } : null;
  },

  /** Reads the status; skipped while a turn-on runs, dropped when one started or the hands changed since. */
  async refresh(): Promise<void> {
    if (s.turningOn) return;
    const epoch = hands;
    const started = turnOns;
    s.loading = true;
    try {
      const next = await invoke('sync_status');
      if (epoch !== hands || started !== turnOns) return;
      if (isStatus(next)) takeStatus(next);
    } catch (e) {
      if (epoch === hands && started === turnOns) s.notice = failureSentence(e);
    } finally {
      if (epoch === hands) s.loading = false;
    }
  },

  /** The window came to the front while the key is unreadable: the native side says whether its wait is up. */
  async keyReadOnFocus(): Promise<void> {
    if (!s.status?.keyUnreadable) return;
    const epoch = hands;
    const started = turnOns;
    try {
      const next = await invoke('sync_read_keys_again', { atOnce: false });
      if (epoch === hands && started === turnOns && !s.turningOn && isStatus(next)) takeStatus(next);
    } catch {
      // The next focus asks again.
    }
  },

  /** "Try again" while the key is unreadable. */
  async retryKeyRead(): Promise<void> {
    await act(async (epoch) => {
      const next = await invoke('sync_read_keys_again', { atOnce: true });
      if (epoch === hands && isStatus(next)) takeStatus(next);
    });
  },

  /** The switch: on runs as a turn-on; answers the turn-on's outcome. */
  async setEnabled(on: boolean): Promise<SyncEnableResult['outcome'] | null> {
    const run = on ? turnOn : act;
    const result = await run(async (epoch) => {
      const answer = await invoke('sync_set_enabled', { enabled: on });
      if (!adoptTurnOn(answer, epoch)) return null;
      if (answer.outcome === 'needsJoin') {
        endLook();
        s.accountHasBackup = true;
        lastLook = null;
        if (!answer.changed) s.notice = null;
      }
      if (answer.outcome === 'needsConsent') s.consentAsk = { door: 'enable', explainer: false };
      return answer.outcome;
    });
    await sync.refresh();
    return result ?? null;
  },

  /** Records or withdraws the grant; answers whether `consented` now equals the wish. */
  async setConsent(granted: boolean): Promise<boolean> {
    const done = await act(async (epoch) => {
      let next: SyncStatus;
      if (granted) {
        const session = await consentSession();
        next = await invoke('sync_set_consent', session === undefined ? { granted } : { granted, session });
      } else {
        cancelPairing();
        next = await invoke('sync_set_consent', { granted });
      }
      if (epoch !== hands) return false;
      if (isStatus(next)) takeStatus(next);
      return next.consented === granted;
    });
    return done === true;
  },

  /** Withdraws the grant: a pairing in flight is cancelled (not awaited), then the status is read again. */
  async withdrawConsent(): Promise<boolean> {
    const done = await sync.setConsent(false);
    await sync.refresh();
    return done;
  },

  openConsent(door: ConsentDoor, explainer: boolean): void {
    s.consentAsk = { door, explainer };
  },
  closeConsent(): void {
    s.consentAsk = null;
  },

  async syncNow(): Promise<void> {
    s.syncing = true;
    s.cantReach = false;
    try {
      await act(async (epoch) => {
        const answer = await invoke('sync_now');
        if (!answer || epoch !== hands || !isStatus(answer.status)) {
          await sync.refresh();
          return;
        }
        takeStatus(answer.status);
        if (answer.failure === 'offline') s.cantReach = true;
      });
    } finally {
      s.syncing = false;
    }
  },

  clearCantReach(): void {
    s.cantReach = false;
  },

  /** The drive looks now rather than at its next tick. */
  nudge(): void {
    invoke('sync_nudge').catch(() => {});
  },

  /** The second way in: a code, run as a turn-on; answers the outcome. */
  async recover(code: string): Promise<SyncEnableResult['outcome'] | null> {
    const outcome = await turnOn(async (epoch) => {
      const answer = await invoke('sync_recover', { code });
      if (!adoptTurnOn(answer, epoch)) return null;
      if (answer.outcome === 'needsConsent') {
        s.notice = t(CODE_BEFORE_CONSENT_LINE);
        s.consentAsk = { door: 'recover', explainer: false };
      }
      return answer.outcome;
    });
    return outcome ?? null;
  },

  /** Looks at whether the signed-in account holds a backup this device is not part of; only the newest look lands. */
  async lookAtAccountBackup(): Promise<void> {
    const mine = ++lookNumber;
    const epoch = hands;
    s.lookingAtAccount = true;
    s.accountHasBackup = false;
    let answer: AccountLook | null = null;
    try {
      answer = await invoke('sync_account_look');
    } catch {
      answer = null;
    }
    if (mine !== lookNumber || epoch !== hands) return;
    s.lookingAtAccount = false;
    if (answer && typeof answer.word === 'string') {
      // A transient word does not take back what a definite look found for the same account.
      const keeps = TRANSIENT_LOOKS.has(answer.word) && lastLook !== null && lastLook.account === answer.account;
      if (!keeps) lastLook = answer;
    }
    s.accountHasBackup = lastLook?.word === 'hasBackup';
  },

  forgetAccountLook(): void {
    endLook();
  },

  /** Another person's session replaced the last one. */
  handsChanged(): void {
    hands++;
    s.turningOn = false;
    turnOnsOut = new Set();
    s.pairConsentAsked = false;
    s.moveResumeOwed = false;
    s.lockRefusal = null;
    s.recoveryCode = null;
    s.notice = null;
    s.consentAsk = null;
    lastLook = null;
    endLook();
    s.accountHasBackup = false;
    cancelPairing();
    s.status = null;
    s.limitStop = null;
    s.cantReach = false;
    s.syncing = false;
    s.busy = false;
    for (const fn of handsFollowers) fn();
    void sync.refresh();
  },

  dismissNotice(): void {
    s.notice = null;
  },
  /** A line another half of the store must land. */
  setNotice(line: string | null): void {
    s.notice = line;
  },

  /** The code was pasted back (or replaced): it leaves memory. */
  dropRecoveryCode(): void {
    s.recoveryCode = null;
  },
  /** A new code from a Replace or a merge back, for its panel. */
  showRecoveryCode(code: string): void {
    s.recoveryCode = code;
  },
  /** The person pasted the code back: the flag goes on screen at once. */
  markCodeSaved(): void {
    s.recoveryCode = null;
    if (s.status?.codeNotSaved) s.status = { ...s.status, codeNotSaved: false };
  },
  setLockRefusal(line: string | null): void {
    s.lockRefusal = line;
  },
  clearMoveResume(): void {
    s.moveResumeOwed = false;
  },
  clearPairConsentAsked(): void {
    s.pairConsentAsked = false;
  },
  forgetLimitStop(): void {
    s.limitStop = null;
  },
  /** The hands epoch now: an answer asked under another says nothing. */
  get handsEpoch(): number {
    return hands;
  },
  /** Follows changes of hands; answers the unfollow. */
  followHands(fn: () => void): () => void {
    handsFollowers.add(fn);
    return () => handsFollowers.delete(fn);
  },
  /** Adopts a turn-on answered elsewhere (a pairing's accept); false when the hands changed. */
  adoptTurnOnResult(result: SyncEnableResult, epoch: number): boolean {
    return adoptTurnOn(result, epoch);
  },
  /** Takes a status another half of the store was answered. */
  adoptStatus(next: unknown): void {
    if (isStatus(next)) takeStatus(next);
  },
  /** The pairing flow says which request it has open (null: none). */
  pairingOpened(attempt: number | null): void {
    s.pairingAttempt = attempt;
  },

  /** Keeps a damaged notebook's notes and backs up again: the outcome, "failed" when the call failed. */
  async startBackupOver(): Promise<StartOverResult['outcome']> {
    const outcome = await act(async (epoch) => {
      const answer = await invoke('sync_start_backup_over');
      if (epoch !== hands) await sync.refresh();
      else if (isStatus(answer.status)) takeStatus(answer.status);
      return answer.outcome;
    });
    return outcome ?? 'failed';
  },

  /** What turning backup on again would drop; null when the call failed. */
  async startOverAsk(): Promise<StartOverAsk | null> {
    return (await act(async () => await invoke('sync_start_over_ask'))) ?? null;
  },

  /** Turns backup on again after the warning that was shown; null when the call failed. */
  async startOverConfirmed(epoch: number, waiting: StartOverAsk['waiting']): Promise<StartOverRun | null> {
    const run = await act(async (handsThen) => {
      const answer = await invoke('sync_start_over_confirmed', { epoch, confirmed: waiting });
      if (handsThen !== hands) await sync.refresh();
      else if (isStatus(answer.status)) takeStatus(answer.status);
      return answer;
    });
    return run ?? null;
  },

  /** "The backup account was deleted": the outcome, "failed" when the call failed; the status is read again. */
  async forgetDamagedAccount(sessionEpoch: number): Promise<'done' | 'failed' | 'refused'> {
    const outcome = await act(async () => await invoke('sync_damaged_forget', { sessionEpoch }));
    s.notice = null;
    await sync.refresh();
    return outcome ?? 'failed';
  },
};

/** The account store's hooks: a change of hands, a read after leaving, the marks of an emptied notebook. */
export function installSyncHooks(): void {
  installAccountHooks({
    syncHandsChanged: () => sync.handsChanged(),
    readSyncStatus: () => void sync.refresh(),
    clearConflictMarks: clearConflictCopyMarks,
    backupFoundThisLaunch: () => backupFound,
  });
}

installSyncHooks();

/** For tests: a store that has read nothing. */
export function resetSyncForTests(): void {
  hands++;
  turnOns = 0;
  turnOnsOut = new Set();
  lookNumber++;
  lastLook = null;
  backupFound = false;
  Object.assign(s, FRESH);
  installSyncHooks();
}
