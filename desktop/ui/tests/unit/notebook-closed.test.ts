// Following the notebook's closing over the in-memory transport: a question
// the native side does not answer must not read as a closed notebook, and
// once a failure is answered the window stops asking on later changes.
import { beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import type { NotebookOpenFailure } from '../../src/lib/bridge/records';
import { followNotebookClosed, notebookClosed } from '../../src/lib/stores/notebookClosed.svelte';

let fake: FakeTransport;
const settleClosed = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};
const asked = () => fake.calls.filter((c) => c.name === 'notebook_open_failure').length;

beforeEach(() => {
  fake = createFakeTransport('main');
  setTransport(fake);
  notebookClosed.failure = null;
});

describe('following the notebook closing', () => {
  it('asks once at once and on each change, and acts on the first failure only, once', async () => {
    let answer: unknown = null;
    fake.on('notebook_open_failure', () => answer);
    const heard: NotebookOpenFailure[] = [];
    await followNotebookClosed((f) => heard.push(f));
    expect(asked()).toBe(1);
    expect(notebookClosed.failure).toBeNull();

    // Unanswered (the bridge failed) and then open: neither is a closed notebook.
    fake.fail('notebook_open_failure', { kind: 'transport', message: 'no answer' });
    fake.emit('data:changed', null);
    await settleClosed();
    fake.on('notebook_open_failure', () => answer);
    fake.emit('data:changed', { ids: ['A'] });
    await settleClosed();
    expect(heard).toEqual([]);

    answer = 'cannotOpen';
    fake.emit('data:changed', null);
    await settleClosed();
    expect(heard).toEqual(['cannotOpen']);
    expect(notebookClosed.failure).toBe('cannotOpen');
    const before = asked();
    fake.emit('data:changed', null);
    await settleClosed();
    expect(asked()).toBe(before);
    expect(fake.listenerCount('data:changed')).toBe(0);
  });

  it('a notebook already closed when the window starts following is acted on and not followed', async () => {
    fake.on('notebook_open_failure', () => 'storageFull');
    const heard: NotebookOpenFailure[] = [];
    await followNotebookClosed((f) => heard.push(f));
    expect(heard).toEqual(['storageFull']);
    expect(fake.listenerCount('data:changed')).toBe(0);
  });
});
