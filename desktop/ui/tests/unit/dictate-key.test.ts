// The pill's controller over scripted commands: edges, early events, older
// takes, the own-application wait and the outcome queue.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDictateKey, type Face } from '../../src/lib/dictation/dictateKey';
import type { StateEvent } from '../../src/lib/dictation/dictationWords';
import type { KeyMode } from '../../src/lib/pageStorage/settings-document';
import { deferred } from './account-fixture';

type Deferred<T> = ReturnType<typeof deferred<T>>;

function rig(mode: KeyMode = 'hold') {
  const starts: Deferred<number>[] = [];
  const sent: string[] = [];
  const faces: Face[] = [];
  let stopFails = false;
  const key = createDictateKey({
    start: () => {
      sent.push('start');
      const d = deferred<number>();
      starts.push(d);
      return d.promise;
    },
    stop: () => {
      sent.push('stop');
      return stopFails ? Promise.reject({ kind: 'invalidArgument', message: 'no take' }) : Promise.resolve(1);
    },
    cancel: () => {
      sent.push('cancel');
      return Promise.resolve(null);
    },
    keyMode: () => r.mode,
    show: (f) => faces.push(f),
  });
  const r = {
    key, starts, sent, faces, mode,
    failStops: () => void (stopFails = true),
    shown: () => faces.map((f) => (f.kind === 'outcome' ? f.outcome.line : f.kind === 'working' ? `working:${f.state}` : f.kind)),
    state: (take: number, state: string, more: Partial<StateEvent> = {}) => key.onState({ take, state, ...more }),
    /** Presses and lets the start answer `take`. */
    async listen(take: number) {
      key.pressed();
      starts[starts.length - 1].resolve(take);
      await flush();
    },
  };
  return r;
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const done = (kind: string, reason?: string) => ({ delivery: reason ? { kind, reason } : { kind }, text: 'hi', kept: true });

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

describe('the key under the hold setting', () => {
  it('a held key listens, its release transcribes, Done shows 1500 ms and the pill hides', async () => {
    const r = rig('hold');
    await r.listen(1);
    r.key.released();
    expect(r.sent).toEqual(['start', 'stop']);
    r.state(1, 'transcribing');
    r.state(1, 'done', done('inserted'));
    expect(r.shown()).toEqual(['starting', 'listening', 'working:stopping', 'working:transcribing', 'Done']);
    await vi.advanceTimersByTimeAsync(1499);
    expect(r.key.face.kind).toBe('outcome');
    await vi.advanceTimersByTimeAsync(1);
    expect(r.key.face.kind).toBe('hidden');
    expect(r.key.phase).toBe('idle');
  });

  it('a single-key tap starts nothing; under the press setting a tap and a hold are one press each and releases do nothing', async () => {
    const hold = rig('hold');
    hold.key.pressed(true);
    hold.key.released();
    expect(hold.sent).toEqual([]);

    const press = rig('press');
    press.key.pressed(true);
    press.starts[0].resolve(4);
    await flush();
    press.key.released();
    expect(press.key.phase).toBe('listening');
    press.key.pressed(false);
    press.key.released();
    expect(press.sent).toEqual(['start', 'stop']);
  });

  it('a release before the start answers stops the take as soon as it answers', async () => {
    const r = rig('hold');
    r.key.pressed();
    r.key.released();
    expect(r.sent).toEqual(['start']);
    r.starts[0].resolve(2);
    await flush();
    expect(r.sent).toEqual(['start', 'stop']);
    expect(r.key.face).toEqual({ kind: 'working', state: 'stopping' });
  });

  it('Escape while the microphone opens hides at once and the take is cancelled when the start answers', async () => {
    const r = rig('hold');
    r.key.pressed();
    r.key.escaped();
    expect(r.key.face.kind).toBe('hidden');
    expect(r.sent).toEqual(['start']);
    r.starts[0].resolve(3);
    await flush();
    expect(r.sent).toEqual(['start', 'cancel']);
    expect(r.shown()).toEqual(['starting', 'hidden']);
  });

  it('a chord on a press no longer held changes nothing; a held chord cancels quietly', async () => {
    const r = rig('press');
    await r.listen(1);
    r.key.released();
    r.key.chorded();
    expect(r.key.phase).toBe('listening');
    expect(r.sent).toEqual(['start']);

    const held = rig('hold');
    held.key.pressed();
    held.key.chorded();
    expect(held.sent).toEqual(['start', 'cancel']);
    expect(held.key.face.kind).toBe('hidden');
  });

  it('events that come before the start answers are replayed after it', async () => {
    const r = rig('hold');
    r.key.pressed();
    r.state(5, 'listening');
    r.state(5, 'error', { kind: 'audio', message: 'microphone stopped' });
    expect(r.key.face.kind).toBe('starting');
    r.starts[0].resolve(5);
    await flush();
    expect(r.key.face.kind).toBe('outcome');
    expect(r.sent).toEqual(['start']);
  });

  it('a refused start shows its line; a failed stop with nothing said hides', async () => {
    const r = rig('hold');
    r.key.pressed();
    r.starts[0].reject({ kind: 'micInUse', message: 'A voice note is recording.' });
    await flush();
    expect(r.shown()).toEqual(['starting', 'A voice note is recording.']);

    const s = rig('press');
    s.failStops();
    await s.listen(1);
    s.key.pressed();
    await flush();
    expect(s.shown()).toEqual(['starting', 'listening', 'working:stopping', 'hidden']);
  });
});

describe('takes and outcomes', () => {
  /** Take 1 is transcribing when take 2 starts, and ends while take 2 listens. */
  async function olderEndsDuringNewer(end: Partial<StateEvent>) {
    const r = rig('press');
    await r.listen(1);
    r.key.pressed();
    r.state(1, 'transcribing');
    await r.listen(2);
    r.state(1, 'done', end);
    return r;
  }

  it('an unknown state is work under way and a later release stops nothing; takes the pill did not start show nothing', async () => {
    const r = rig('hold');
    await r.listen(1);
    r.state(1, 'warming');
    expect(r.key.face).toEqual({ kind: 'working', state: 'warming' });
    r.key.released();
    r.state(9, 'done', done('copied'));
    r.state(9, 'listening');
    expect(r.sent).toEqual(['start']);
    expect(r.shown()).toEqual(['starting', 'listening', 'working:warming']);
  });

  it("an older take's read outcome waits for the newer take's face; an unread one is dropped", async () => {
    const r = await olderEndsDuringNewer(done('copied'));
    expect(r.key.face.kind).toBe('listening');
    r.key.pressed();
    r.state(2, 'done', done('inserted'));
    await vi.advanceTimersByTimeAsync(1500);
    expect(r.key.face).toMatchObject({ kind: 'outcome', outcome: { line: 'Copied, paste with Ctrl+V' } });
    await vi.advanceTimersByTimeAsync(6000);
    expect(r.key.face.kind).toBe('hidden');

    // An older take delivered "inserted" needs no reading: nothing is queued.
    const q = await olderEndsDuringNewer(done('inserted'));
    q.key.dismissed();
    q.state(2, 'cancelled');
    expect(q.key.face.kind).toBe('hidden');
  });

  it('an outcome equal to the face shown does not restart its timer', async () => {
    const r = rig('press');
    await r.listen(1);
    r.state(1, 'done', done('failed', 'nothing_to_deliver'));
    await vi.advanceTimersByTimeAsync(1000);
    r.state(1, 'done', done('failed', 'nothing_to_deliver'));
    await vi.advanceTimersByTimeAsync(500);
    expect(r.key.face.kind).toBe('hidden');
  });

  it("own-application words: the window's word moves on silently, its absence says where the words are", async () => {
    for (const [word, kept, expected] of [
      ['before', true, ['hidden']],
      ['after', true, ['working:delivering', 'hidden']],
      ['none', true, ['working:delivering', "Couldn't type it, so it's in Dictation history"]],
      ['none', false, ['working:delivering', "Couldn't save what you said to Dictation history, so it wasn't kept."]],
    ] as const) {
      const r = rig('press');
      await r.listen(7);
      r.key.pressed();
      r.faces.length = 0;
      if (word === 'before') r.key.ownAppTaken(7);
      r.state(7, 'done', { delivery: { kind: 'own_app' }, text: 'hi', kept });
      if (word === 'after') r.key.ownAppTaken(7);
      await vi.advanceTimersByTimeAsync(1000);
      expect(r.shown(), word).toEqual(expected);
    }
  });

  it("a newer take started during the wait for the window's word gets its face first; the missed line waits", async () => {
    const r = rig('press');
    await r.listen(7);
    r.key.pressed();
    r.state(7, 'done', { delivery: { kind: 'own_app' }, text: 'hi', kept: true });
    await r.listen(8);
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.key.face.kind).toBe('listening');
    r.key.pressed();
    r.state(8, 'done', done('inserted'));
    await vi.advanceTimersByTimeAsync(1500);
    expect(r.key.face).toMatchObject({ kind: 'outcome', outcome: { line: "Couldn't type it, so it's in Dictation history" } });
  });
});
