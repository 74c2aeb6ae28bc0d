// The sign-out flow: the question (keep this device's notes or remove them),
// the two confirmations and the removal. The native side says what is true;
// this store draws each step and holds `busy` "signOut" from before the
// question is read until the flow ends, which turns the other leaving actions
// off.
import { invoke } from '../bridge/client';
import type { SignOutQuestionFacts, SignOutRemoval } from '../bridge/records';
import { t } from '../copy';
import { EXPORT_FAILED_LINE, exportedLine, NOT_REMOVED_LINE, REMOVED_LINE } from '../signOutWording';
import { accountHooks } from './accountHooks';
import { auth } from './auth.svelte';
import { data, loadCategories } from './data.svelte';
import { forgetWhatHeldTheNotes } from './emptied';
import { showError, showInfo } from './toast.svelte';
import { flushPending } from './writes';

/** How long the only-device check waits for the device list. */
export const ONLY_DEVICE_WAIT_MS = 8000;

export type SignOutStep =
  | null
  | { kind: 'plain' }
  | { kind: 'question'; facts: SignOutQuestionFacts }
  | { kind: 'confirmOne'; facts: SignOutQuestionFacts; onlyDevice: boolean }
  | { kind: 'confirmTwo'; facts: SignOutQuestionFacts };

const f = $state<{ step: SignOutStep; exporting: boolean; removing: boolean }>({ step: null, exporting: false, removing: false });

let flow = 0;
let release: (() => void) | null = null;

function isQuestion(value: unknown): value is SignOutQuestionFacts {
  return typeof value === 'object' && value !== null && typeof (value as { asks?: unknown }).asks === 'string';
}

function end(): void {
  flow++;
  f.step = null;
  f.exporting = false;
  f.removing = false;
  release?.();
  release = null;
}

function facts(): SignOutQuestionFacts | null {
  const step = f.step;
  return step && step.kind !== 'plain' ? step.facts : null;
}

/** Whether the device list says, within the wait, that this is the account's only device. */
async function onlyDevice(waitMs: number): Promise<boolean> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<null>((resolve) => (timer = setTimeout(() => resolve(null), waitMs)));
  try {
    const roster = await Promise.race([invoke('sync_devices').catch(() => null), late]);
    const devices = (roster as { devices?: unknown } | null)?.devices;
    return Array.isArray(devices) && devices.length === 1 && (devices[0] as { thisDevice?: unknown })?.thisDevice === true;
  } finally {
    clearTimeout(timer);
  }
}

/** After a removal: the page forgets the notes and reads everything afresh. */
async function afterRemoval(): Promise<void> {
  forgetWhatHeldTheNotes();
  // A failure to read the empty notebook cannot unsay the removal.
  await loadCategories().catch(() => console.warn('[signOut] the categories were not read after the removal'));
  data.version++;
}

export const signOut = {
  get step(): SignOutStep {
    return f.step;
  },
  get exporting(): boolean {
    return f.exporting;
  },
  get removing(): boolean {
    return f.removing;
  },

  /** Sign out pressed: drafts written first (a note not yet saved is one the question cannot count), then the question. */
  async begin(): Promise<void> {
    if (auth.busy !== null || f.step !== null) return;
    const mine = ++flow;
    release = auth.holding('signOut');
    await flushPending();
    let question: unknown = null;
    try {
      question = await invoke('sign_out_question');
    } catch {
      question = null;
    }
    // A question read that lands after it stopped being wanted opens nothing.
    if (mine !== flow) return;
    f.step = isQuestion(question) && question.asks !== 'none' ? { kind: 'question', facts: question } : { kind: 'plain' };
  },

  /** Cancel, leaving the page, or the session ending some other way. */
  cancel(): void {
    if (f.step === null && release === null) return;
    end();
  },

  /** "Keep notes and sign out", or the plain confirm's "Sign out". */
  async keep(): Promise<void> {
    if (f.step === null) return;
    f.step = null;
    flow++;
    await auth.signOut();
    end();
  },

  async chooseRemove(waitMs = ONLY_DEVICE_WAIT_MS): Promise<void> {
    const step = f.step;
    if (step?.kind !== 'question' || !step.facts.offersRemove) return;
    const mine = ++flow;
    const only = step.facts.backsUpToThisAccount ? await onlyDevice(waitMs) : false;
    if (mine !== flow) return;
    f.step = { kind: 'confirmOne', facts: step.facts, onlyDevice: only };
  },

  async exportFirst(): Promise<void> {
    if (f.exporting || f.step?.kind !== 'confirmOne') return;
    f.exporting = true;
    try {
      const done = await invoke('notebook_export');
      if (done) showInfo(exportedLine(done.notes, done.categories));
    } catch {
      showError(t(EXPORT_FAILED_LINE));
    } finally {
      f.exporting = false;
    }
  },

  /** "Continue": the second confirmation (not while exporting). */
  toFinal(): void {
    const step = f.step;
    if (step?.kind !== 'confirmOne' || f.exporting) return;
    f.step = { kind: 'confirmTwo', facts: step.facts };
  },

  async remove(): Promise<void> {
    const shown = facts();
    if (f.step?.kind !== 'confirmTwo' || !shown || f.removing) return;
    const mine = flow;
    f.removing = true;
    await flushPending();
    let answer: SignOutRemoval | null = null;
    try {
      answer = await invoke('sign_out_remove', { sessionEpoch: shown.sessionEpoch, shownChanges: shown.unbackedChanges });
    } catch {
      answer = null;
    }
    if (mine !== flow) return;
    f.removing = false;
    if (answer?.outcome === 'askAgain' && isQuestion(answer.question)) {
      // More to lose than was shown: the question again, Keep on offer.
      f.step = { kind: 'question', facts: answer.question };
      return;
    }
    if (answer?.outcome !== 'removed') {
      showError(t(NOT_REMOVED_LINE));
      end();
      return;
    }
    await afterRemoval();
    await auth.refresh();
    if (!auth.signedIn) auth.dropWhatTheSessionFed();
    accountHooks.readSyncStatus();
    showInfo(t(REMOVED_LINE));
    end();
  },

  /** The damaged notebook's Remove: ends no session and has no ask-again; answers whether the notes were removed. */
  async removeDamaged(sessionEpoch: number): Promise<boolean> {
    await flushPending();
    let answer: SignOutRemoval | null = null;
    try {
      answer = await invoke('sync_damaged_remove', { sessionEpoch });
    } catch {
      answer = null;
    }
    if (answer?.outcome !== 'removed') {
      accountHooks.readSyncStatus();
      return false;
    }
    await afterRemoval();
    accountHooks.readSyncStatus();
    return true;
  },
};

export function resetSignOutForTests(): void {
  end();
}
