// Moving this device's notes between accounts, and backing them up again
// after the backup lost this device's changes. The native side does the work
// and decides what is allowed; this store holds where the person has got to,
// as a flow that outlives Settings' pages: consent, a fresh look, two
// confirms, every queued write landed, then the run.
//
// The look turn moves with every look (only the newest speaks) and the
// hands turn with every change of account (an answer after one says
// nothing). While the Sync page's consent step, its two ways in or the
// make-room list is up the flow has handed over to it; the key being ready
// takes it on again.
import { invoke } from '../bridge/client';
import type { MoveAnswer, MoveKind, MoveLookAnswer, MoveLookWord } from '../bridge/moveRecords';
import type { BackupFacts } from '../bridge/syncRecords';
import { accountOrAnother } from '../syncLines';
import { moveFailureLine } from '../accountMoveWording';
import { installAccountHooks } from './accountHooks';
import { devices, onRoomForMove } from './devices.svelte';
import { roomStop } from './roomStop.svelte';
import { sync } from './sync.svelte';
import { openSettings } from './ui.svelte';
import { flushPending } from './writes';

export type MoveStep =
  | 'choose' | 'looking' | 'consent' | 'confirmOne' | 'confirmTwo' | 'working' | 'joinStep' | 'limit' | 'done' | 'failed';

/** Steps where the Sync page's own panel stands in for the flow. */
const HANDED_OVER = new Set<MoveStep>(['consent', 'joinStep', 'limit']);

interface MoveData {
  step: MoveStep | null;
  kind: MoveKind;
  look: MoveLookWord | null;
  looking: boolean;
  inJoin: number | null;
  lookedAt: BackupFacts | null;
  failure: string | null;
  driveStopped: boolean;
  newKeyset: boolean;
  cancelling: boolean;
  running: boolean;
}

const FRESH: MoveData = {
  step: null, kind: 'bringIn', look: null, looking: false, inJoin: null, lookedAt: null, failure: null,
  driveStopped: false, newKeyset: false, cancelling: false, running: false,
};

const m = $state<MoveData>({ ...FRESH });

let lookEpoch = 0;
let handsTurn = 0;
let lookTurn = 0;

function reset(): void {
  lookTurn++;
  Object.assign(m, { ...FRESH, running: m.running });
}

function forgetMoveStop(): void {
  if (roomStop.stop?.retry === 'move') roomStop.forget();
}

function fail(failure: string): void {
  m.failure = failure;
  m.step = 'failed';
}

const choosable = (): boolean => m.look === 'hasBackup' || m.look === 'nothingBackedUp';

/** Looks afresh: false when a newer look or a change of account took its place. */
async function look(): Promise<boolean> {
  const mine = ++lookTurn;
  const turn = handsTurn;
  m.looking = true;
  let answer: MoveLookAnswer | null = null;
  try {
    answer = await invoke('sync_move_look');
  } catch {
    answer = null;
  }
  if (mine !== lookTurn || turn !== handsTurn) return false;
  m.looking = false;
  if (!answer) {
    m.look = 'couldNotCheck';
    return true;
  }
  m.look = answer.look;
  m.inJoin = answer.inJoin;
  m.lookedAt = answer.status?.backup ?? null;
  lookEpoch = answer.sessionEpoch;
  sync.adoptStatus(answer.status);
  return true;
}

/** Looks again, then the first confirm when the cloud can be chosen, else back to the choice. */
async function lookThenConfirm(): Promise<void> {
  if (!(await look())) return;
  if (m.kind === 'merge' && m.inJoin === null) return fail('other');
  if (choosable() && (m.kind !== 'bringIn' || accountMoves.bringInOffered)) m.step = 'confirmOne';
  else m.step = 'choose';
}

async function lookBeforeBackingUp(): Promise<void> {
  m.step = 'looking';
  if (!(await look())) return;
  const behind = sync.status?.gate === 'relayBehind' || m.lookedAt?.relayBehind === true;
  if (!behind) return accountMoves.close();
  if (choosable()) m.step = 'confirmOne';
  else fail(m.look ?? 'couldNotCheck');
}

async function emptyTurnOnGoesOn(): Promise<void> {
  m.step = 'working';
  if (!(await look())) return;
  const st = sync.status;
  // The route moved while it looked: nothing went wrong.
  if (!st || st.gate !== 'otherAccount' || (st.backup?.notes ?? 0) > 0) return accountMoves.close();
  if (!m.lookedAt || m.inJoin === null) return fail('other');
  if (!choosable()) return fail(m.look ?? 'couldNotCheck');
  if (accountMoves.waiting > 0) m.step = 'confirmOne';
  else await accountMoves.run();
}

export const accountMoves = {
  get step(): MoveStep | null {
    return m.step;
  },
  get kind(): MoveKind {
    return m.kind;
  },
  get look(): MoveLookWord | null {
    return m.look;
  },
  get looking(): boolean {
    return m.looking;
  },
  get inJoin(): number | null {
    return m.inJoin;
  },
  get failure(): string | null {
    return m.failure;
  },
  get driveStopped(): boolean {
    return m.driveStopped;
  },
  get newKeyset(): boolean {
    return m.newKeyset;
  },
  get cancelling(): boolean {
    return m.cancelling;
  },
  get running(): boolean {
    return m.running;
  },
  get handsTurn(): number {
    return handsTurn;
  },
  /** The look's own backup facts; until there is one, the status's. */
  get backup(): BackupFacts | null {
    return m.lookedAt ?? sync.status?.backup ?? null;
  },
  /** The account the notes back up to, as the look or the status names it. */
  get account(): string {
    const b = accountMoves.backup;
    return accountOrAnother(b?.provider, b?.maskedEmail);
  },
  /** The account the notes were just backed up to. */
  get backupNow(): string {
    const b = sync.status?.backup;
    return accountOrAnother(b?.provider, b?.maskedEmail);
  },
  /** The backup's unbacked changes plus the join stash's edits. */
  get waiting(): number {
    const b = accountMoves.backup;
    return (b?.unbackedChanges ?? 0) + (b?.unbackedCategoryEdits ?? 0) + (m.inJoin ?? 0);
  },
  get cloudChoosable(): boolean {
    return choosable();
  },
  /** Every note here is backed up and the stash holds nothing. */
  get bringInOffered(): boolean {
    const b = accountMoves.backup;
    return !!b && b.fullyBackedUp && b.unbackedChanges === 0 && m.inJoin === 0;
  },
  /** A merge back's failure, shown on the relay-behind row rather than on a page. */
  get mergeBackFailure(): string | null {
    return m.kind === 'mergeBack' && m.step === 'failed' ? moveFailureLine(m.failure, 'mergeBack') : null;
  },
  get busy(): boolean {
    return m.running || (m.kind === 'mergeBack' && m.step === 'looking');
  },
  get flowOpen(): boolean {
    return m.step !== null && accountMoves.mergeBackFailure === null;
  },
  /** The flow's page stands in for the Sync page. */
  get ownsPage(): boolean {
    return m.step !== null && !HANDED_OVER.has(m.step) && accountMoves.mergeBackFailure === null;
  },

  /** From the other-account panel, or after a sign-in. */
  async open(): Promise<void> {
    reset();
    forgetMoveStop();
    m.kind = 'bringIn';
    m.step = 'choose';
    await look();
  },

  /** After a real sign-in: the question may be owed. */
  async signedIn(): Promise<void> {
    const turn = handsTurn;
    let owed = false;
    try {
      owed = await invoke('sync_move_signed_in');
    } catch {
      owed = false;
    }
    // One sign-in can be told twice (a pasted code and the browser's wait both land): a flow
    // already open is that question being answered, and stays where the person has got to.
    if (!owed || turn !== handsTurn || m.running || m.step !== null) return;
    openSettings('sync');
    await accountMoves.open();
  },

  async choose(kind: MoveKind): Promise<void> {
    m.kind = kind;
    if (!sync.consented) {
      m.step = 'consent';
      sync.openConsent('move', false);
      return;
    }
    await lookThenConfirm();
  },

  async consentGiven(): Promise<void> {
    if (m.kind === 'noNotesTurnOn') return emptyTurnOnGoesOn();
    if (m.kind === 'mergeBack') return lookBeforeBackingUp();
    m.step = 'choose';
    await lookThenConfirm();
  },

  consentDeclined(): void {
    if (m.kind === 'noNotesTurnOn' || m.kind === 'mergeBack') accountMoves.close();
    else m.step = 'choose';
  },

  /** Back and Cancel. */
  back(): void {
    accountMoves.consentDeclined();
  },

  toFinal(): void {
    if (m.step === 'confirmOne') m.step = 'confirmTwo';
  },

  /** The last confirm: every queued write lands first, then the run. */
  async run(): Promise<void> {
    if (m.running) return;
    m.step = 'working';
    m.failure = null;
    m.cancelling = false;
    m.running = true;
    const turn = handsTurn;
    try {
      await flushPending();
      if (turn !== handsTurn) {
        await sync.refresh();
        accountMoves.close();
        return;
      }
      const answer: MoveAnswer = await invoke('sync_move_run', { kind: m.kind, epoch: lookEpoch });
      if (turn !== handsTurn) return;
      sync.adoptStatus(answer.status);
      // The code goes to the Sync page's once-only panel, and nowhere else.
      if (answer.recoveryCode) sync.showRecoveryCode(answer.recoveryCode);
      switch (answer.outcome) {
        case 'done':
          m.driveStopped = answer.driveStopped === true;
          m.newKeyset = answer.newKeyset === true;
          if (m.kind === 'noNotesTurnOn') accountMoves.close();
          else m.step = 'done';
          break;
        case 'stopped':
          fail('stopped');
          break;
        case 'failed':
          fail(answer.failure ?? 'other');
          break;
        case 'needsJoin':
          m.step = 'joinStep';
          break;
        case 'deviceLimit':
          m.step = 'limit';
          roomStop.set({ limit: answer.deviceLimit ?? 0, retry: 'move' });
          void devices.openMakeRoom();
          break;
        case 'needsConsent':
          m.step = 'consent';
          sync.openConsent('move', false);
          break;
        case 'signIn':
        case 'gone':
          accountMoves.close();
          break;
        default:
          // "notDue" and "needsPerson" are the automatic merge back's answers: the working line stays.
          break;
      }
    } catch {
      if (turn === handsTurn) fail('other');
    } finally {
      m.running = false;
      m.cancelling = false;
    }
  },

  /** Cancel while working, for Bring in and Merge: the native side stops at its next step. */
  cancelRun(): void {
    if (m.step !== 'working' || m.cancelling || (m.kind !== 'bringIn' && m.kind !== 'merge')) return;
    m.cancelling = true;
    invoke('sync_move_stop').catch(() => {});
  },

  /** The key opened or room was made: the run goes again under the same look. */
  async keyReady(): Promise<void> {
    if (m.step !== 'joinStep' && m.step !== 'limit') return;
    await accountMoves.run();
  },

  /** "Back up these notes again", from the Sync page's row or the Timeline's card. */
  async mergeBack(): Promise<void> {
    if (accountMoves.busy) return;
    reset();
    m.kind = 'mergeBack';
    m.step = 'looking';
    invoke('sync_merge_back_tapped').catch(() => {});
    if (!sync.consented) {
      m.step = 'consent';
      sync.openConsent('move', false);
      return;
    }
    await lookBeforeBackingUp();
  },

  /** The switch on another account's empty notebook. */
  async turnOnEmpty(): Promise<void> {
    reset();
    m.kind = 'noNotesTurnOn';
    if (!sync.consented) {
      m.step = 'consent';
      sync.openConsent('move', false);
      return;
    }
    await emptyTurnOnGoesOn();
  },

  /** Do nothing: the question is answered and the flow closes. */
  doNothing(): void {
    invoke('sync_move_answered').catch(() => {});
    accountMoves.close();
  },

  close(): void {
    const had = m.step !== null;
    reset();
    forgetMoveStop();
    if (had) invoke('sync_move_closed').catch(() => {});
  },

  /** Another account signed in: the flow closes, unless a run is out (that one ends in its "gone"). */
  handsChanged(): void {
    handsTurn++;
    if (!m.running) accountMoves.close();
  },

  /** Leaving the Sync page closes a flow that waits on one of its panels. */
  pageLeft(): void {
    if (m.step !== null && HANDED_OVER.has(m.step)) accountMoves.close();
  },

  /** The backup is no longer behind: a merge back's failure line is forgotten. */
  backingUpAgain(): void {
    if (accountMoves.mergeBackFailure !== null) reset();
  },
};

function installMoveHooks(): void {
  installAccountHooks({
    moveHandsChanged: () => accountMoves.handsChanged(),
    moveAfterSignIn: () => void accountMoves.signedIn(),
  });
}

installMoveHooks();
onRoomForMove(() => void accountMoves.keyReady());

export function resetAccountMovesForTests(): void {
  handsTurn++;
  lookTurn++;
  lookEpoch = 0;
  Object.assign(m, { ...FRESH });
  installMoveHooks();
}
