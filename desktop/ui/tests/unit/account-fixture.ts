// Shared set-up of the account tests: the in-memory transport (sign-in
// with outside providers cannot complete here, so every answer is scripted),
// statuses by state, and answers the test releases by hand.
import { flushSync } from 'svelte';
import { vi } from 'vitest';
import { setTransport } from '../../src/lib/bridge/client';
import { createFakeTransport, type FakeTransport } from '../../src/lib/bridge/fake';
import type { AuthDevice, AuthStatus, SignOutQuestionFacts } from '../../src/lib/bridge/records';
import { resetAccountHooksForTests } from '../../src/lib/stores/accountHooks';
import { resetAuthForTests } from '../../src/lib/stores/auth.svelte';
import { resetDeleteAccountForTests } from '../../src/lib/stores/deleteAccount.svelte';
import { resetSettingsForTests } from '../../src/lib/stores/settings.svelte';
import { resetSignInMethodsForTests } from '../../src/lib/stores/signInMethods.svelte';
import { resetSignOutForTests } from '../../src/lib/stores/signOut.svelte';
import { clearToastsForTests } from '../../src/lib/stores/toast.svelte';

export function statusOf(state: AuthStatus['state'], more: Partial<AuthStatus> = {}): AuthStatus {
  const signedIn = state === 'signedIn';
  return {
    state,
    userId: signedIn ? 'user-1' : null,
    email: signedIn ? 'ada@example.com' : null,
    provider: signedIn ? 'google' : null,
    maskedEmail: null,
    linkProvider: null,
    linkArmed: false,
    linkNotAttachedProvider: null,
    googleConfigured: true,
    appleConfigured: true,
    devicePubkeyHex: null,
    supported: true,
    accountDigest: signedIn ? 'digest-1' : null,
    lastAccountDigest: null,
    ...more,
  };
}

export function deviceOf(id: string, more: Partial<AuthDevice> = {}): AuthDevice {
  return {
    id, label: `Device ${id}`, platform: 'linux', client: 'desktop',
    createdAt: '2026-01-02T10:00:00.000Z', lastSeenAt: '2026-03-04T10:00:00.000Z', current: false, ...more,
  };
}

export function questionOf(more: Partial<SignOutQuestionFacts> = {}): SignOutQuestionFacts {
  return {
    asks: 'thisAccount', offersRemove: true, backsUpToThisAccount: true, unbackedChanges: 0,
    lastBackedUpMs: null, provider: 'google', maskedEmail: 'a***@example.com', sessionEpoch: 7, ...more,
  };
}

/** An answer the test settles by hand. */
export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const settle = async (): Promise<void> => {
  for (let i = 0; i < 30; i++) await Promise.resolve();
  flushSync();
};

export const q = (testid: string) => document.querySelector(`[data-testid="${testid}"]`) as HTMLElement | null;
export const all = (testid: string) => [...document.querySelectorAll(`[data-testid="${testid}"]`)] as HTMLElement[];
export const named = (testid: string) => q(testid)?.textContent?.trim() ?? null;

export const callsOf = (fake: FakeTransport, name: string) => fake.calls.filter((c) => c.name === name);

export function freshAccount(): FakeTransport {
  const fake = createFakeTransport();
  setTransport(fake);
  localStorage.clear();
  resetSettingsForTests();
  resetAuthForTests();
  resetSignInMethodsForTests();
  resetSignOutForTests();
  resetDeleteAccountForTests();
  resetAccountHooksForTests();
  clearToastsForTests();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  return fake;
}
