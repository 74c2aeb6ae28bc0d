// The pill's controller: what each edge of the dictation key means, which
// dictation command it sends, and which one face the pill shows. Edges and
// events can arrive in any order around the start's answer, so everything a
// take says before its number is known waits and is replayed after it.
import type { KeyMode } from '../pageStorage/settings-document';
import {
  OWN_APP_WAIT_MS, TERMINAL, isOwnApp, outcomeOf, ownAppMissed, startRefusalOf, type Outcome, type StateEvent,
} from './dictationWords';

export type Phase = 'idle' | 'starting' | 'listening' | 'stopping' | 'working' | 'outcome';

export type Face =
  | { kind: 'hidden' }
  | { kind: 'starting' }
  | { kind: 'listening' }
  | { kind: 'working'; state: string }
  | { kind: 'outcome'; outcome: Outcome };

export interface DictateDeps {
  start(): Promise<number>;
  stop(): Promise<number>;
  cancel(): Promise<unknown>;
  /** The key mode, read at each press. */
  keyMode(): KeyMode;
  /** Called once per change of face. */
  show(face: Face): void;
  setTimer?(fn: () => void, ms: number): unknown;
  clearTimer?(handle: unknown): void;
}

export interface DictateKey {
  pressed(tap?: boolean): void;
  released(): void;
  /** The pill's ✕. */
  dismissed(): void;
  chorded(): void;
  escaped(): void;
  onState(event: StateEvent): void;
  /** A window put this take's words in ("dictation:own-app-taken"). */
  ownAppTaken(take: number): void;
  readonly face: Face;
  readonly phase: Phase;
  readonly canCancel: boolean;
  readonly take: number | null;
}

export function sameFace(a: Face, b: Face): boolean {
  if (a.kind !== b.kind) return false;
  if (a.kind === 'working' && b.kind === 'working') return a.state === b.state;
  if (a.kind === 'outcome' && b.kind === 'outcome')
    return a.outcome.line === b.outcome.line && a.outcome.tone === b.outcome.tone && a.outcome.offer === b.outcome.offer;
  return true;
}

export function createDictateKey(deps: DictateDeps): DictateKey {
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));

  let phase: Phase = 'idle';
  let face: Face = { kind: 'hidden' };
  let take: number | null = null;
  let held = false;
  let releaseStops = false;
  let pendingStop = false;
  let pendingCancel = false;
  let hush = false;
  let early: StateEvent[] = [];
  // Bumped by every start, so an answer to a superseded start is dropped.
  let turn = 0;
  const older = new Set<number>();
  const heldTakes = new Set<number>();
  const queue: Outcome[] = [];
  let timer: unknown = null;
  // Own-application takes waiting for their window's word, and words that came first.
  const waits = new Map<number, unknown>();
  const taken = new Set<number>();

  function showFace(next: Face): boolean {
    if (sameFace(face, next)) return false;
    face = next;
    deps.show(next);
    return true;
  }

  function disarm(): void {
    if (timer !== null) clearTimer(timer);
    timer = null;
  }

  function showOutcome(outcome: Outcome): void {
    phase = 'outcome';
    // An outcome equal to the face shown keeps its running timer.
    if (!showFace({ kind: 'outcome', outcome })) return;
    disarm();
    timer = setTimer(() => {
      timer = null;
      showNext();
    }, outcome.ms);
  }

  function showNext(): void {
    disarm();
    const next = queue.shift();
    if (next) {
      showOutcome(next);
      return;
    }
    phase = 'idle';
    take = null;
    showFace({ kind: 'hidden' });
  }

  function enqueue(outcome: Outcome): void {
    queue.push(outcome);
    if (phase === 'idle') showNext();
  }

  function start(mode: KeyMode): void {
    // A take waiting for its window's word has already ended: its own wait queues what it says.
    if ((phase === 'working' || phase === 'stopping') && take !== null && !waits.has(take)) older.add(take);
    disarm();
    phase = 'starting';
    take = null;
    held = true;
    releaseStops = mode === 'hold';
    pendingStop = false;
    pendingCancel = false;
    hush = false;
    early = [];
    const mine = ++turn;
    showFace({ kind: 'starting' });
    deps.start().then(
      (n) => {
        if (mine !== turn || phase !== 'starting') return;
        take = n;
        if (releaseStops) heldTakes.add(n);
        phase = 'listening';
        if (!hush) showFace({ kind: 'listening' });
        replayEarly();
        if (phase !== 'listening' || take !== n) return;
        if (pendingCancel) cancel();
        else if (pendingStop) stop();
      },
      (error: unknown) => {
        if (mine !== turn || phase !== 'starting') return;
        held = false;
        if (hush) showNext();
        else showOutcome(startRefusalOf(error, releaseStops));
        replayEarly();
      },
    );
  }

  function replayEarly(): void {
    const events = early;
    early = [];
    for (const event of events) onState(event);
  }

  function stop(): void {
    const mine = take;
    phase = 'stopping';
    showFace({ kind: 'working', state: 'stopping' });
    deps.stop().catch(() => {
      // The take says its own end in its event; a stop that failed with
      // nothing said leaves nothing to show.
      if (take === mine && phase === 'stopping') showNext();
    });
  }

  function cancel(): void {
    phase = 'stopping';
    showFace({ kind: 'hidden' });
    deps.cancel().catch(() => {});
  }

  function putAwayQuietly(cancelNow: boolean): void {
    held = false;
    hush = true;
    if (cancelNow) {
      deps.cancel().catch(() => {});
      pendingStop = false;
    }
    // Sent again once the start answers: the take may not have been claimed yet.
    pendingCancel = true;
    showFace({ kind: 'hidden' });
  }

  function dismiss(): void {
    if (phase === 'starting') putAwayQuietly(true);
    else if (phase === 'listening') cancel();
  }

  function waitOwnApp(event: StateEvent): void {
    const mine = event.take;
    if (taken.delete(mine)) {
      if (take === mine) showNext();
      return;
    }
    if (take === mine) {
      phase = 'working';
      showFace({ kind: 'working', state: 'delivering' });
    }
    const kept = event.kept !== false;
    waits.set(
      mine,
      setTimer(() => {
        waits.delete(mine);
        const missed = ownAppMissed(kept);
        if (take === mine && phase === 'working') showOutcome(missed);
        else enqueue(missed);
      }, OWN_APP_WAIT_MS),
    );
  }

  function onOlder(event: StateEvent): void {
    if (!TERMINAL.has(event.state) || !older.delete(event.take)) return;
    if (isOwnApp(event)) {
      waitOwnApp(event);
      return;
    }
    const outcome = outcomeOf(event, heldTakes.has(event.take));
    heldTakes.delete(event.take);
    if (outcome?.read) enqueue(outcome);
  }

  function onState(event: StateEvent): void {
    if (phase === 'starting') {
      early.push(event);
      return;
    }
    if (take === null || event.take !== take) {
      onOlder(event);
      return;
    }
    switch (event.state) {
      case 'listening':
        if (phase === 'listening' && !hush) showFace({ kind: 'listening' });
        return;
      case 'done':
      case 'error': {
        held = false;
        if (isOwnApp(event)) {
          waitOwnApp(event);
          return;
        }
        const outcome = outcomeOf(event, heldTakes.has(event.take));
        heldTakes.delete(event.take);
        if (outcome) showOutcome(outcome);
        else showNext();
        return;
      }
      case 'cancelled':
        held = false;
        heldTakes.delete(event.take);
        showNext();
        return;
      default:
        // Any state the pill does not know is work under way; a later
        // release must not stop anything.
        held = false;
        if (phase === 'outcome') return;
        phase = 'working';
        showFace({ kind: 'working', state: event.state });
    }
  }

  return {
    pressed(tap = false) {
      const mode = deps.keyMode();
      switch (phase) {
        case 'starting':
          held = false;
          pendingStop = true;
          return;
        case 'listening':
          held = false;
          stop();
          return;
        case 'stopping':
          return;
        default:
          // Under the hold setting a tap is the key on its way to something else.
          if (mode === 'hold' && tap) return;
          start(mode);
      }
    },
    released() {
      if (!held) return;
      held = false;
      if (!releaseStops) return;
      if (phase === 'starting') pendingStop = true;
      else if (phase === 'listening') stop();
    },
    dismissed: dismiss,
    chorded() {
      if (!held) return;
      held = false;
      hush = true;
      dismiss();
    },
    escaped() {
      if (phase === 'starting') putAwayQuietly(false);
    },
    onState,
    ownAppTaken(n) {
      const wait = waits.get(n);
      if (wait === undefined) {
        // A word ahead of its take's "done"; one for a take already given up on is dropped.
        if (n === take || older.has(n)) taken.add(n);
        return;
      }
      clearTimer(wait);
      waits.delete(n);
      if (take === n && phase === 'working') showNext();
    },
    get face() {
      return face;
    },
    get phase() {
      return phase;
    },
    get canCancel() {
      return phase === 'starting' || phase === 'listening';
    },
    get take() {
      return take;
    },
  };
}
