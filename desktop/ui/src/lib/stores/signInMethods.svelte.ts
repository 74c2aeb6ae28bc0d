// The account's sign-in methods on the Account page: the list, removing one
// (never the last), and "Confirm it's you" when the session is too old to
// change how the person signs in.
import { invoke } from '../bridge/client';
import type { AuthIdentity } from '../bridge/records';
import { t } from '../copy';
import { auth } from './auth.svelte';

export const ONLY_METHOD_LINE = "You can't remove your only sign-in method.";
export const REMOVE_FAILED_LINE = "Couldn't remove that sign-in method. Try again.";
export const SIGN_IN_FAILED_LINE = "Couldn't sign in. Try again.";
export const DIFFERENT_ACCOUNT_LINE = 'That sign-in belongs to a different account.';

export type ConfirmProvider = 'google' | 'apple';

interface Confirm {
  provider: ConfirmProvider | null;
  waiting: boolean;
  line: string | null;
}

interface MethodsData {
  list: AuthIdentity[] | null;
  loading: boolean;
  failed: boolean;
  removing: string | null;
  /** The last removal's message. */
  footer: string | null;
  confirm: Confirm | null;
}

const m = $state<MethodsData>({ list: null, loading: false, failed: false, removing: null, footer: null, confirm: null });

let account: string | null = null;
let reads = 0;
let confirms = 0;
let pendingRemoval: string | null = null;

/**
 * The provider to confirm with: this session's when this build can use it
 * and the account still has it, else the first of Google, Apple that both
 * the account and the build have.
 */
export function confirmProvider(): ConfirmProvider | null {
  const status = auth.status;
  const list = m.list ?? [];
  const usable = (p: string): p is ConfirmProvider =>
    (p === 'google' && !!status?.googleConfigured) || (p === 'apple' && !!status?.appleConfigured);
  const has = (p: string) => list.some((i) => i.provider === p);
  const own = status?.provider ?? '';
  if (usable(own) && has(own)) return own;
  for (const p of ['google', 'apple'] as const) if (usable(p) && has(p)) return p;
  return null;
}

export const signInMethods = {
  get list(): AuthIdentity[] | null {
    return m.list;
  },
  get loading(): boolean {
    return m.loading;
  },
  /** A read failed and there is no earlier list to show. */
  get failed(): boolean {
    return m.failed && m.list === null;
  },
  get removing(): string | null {
    return m.removing;
  },
  get footer(): string | null {
    return m.footer;
  },
  get confirm(): Confirm | null {
    return m.confirm;
  },

  async load(): Promise<void> {
    const who = auth.status?.userId ?? null;
    if (who !== account) {
      // A new account forgets the last list.
      account = who;
      m.list = null;
      m.footer = null;
    }
    const mine = ++reads;
    m.loading = true;
    try {
      const list = await invoke('auth_identities');
      if (mine !== reads || who !== account) return;
      m.list = Array.isArray(list) ? list : [];
      m.failed = false;
    } catch {
      if (mine === reads) m.failed = true;
    } finally {
      if (mine === reads) m.loading = false;
    }
  },

  async remove(id: string): Promise<void> {
    // With one method no Remove is offered; a request for it is refused here.
    if ((m.list?.length ?? 0) <= 1 || m.removing !== null) return;
    m.removing = id;
    m.footer = null;
    try {
      const answer = await invoke('auth_remove_identity', { id });
      if (answer === 'lastMethod') m.footer = t(ONLY_METHOD_LINE);
      else if (answer === 'confirmFirst') {
        pendingRemoval = id;
        signInMethods.openConfirm();
      }
    } catch {
      m.footer = t(REMOVE_FAILED_LINE);
    } finally {
      m.removing = null;
    }
    // A method already gone answers 404: the fresh list shows the truth either way.
    await signInMethods.load();
  },

  openConfirm(): void {
    const provider = confirmProvider();
    m.confirm = { provider, waiting: false, line: provider ? null : t(SIGN_IN_FAILED_LINE) };
  },

  async confirmIdentity(): Promise<void> {
    const c = m.confirm;
    if (!c?.provider || c.waiting) return;
    const mine = ++confirms;
    c.waiting = true;
    c.line = null;
    let answer: string | null = null;
    try {
      answer = await invoke(c.provider === 'google' ? 'auth_confirm_google' : 'auth_confirm_apple');
    } catch {
      if (mine === confirms && m.confirm) m.confirm.line = t(SIGN_IN_FAILED_LINE);
    }
    if (mine !== confirms || !m.confirm) return;
    m.confirm.waiting = false;
    if (answer === 'differentAccount') {
      m.confirm.line = t(DIFFERENT_ACCOUNT_LINE);
      return;
    }
    if (answer !== 'confirmed') return;
    // A fresh session of the same account replaced this one.
    m.confirm = null;
    await auth.refresh();
    await auth.loadDevices();
    const removal = pendingRemoval;
    pendingRemoval = null;
    if (removal !== null) await signInMethods.remove(removal);
  },

  /** Closes "Confirm it's you"; a browser still out is told to stop. */
  closeConfirm(): void {
    const c = m.confirm;
    if (!c) return;
    confirms++;
    pendingRemoval = null;
    m.confirm = null;
    if (c.waiting) invoke('auth_cancel_sign_in').catch(() => {});
  },
};

export function resetSignInMethodsForTests(): void {
  account = null;
  reads++;
  confirms++;
  pendingRemoval = null;
  Object.assign(m, { list: null, loading: false, failed: false, removing: null, footer: null, confirm: null });
}
