// The consent card over the window, mounted in happy-dom: the keys it
// swallows and its two answers. The voice queue's own passes are tested
// over the same transport in voice.test.ts.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import { DEFAULT_PLATFORM } from '../../src/lib/bridge/transport';
import ConsentOverApp from '../../src/lib/chrome/ConsentOverApp.svelte';
import { consentCard } from '../../src/lib/stores/settings.svelte';
import { clearToastsForTests, toasts } from '../../src/lib/stores/toast.svelte';
import { NOT_NOW_LINE } from '../../src/lib/stores/voiceQueue.svelte';

let fake: FakeTransport;
let mounted: Record<string, unknown> | null = null;
let behind: HTMLElement;
const heard: string[] = [];
const onBehind = (e: KeyboardEvent) => heard.push(e.key);

beforeEach(() => {
  fake = createFakeTransport();
  setTransport(fake);
  behind = document.createElement('div');
  behind.dataset.testid = 'app-root';
  behind.innerHTML = '<input data-testid="behind-input">';
  document.body.append(behind);
  window.addEventListener('keydown', onBehind);
  consentCard.overApp = true;
  mounted = mount(ConsentOverApp, { target: document.body, props: { platform: DEFAULT_PLATFORM } });
  flushSync();
});
afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  window.removeEventListener('keydown', onBehind);
  heard.length = 0;
  clearToastsForTests();
  document.body.innerHTML = '';
});

const key = (init: KeyboardEventInit) => window.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));

it('holds the focus, makes the window behind inert and lets no key through', () => {
  expect(document.activeElement?.getAttribute('role')).toBe('dialog');
  expect(behind.inert).toBe(true);
  key({ key: 'n', ctrlKey: true });
  key({ key: 'k', ctrlKey: true });
  key({ key: 'Escape', repeat: true });
  expect(heard).toEqual([]);
  expect(consentCard.overApp).toBe(true); // a held Escape is not an answer
  key({ key: 'Tab' });
  expect(document.activeElement?.textContent?.trim()).toBe('Privacy Policy');
  key({ key: 'Tab', shiftKey: true }); // round from the first control to the last
  expect(document.activeElement?.textContent?.trim()).toBe('Agree & continue');
});

it('a single Escape is "Not now": the card goes and the toast says the recording waits', () => {
  key({ key: 'Escape', shiftKey: true });
  expect(consentCard.overApp).toBe(true);
  key({ key: 'Escape' });
  flushSync();
  expect(consentCard.overApp).toBe(false);
  expect(toasts.map((t) => t.message)).toEqual([NOT_NOW_LINE]);
});

it('agreeing takes the card down and asks the queue for what waited', async () => {
  fake.on('voice_spool_list', () => []);
  fake.on('voice_spool_next', () => null);
  const agree = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Agree & continue')!;
  agree.click();
  flushSync();
  expect(consentCard.overApp).toBe(false);
  for (let i = 0; i < 20; i++) await Promise.resolve();
  expect(fake.calls.some((c) => c.name.startsWith('voice_spool_'))).toBe(true);
});
