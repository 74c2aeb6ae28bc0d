// The onboarding typing demo in happy-dom over the fake bridge, on fake timers.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import type { ParseResult } from '../../src/lib/bridge/records';
import { CHAR_MS, FIRST_LINE_DELAY_MS } from '../../src/lib/views/onboarding/demo';
import TypingDemo from '../../src/lib/views/onboarding/TypingDemo.svelte';

let fake: FakeTransport;
let pending: { raw: string; resolve: (r: ParseResult) => void }[];
let mounted: Record<string, unknown> | null = null;

beforeEach(() => {
  vi.useFakeTimers();
  fake = createFakeTransport();
  pending = [];
  fake.on('parse_capture', (args) => new Promise((resolve) => pending.push({ raw: String(args.raw), resolve })));
  setTransport(fake);
});
afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
  vi.useRealTimers();
});

const reminderOf = (raw: string): ParseResult => ({
  kind: 'reminder', categoryId: null, dueDate: null, hasTime: false, message: raw, needsTimePrompt: true, strippedText: null,
  tokens: [{ role: 'type', range: { start: 0, end: raw.length }, displayText: raw, categoryId: null }],
});
const pills = () => [...document.querySelectorAll('[data-testid="demo-pill"]')].map((p) => p.textContent);
const settle = async () => {
  await vi.advanceTimersByTimeAsync(0);
  flushSync();
};

describe('the typing demo', () => {
  it('sends each keystroke to the parser and paints only the newest keystroke\'s answer; it stops when unmounted', async () => {
    const target = document.createElement('div');
    document.body.appendChild(target);
    mounted = mount(TypingDemo, { target });
    expect(document.querySelector('[data-testid="typing-demo"]')?.getAttribute('role')).toBe('img');
    await vi.advanceTimersByTimeAsync(FIRST_LINE_DELAY_MS);
    await vi.advanceTimersByTimeAsync(CHAR_MS);
    await vi.advanceTimersByTimeAsync(CHAR_MS);
    expect(pending.map((p) => p.raw)).toEqual(['r', 're']);
    expect(fake.calls[0].args).toMatchObject({ configOverrides: { overrides: { suppressType: false, honorQuoteShields: true } } });

    pending[0].resolve(reminderOf('r'));
    await settle();
    expect(pills()).toEqual([]); // answered after the next keystroke
    pending[1].resolve(reminderOf('re'));
    await settle();
    expect(pills()).toEqual(['Reminder']);
    expect(document.querySelector('[data-testid="demo-line"] .token')?.textContent).toBe('re');

    unmount(mounted);
    mounted = null;
    const sent = fake.calls.length;
    await vi.advanceTimersByTimeAsync(20_000);
    expect(fake.calls.length).toBe(sent);
  });
});
