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

// What a key's controller keeps between edges and events.
interface KeyState {
  phase: Phase;
  face: Face;
  take: number | null;
  held: boolean;
  releaseStops: boolean;
  pendingStop: boolean;
  pendingCancel: boolean;
  hush: boolean;
  early: StateEvent[];
  // Bumped by every start, so an answer to a superseded start is dropped.
  turn: number;
  older: Set<number>;
  heldTakes: Set<number>;
  queue: Outcome[];
  timer: unknown;
  // Own-application takes waiting for their window's word, and words that came first.
  waits: Map<number, unknown>;
  taken: Set<number>;
}

interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

function freshState(): KeyState {
  return {
    phase: 'idle', face: { kind: 'hidden' }, take: null, held: false, releaseStops: false, pendingStop: false,
    pendingCancel: false, hush: false, early: [], turn: 0, older: new Set(), heldTakes: new Set(), queue: [],
    timer: null, waits: new Map(), taken: new Set(),
  };
}

// The pill's one face, and the outcomes queued behind the one it shows.
function pillFaces(s: KeyState, deps: DictateDeps, timers: Timers) {
  function showFace(next: Face): boolean {
    if (sameFace(s.face, next)) return false;
    s.face = next;
    deps.show(next);
    return true;
  }

  function disarm(): void {
    if (s.timer !== null) timers.clear(s.timer);
    s.timer = null;
  }

  function showOutcome(outcome: Outcome): void {
    s.phase = 'outcome';
    // An outcome equal to the face shown keeps its running timer.
    if (!showFace({ kind: 'outcome', outcome })) return;
    disarm();
    s.timer = timers.set(() => {
      s.timer = null;
      showNext();
    }, outcome.ms);
  }

  function showNext(): void {
    disarm();
    const next = s.queue.shift();
    if (next) {
      showOutcome(next);
      return;
    }
    s.phase = 'idle';
    s.take = null;
    showFace({ kind: 'hidden' });
  }

  function enqueue(outcome: Outcome): void {
    s.queue.push(outcome);
    if (s.phase === 'idle') showNext();
  }

  return { showFace, disarm, showOutcome, showNext, enqueue };
}
type Faces = ReturnType<typeof pillFaces>;

// What the takes' state events and their windows' words do to the pill.
function takeEvents(s: KeyState, faces: Faces, timers: Timers) {
  const { showFace, showOutcome, showNext, enqueue } = faces;

  function waitOwnApp(event: StateEvent): void {
    const mine = event.take;
    if (s.taken.delete(mine)) {
      if (s.take === mine) showNext();
      return;
    }
    if (s.take === mine) {
      s.phase = 'working';
      showFace({ kind: 'working', state: 'delivering' });
    }
    const kept = event.kept !== false;
    s.waits.set(
      mine,
      timers.set(() => {
        s.waits.delete(mine);
        const missed = ownAppMissed(kept);
        if (s.take === mine && s.phase === 'working') showOutcome(missed);
        else enqueue(missed);
      }, OWN_APP_WAIT_MS),
    );
  }

  function onOlder(event: StateEvent): void {
    if (!TERMINAL.has(event.state) || !s.older.delete(event.take)) return;
    if (isOwnApp(event)) {
      waitOwnApp(event);
      return;
    }
    const outcome = outcomeOf(event, s.heldTakes.has(event.take));
    s.heldTakes.delete(event.take);
    if (outcome?.read) enqueue(outcome);
  }

  function onState(event: StateEvent): void {
    if (s.phase === 'starting') {
      s.early.push(event);
      return;
    }
    if (s.take === null || event.take !== s.take) {
      onOlder(event);
      return;
    }
    switch (event.state) {
      case 'listening':
        if (s.phase === 'listening' && !s.hush) showFace({ kind: 'listening' });
        return;
      case 'done':
      case 'error': {
        s.held = false;
        if (isOwnApp(event)) {
          waitOwnApp(event);
          return;
        }
        const outcome = outcomeOf(event, s.heldTakes.has(event.take));
        s.heldTakes.delete(event.take);
        if (outcome) showOutcome(outcome);
        else showNext();
        return;
      }
      case 'cancelled':
        s.held = false;
        s.heldTakes.delete(event.take);
        showNext();
        return;
      default:
        // Any state the pill does not know is work under way; a later
        // release must not stop anything.
        s.held = false;
        if (s.phase === 'outcome') return;
        s.phase = 'working';
        showFace({ kind: 'working', state: event.state });
    }
  }

  function ownAppTaken(n: number): void {
    const wait = s.waits.get(n);
    if (wait === undefined) {
      // A word ahead of its take's "done"; one for a take already given up on is dropped.
      if (n === s.take || s.older.has(n)) s.taken.add(n);
      return;
    }
    timers.clear(wait);
    s.waits.delete(n);
    if (s.take === n && s.phase === 'working') showNext();
  }

  return { onState, ownAppTaken };
}

// The dictation commands a take is started, stopped and cancelled with.
function takeCommands(s: KeyState, deps: DictateDeps, faces: Faces, onState: (event: StateEvent) => void) {
  const { showFace, disarm, showOutcome, showNext } = faces;

  function start(mode: KeyMode): void {
    // A take waiting for its window's word has already ended: its own wait queues what it says.
    if ((s.phase === 'working' || s.phase === 'stopping') && s.take !== null && !s.waits.has(s.take)) s.older.add(s.take);
    disarm();
    s.phase = 'starting';
    s.take = null;
    s.held = true;
    s.releaseStops = mode === 'hold';
    s.pendingStop = false;
    s.pendingCancel = false;
    s.hush = false;
    s.early = [];
    const mine = ++s.turn;
    showFace({ kind: 'starting' });
    deps.start().then(
      (n) => {
        if (mine !== s.turn || s.phase !== 'starting') return;
        s.take = n;
        if (s.releaseStops) s.heldTakes.add(n);
        s.phase = 'listening';
        if (!s.hush) showFace({ kind: 'listening' });
        replayEarly();
        if (s.phase !== 'listening' || s.take !== n) return;
        if (s.pendingCancel) cancel();
        else if (s.pendingStop) stop();
      },
      (error: unknown) => {
        if (mine !== s.turn || s.phase !== 'starting') return;
        s.held = false;
        if (s.hush) showNext();
        else showOutcome(startRefusalOf(error, s.releaseStops));
        replayEarly();
      },
    );
  }

  function replayEarly(): void {
    const events = s.early;
    s.early = [];
    for (const event of events) onState(event);
  }

  function stop(): void {
    const mine = s.take;
    s.phase = 'stopping';
    showFace({ kind: 'working', state: 'stopping' });
    deps.stop().catch(() => {
      // The take says its own end in its event; a stop that failed with
      // nothing said leaves nothing to show.
      if (s.take === mine && s.phase === 'stopping') showNext();
    });
  }

  function cancel(): void {
    s.phase = 'stopping';
    showFace({ kind: 'hidden' });
    deps.cancel().catch(() => {});
  }

  function putAwayQuietly(cancelNow: boolean): void {
    s.held = false;
    s.hush = true;
    if (cancelNow) {
      deps.cancel().catch(() => {});
      s.pendingStop = false;
    }
    // Sent again once the start answers: the take may not have been claimed yet.
    s.pendingCancel = true;
    showFace({ kind: 'hidden' });
  }

  function dismiss(): void {
    if (s.phase === 'starting') putAwayQuietly(true);
    else if (s.phase === 'listening') cancel();
  }

  return { start, stop, putAwayQuietly, dismiss };
}
type Commands = ReturnType<typeof takeCommands>;

// What each edge of the key, and the pill's own controls, ask of the take.
function keyEdges(s: KeyState, deps: DictateDeps, commands: Commands, events: ReturnType<typeof takeEvents>): DictateKey {
  const { start, stop, putAwayQuietly, dismiss } = commands;
  return {
    pressed(tap = false) {
      const mode = deps.keyMode();
      switch (s.phase) {
        case 'starting':
          s.held = false;
          s.pendingStop = true;
          return;
        case 'listening':
          s.held = false;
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
      if (!s.held) return;
      s.held = false;
      if (!s.releaseStops) return;
      if (s.phase === 'starting') s.pendingStop = true;
      else if (s.phase === 'listening') stop();
    },
    dismissed: dismiss,
    chorded() {
      if (!s.held) return;
      s.held = false;
      s.hush = true;
      dismiss();
    },
    escaped() {
      if (s.phase === 'starting') putAwayQuietly(false);
    },
    onState: events.onState,
    ownAppTaken: events.ownAppTaken,
    get face() {
      return s.face;
    },
    get phase() {
      return s.phase;
    },
    get canCancel() {
      return s.phase === 'starting' || s.phase === 'listening';
    },
    get take() {
      return s.take;
    },
  };
}

export function createDictateKey(deps: DictateDeps): DictateKey {
  const timers: Timers = {
    set: deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms)),
    clear: deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>)),
  };
  const s = freshState();
  const faces = pillFaces(s, deps, timers);
  const events = takeEvents(s, faces, timers);
  const commands = takeCommands(s, deps, faces, events.onState);
  return keyEdges(s, deps, commands, events);
}
