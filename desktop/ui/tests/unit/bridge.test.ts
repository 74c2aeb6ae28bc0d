import { afterEach, describe, expect, it } from 'vitest';
import { bridge, follow, invoke, listen, newEntryId, nowIso, setTransport } from '../../src/lib/bridge/client';
import { COMMAND_NAMES } from '../../src/lib/bridge/commands';
import { createFakeTransport } from '../../src/lib/bridge/fake';
import { downloadFailureKind, failureFromText, failureLine, toFailure } from '../../src/lib/bridge/failure';
import { createTestHostTransport } from '../../src/lib/bridge/testhost';
import { unwrapAnswer } from '../../src/lib/bridge/transport';
import { createWebviewTransport } from '../../src/lib/bridge/webview';

afterEach(() => setTransport(createFakeTransport()));

describe('the command surface', () => {
  it('names 209 distinct commands and never the spool clear', () => {
    expect(new Set(COMMAND_NAMES).size).toBe(209);
    expect(COMMAND_NAMES).not.toContain('voice_spool_clear');
    expect(Object.keys(bridge)).toHaveLength(209);
  });
});

describe('invoking', () => {
  it('passes the arguments and rejects with the failure object as sent', async () => {
    const fake = createFakeTransport();
    setTransport(fake);
    fake.on('entries_count', (args) => (args.filter as { type: string }).type === 'all' ? 12 : 0);
    fake.fail('pair_begin', { kind: 'pairing', message: 'deviceLimit', limit: 5 });
    await expect(invoke('entries_count', { filter: { type: 'all' }, sortBy: 'created' })).resolves.toBe(12);
    await expect(bridge.pair_begin({ mode: 'qr', attempt: 1 })).rejects.toEqual({ kind: 'pairing', message: 'deviceLimit', limit: 5 });
    expect(fake.calls.map((c) => c.name)).toEqual(['entries_count', 'pair_begin']);
  });

  it('unwraps the channel answer', () => {
    expect(unwrapAnswer({ ok: null })).toBeNull();
    expect(unwrapAnswer('{"ok":[1,2]}')).toEqual([1, 2]);
    expect(() => unwrapAnswer({ error: { kind: 'busy', message: 'the notebook is being emptied' } })).toThrow();
    try {
      unwrapAnswer('{"error":{"kind":"busy","message":"m"}}');
    } catch (e) {
      expect(e).toEqual({ kind: 'busy', message: 'm' });
    }
    expect(() => unwrapAnswer('not json')).toThrow();
  });

  it('mints upper-case v4 ids and millisecond UTC instants', () => {
    expect(newEntryId()).toMatch(/^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$/);
    expect(nowIso(new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)))).toBe('2026-01-02T03:04:05.006Z');
  });
});

describe('failure lines', () => {
  const fallback = "Couldn't save. Try again.";
  it.each([
    [{ kind: 'busy', message: 'the notebook is being emptied' }, fallback],
    [{ kind: 'offline', message: 'io error' }, "Couldn't reach the server. Check your connection and try again."],
    [{ kind: 'sessionNotRenewed', message: 'x' }, "The server couldn't confirm your sign-in just now. You're still signed in; try again in a moment."],
    [{ kind: 'syncClosed', message: 'x' }, "Sync isn't available right now — try again later."],
    [{ kind: 'categoryNameInUse', message: 'You already have a category with this name.' }, 'You already have a category with this name.'],
    [{ kind: 'storage', message: 'disk I/O error' }, 'disk I/O error'],
    [{ kind: 'storage', message: '' }, fallback],
    [new Error('boom'), 'boom'],
    ['plain text', 'plain text'],
    [{ some: 'object' }, '{"some":"object"}'],
    [{}, 'Something went wrong.'],
    [undefined, 'Something went wrong.'],
    [42, '42'],
  ])('%j reads %j', (failure, line) => {
    const shown = failureLine(failure, fallback, 'en');
    expect(shown).toBe(line);
    expect(shown).not.toContain('[object Object]');
  });

  it('reads failure texts of events and model downloads', () => {
    expect(failureFromText('offline: no route')).toEqual({ kind: 'offline', message: 'no route' });
    expect(failureFromText('just words')).toEqual({ kind: 'unknown', message: 'just words' });
    expect(toFailure({ kind: 'pairing', message: 'deviceLimit', limit: 3, extra: 1 })).toEqual({ kind: 'pairing', message: 'deviceLimit', limit: 3 });
    expect(downloadFailureKind({ kind: 'network', message: 'file does not match the pin' })).toBe('checksum');
    expect(downloadFailureKind({ kind: 'network', message: 'http status: 404' })).toBe('refused');
    expect(downloadFailureKind({ kind: 'network', message: 'http status: 503' })).toBe('resumable');
  });
});

describe('events', () => {
  it('follow registers first and applies only the newest read', async () => {
    const fake = createFakeTransport();
    setTransport(fake);
    const answers: ((v: number) => void)[] = [];
    const applied: number[] = [];
    const offPromise = follow('update:status', () => new Promise<number>((r) => answers.push(r)), (v) => applied.push(v));
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.listenerCount('update:status')).toBe(1); // registered before the first read
    expect(answers).toHaveLength(1);
    answers[0](1);
    const off = await offPromise;
    fake.emit('update:status');
    fake.emit('update:status');
    expect(answers).toHaveLength(3);
    answers[2](3); // the newest answers first
    answers[1](2); // an older one lands late and is dropped
    await new Promise((r) => setTimeout(r, 0));
    expect(applied).toEqual([1, 3]);
    off();
    expect(fake.listenerCount('update:status')).toBe(0);
  });

  it('a listener that is removed hears nothing more', async () => {
    const fake = createFakeTransport();
    setTransport(fake);
    const heard: unknown[] = [];
    const off = await listen('ask:delta', (p) => heard.push(p.requestId));
    fake.emit('ask:delta', { requestId: 'a', text: 'x' });
    off();
    fake.emit('ask:delta', { requestId: 'b', text: 'y' });
    expect(heard).toEqual(['a']);
  });
});

describe('the web view transport', () => {
  // A window as the shell makes it: its bootstrap keeps the events that come
  // before the bridge, in order.
  const windowOf = (label: string, early: unknown[]) =>
    ({
      __QUORVANE__: { label },
      __quorvaneEarly: early,
      webkit: { messageHandlers: { quorvane: { postMessage: async () => ({ ok: null }) } } },
    }) as unknown as Window;

  it("keeps a floating window's own events for the listener still to come, and only those", async () => {
    const w = windowOf('quickcapture', [
      ['quickcapture:summon', { mode: 'compose' }],
      ['settings:changed', { key: 'theme' }],
      ['nonsense'],
    ]);
    const transport = createWebviewTransport(w);
    expect(w.__quorvaneEarly).toBeUndefined();
    w.__quorvaneEvent!('quickcapture:summon', { mode: 'recording' });
    w.__quorvaneEvent!('quickcapture:dismiss', {});
    const summons: unknown[] = [];
    const others: unknown[] = [];
    await transport.listen('quickcapture:summon', (p) => summons.push(p));
    await transport.listen('settings:changed', (p) => others.push(p));
    await transport.listen('quickcapture:dismiss', (p) => others.push(p));
    expect(summons).toEqual([{ mode: 'compose' }, { mode: 'recording' }]);
    expect(others).toEqual([]);
    // Heard once: a second listener, and later events, as usual.
    const later: unknown[] = [];
    await transport.listen('quickcapture:summon', (p) => later.push(p));
    w.__quorvaneEvent!('quickcapture:summon', { mode: 'compose' });
    expect(later).toEqual([{ mode: 'compose' }]);
    expect(summons).toHaveLength(3);
  });

  it('the pill keeps its key in order; the main window keeps nothing', async () => {
    const pill = windowOf('dictation', [['dictation:press', { atMs: 5 }], ['dictation:release', {}]]);
    const heard: string[] = [];
    const transport = createWebviewTransport(pill);
    await transport.listen('dictation:press', () => heard.push('press'));
    await transport.listen('dictation:release', () => heard.push('release'));
    expect(heard).toEqual(['press', 'release']);

    const main = windowOf('main', [['quickcapture:summon', { mode: 'compose' }]]);
    const mainHeard: unknown[] = [];
    await createWebviewTransport(main).listen('quickcapture:summon', (p) => mainHeard.push(p));
    expect(mainHeard).toEqual([]);
  });
});

describe('the test host transport', () => {
  it('posts with the window label and token, and reads non-200 as a transport failure', async () => {
    const seen: { url: string; init: RequestInit }[] = [];
    const fetchFn = (async (url: string, init: RequestInit) => {
      seen.push({ url, init });
      if (url.endsWith('/__invoke/window%3Aminimize')) return new Response('', { status: 401 });
      return new Response('{"ok":3}', { status: 200 });
    }) as unknown as typeof fetch;
    const t = createTestHostTransport({ origin: 'http://127.0.0.1:4000', search: '?token=tok&label=dictation' }, fetchFn);
    await expect(t.invoke('entries_count', { filter: { type: 'all' } })).resolves.toBe(3);
    expect(seen[0].url).toBe('http://127.0.0.1:4000/__invoke/entries_count');
    expect(seen[0].init.headers).toMatchObject({ 'X-Quorvane-Window': 'dictation', Authorization: 'Bearer tok' });
    expect(seen[0].init.body).toBe('{"filter":{"type":"all"}}');
    await expect(t.invoke('window:minimize')).rejects.toMatchObject({ kind: 'transport' });
  });
});
