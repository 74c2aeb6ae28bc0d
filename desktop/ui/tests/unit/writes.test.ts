import { describe, expect, it, vi } from 'vitest';
import { flushPending, inTurn, registerFlush, settled, settledFor } from '../../src/lib/stores/writes';

function gate() {
  let open!: () => void;
  const opened = new Promise<void>((r) => (open = r));
  return { open, opened };
}

describe('the write queue', () => {
  it('runs jobs in order, each after the one before settled, and a failure stops nothing behind it', async () => {
    const log: string[] = [];
    const first = gate();
    const a = inTurn(async () => {
      await first.opened;
      log.push('a');
      return 1;
    });
    const b = inTurn(async () => {
      log.push('b');
      throw { kind: 'storage', message: 'disk' };
    });
    const c = inTurn(() => {
      log.push('c');
      return 'c';
    });
    await Promise.resolve();
    expect(log).toEqual([]);
    first.open();
    await expect(a).resolves.toBe(1);
    await expect(b).rejects.toEqual({ kind: 'storage', message: 'disk' });
    await expect(c).resolves.toBe('c');
    expect(log).toEqual(['a', 'b', 'c']);
  });

  it('settledFor waits for that note only, settled for everything queued', async () => {
    const slow = gate();
    const done: string[] = [];
    void inTurn(() => done.push('A1'), 'A');
    void inTurn(async () => {
      await slow.opened;
      done.push('B');
    }, 'B');
    // A's jobs were queued before B's slow one: A is settled while B still runs.
    await settledFor('A');
    expect(done).toEqual(['A1']);
    let all = false;
    void settled().then(() => (all = true));
    await new Promise((r) => setTimeout(r, 5));
    expect(all).toBe(false);
    slow.open();
    await settledFor('B');
    await settled();
    expect(all).toBe(true);
    await expect(settledFor('never-written')).resolves.toBeUndefined();
  });
});

describe('flushing before a quit', () => {
  it('runs every flusher at once, logs a failing one, and waits for the writes they queued', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const landed: string[] = [];
    const offA = registerFlush(() => inTurn(async () => void landed.push('draft A')));
    const offB = registerFlush(() => {
      throw new Error('editor gone');
    });
    const offC = registerFlush(() => void landed.push('C ran'));
    offC();
    await flushPending();
    expect(landed).toEqual(['draft A']);
    expect(warn).toHaveBeenCalledWith('[flush] an edit could not be saved before quitting');
    offA();
    offB();
    warn.mockRestore();
  });
});
