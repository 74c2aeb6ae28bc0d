import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport } from '../../src/lib/bridge/fake';
import { describeFailure, diagEvent, placeOf, report, resetReportsForTests, setDiagWindow } from '../../src/lib/diag';

let fake: ReturnType<typeof createFakeTransport>;
const settle = () => new Promise((r) => setTimeout(r, 0));
const reports = () => fake.calls.filter((c) => c.name === 'diag_webview_error').map((c) => c.args);

beforeEach(() => {
  fake = createFakeTransport();
  fake.on('diag_webview_error', () => null);
  fake.on('diag_event', () => null);
  setTransport(fake);
  resetReportsForTests();
  setDiagWindow('main');
});
afterEach(() => setTransport(createFakeTransport()));

describe('what an error is reported as', () => {
  it.each([
    ['an engine error keeps its message', new TypeError('x is undefined'), 'TypeError', 'x is undefined'],
    ['another error keeps only its name', new Error('/home/someone/notes.txt'), 'Error', ''],
    ['a command refusal is named by its kind', { kind: 'storage', message: '/home/a' }, 'bridge:storage', ''],
    ['anything else by its type', 'a thrown string', 'string', ''],
  ])('%s', (_what, value, name, message) => expect(describeFailure(value)).toEqual({ name, message }));

  it('finds the place from the event, else the stack, else "?"', () => {
    expect(placeOf('http://127.0.0.1:9/assets/index-a1.js?v=2#x', 12, 7, undefined)).toBe('index-a1.js:12:7');
    expect(placeOf('', 0, 0, 'TypeError: x\n    at f (http://127.0.0.1:9/assets/App.svelte:3:14)')).toBe('App.svelte:3:14');
    expect(placeOf(undefined, undefined, undefined, undefined)).toBe('?');
  });
});

describe('reporting', () => {
  it('reports one pair once, one at a time, and at most fifty pairs', async () => {
    report(new TypeError('a'), 'x.js:1:1');
    report(new TypeError('b'), 'x.js:2:1'); // while the first is being sent
    await settle();
    report(new TypeError('a'), 'x.js:1:1');
    await settle();
    expect(reports()).toEqual([{ window: 'main', name: 'TypeError', at: 'x.js:1:1', message: 'a' }]);
    for (let i = 2; i < 80; i++) {
      report(new RangeError('r'), `y.js:${i}:1`);
      await settle();
    }
    expect(reports()).toHaveLength(50);
  });

  it('writes page events without waiting or throwing', async () => {
    fake.fail('diag_event', { kind: 'storage', message: '' });
    expect(() => diagEvent('info', 'ui', 'palette_opened', { rows: 9 })).not.toThrow();
    await settle();
    expect(fake.calls.at(-1)).toEqual({ name: 'diag_event', args: { level: 'info', area: 'ui', name: 'palette_opened', fields: { rows: 9 } } });
  });
});
