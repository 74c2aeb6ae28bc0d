import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { afterFirstPaint } from '../../src/lib/afterFirstPaint';

// The page's frames, idle turns and paint reports, each delivered by the test.
let frames: (() => void)[];
let idles: (() => void)[];
let reports: ((list: { getEntriesByName: (name: string) => unknown[] }) => void)[];
let disconnected: number;

function stubPage({ paintReports }: { paintReports: boolean }): void {
  vi.stubGlobal('requestAnimationFrame', (cb: () => void) => frames.push(cb));
  vi.stubGlobal('requestIdleCallback', (cb: () => void) => idles.push(cb));
  class FakeObserver {
    static supportedEntryTypes = paintReports ? ['paint', 'mark'] : ['mark'];
    constructor(cb: (typeof reports)[number]) {
      reports.push(cb);
    }
    observe(): void {}
    disconnect(): void {
      disconnected++;
    }
  }
  vi.stubGlobal('PerformanceObserver', FakeObserver);
}
const report = (...names: string[]) =>
  reports.forEach((cb) => cb({ getEntriesByName: (name) => names.filter((n) => n === name) }));

describe('work after the first paint', () => {
  beforeEach(() => {
    frames = [];
    idles = [];
    reports = [];
    disconnected = 0;
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it.each([
    ['the paint report', true, () => report('first-contentful-paint')],
    ['the idle turn after the frame', true, () => { frames.shift()!(); idles.shift()!(); }],
    ['the idle turn, with no paint reports', false, () => { frames.shift()!(); idles.shift()!(); }],
    ['the latest time, in a page never drawn', true, () => vi.advanceTimersByTime(500)],
  ])('runs once, on %s, and never again', (_, paintReports, first) => {
    stubPage({ paintReports });
    const run = vi.fn();
    afterFirstPaint(run, 500);
    expect(run).not.toHaveBeenCalled();
    first();
    expect(run).toHaveBeenCalledTimes(1);
    // Every other way it could run comes too: none runs it again.
    report('first-contentful-paint');
    frames.splice(0).forEach((f) => f());
    idles.splice(0).forEach((f) => f());
    vi.advanceTimersByTime(1000);
    expect(run).toHaveBeenCalledTimes(1);
    expect(disconnected).toBe(paintReports ? 1 : 0);
  });

  it('waits for the first paint with content, not any paint', () => {
    stubPage({ paintReports: true });
    const run = vi.fn();
    afterFirstPaint(run, 500);
    report('first-paint');
    expect(run).not.toHaveBeenCalled();
    report('first-paint', 'first-contentful-paint');
    expect(run).toHaveBeenCalledTimes(1);
  });

  it('never runs once stopped', () => {
    stubPage({ paintReports: true });
    const run = vi.fn();
    const stop = afterFirstPaint(run, 500);
    vi.advanceTimersByTime(100);
    stop();
    report('first-contentful-paint');
    frames.splice(0).forEach((f) => f());
    idles.splice(0).forEach((f) => f());
    vi.advanceTimersByTime(1000);
    expect(run).not.toHaveBeenCalled();
    expect(disconnected).toBe(1);
  });
});
