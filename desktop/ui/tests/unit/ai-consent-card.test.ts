// The consent card in happy-dom over the in-memory transport: a browser that
// will not open cannot be arranged in the real executable's test host.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, expect, it } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport } from '../../src/lib/bridge/fake';
import AiConsentCard from '../../src/lib/components/shared/AiConsentCard.svelte';
import { PRIVACY_URL, TERMS_URL } from '../../src/lib/links';
import { clearToastsForTests, toasts } from '../../src/lib/stores/toast.svelte';

let mounted: Record<string, unknown> | null = null;
afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  clearToastsForTests();
  document.body.innerHTML = '';
});

it('the policy links open through the browser, and a browser that will not open shows where the page is', async () => {
  const fake = createFakeTransport();
  setTransport(fake);
  const answers: string[] = [];
  mounted = mount(AiConsentCard, {
    target: document.body,
    props: { onagree: () => answers.push('agree'), onnotnow: () => answers.push('not now') },
  });
  const button = (label: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === label)!;
  fake.on('open_external', () => null);
  button('Terms of Use').click();
  await Promise.resolve();
  expect(fake.calls.filter((c) => c.name === 'open_external').map((c) => c.args)).toEqual([{ url: TERMS_URL }]);
  fake.fail('open_external', { kind: 'io', message: 'no browser' });
  button('Privacy Policy').click();
  for (let i = 0; i < 10; i++) await Promise.resolve();
  flushSync();
  expect(toasts.map((t) => t.message)).toEqual([`Couldn't open your browser. The page is at ${PRIVACY_URL}`]);
  button('Not now').click();
  button('Agree & continue').click();
  expect(answers).toEqual(['not now', 'agree']);
});
