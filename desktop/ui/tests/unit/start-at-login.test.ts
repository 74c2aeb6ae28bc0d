// The start-at-login question in happy-dom over the fake bridge.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import StartAtLoginAsk from '../../src/lib/components/shared/StartAtLoginAsk.svelte';
import { prefs, resetSettingsForTests } from '../../src/lib/stores/settings.svelte';
import { toasts } from '../../src/lib/stores/toast.svelte';

let fake: FakeTransport;
let mounted: Record<string, unknown> | null = null;
beforeEach(() => {
  fake = createFakeTransport();
  setTransport(fake);
  resetSettingsForTests();
  toasts.length = 0;
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
});

function ask() {
  let closed = 0;
  const target = document.createElement('div');
  document.body.appendChild(target);
  mounted = mount(StartAtLoginAsk, { target, props: { onclose: () => closed++ } });
  flushSync();
  const button = (name: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === name)!;
  return { closed: () => closed, button };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const loginCalls = () => fake.calls.filter((c) => c.name === 'login_item_set').map((c) => c.args);

describe('the start-at-login question', () => {
  it('takes focus on the card, not on a button', () => {
    ask();
    expect((document.activeElement as HTMLElement).dataset.testid).toBe('start-at-login-ask');
  });

  it('Escape answers no before the application sees it; a held Escape does not', async () => {
    const app = vi.fn();
    window.addEventListener('keydown', app);
    const q = ask();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', repeat: true, bubbles: true }));
    expect([q.closed(), prefs.startAtLoginAsked]).toEqual([0, false]);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await settle();
    window.removeEventListener('keydown', app);
    expect([q.closed(), prefs.startAtLoginAsked, loginCalls()]).toEqual([1, true, []]);
    expect(app).toHaveBeenCalledTimes(1); // only the held one got through
  });

  it.each([
    ['Not Now records the answer only', 'Not Now', null, [], 0],
    ['Start at Login turns the login item on', 'Start at Login', null, [{ on: true }], 0],
    ['a refused change says so', 'Start at Login', { kind: 'platform', message: 'no' }, [{ on: true }], 1],
  ])('%s', async (_name, label, failure, calls, errors) => {
    if (failure) fake.fail('login_item_set', failure);
    else fake.on('login_item_set', () => ({ supported: true, enabled: true, translocated: false, showWindow: false }));
    const q = ask();
    q.button(label).click();
    q.button(label).click(); // a second click answers nothing more
    await settle();
    expect([q.closed(), prefs.startAtLoginAsked, loginCalls()]).toEqual([1, true, calls]);
    expect(toasts.map((t) => t.message)).toEqual(errors ? ["Couldn't change this. Try again."] : []);
  });
});
