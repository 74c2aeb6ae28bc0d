// The real executable's test host for the browser tests: started with fresh
// data, state, cache and config folders in a temporary home.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
export const EXECUTABLE = process.env.QUORVANE_EXECUTABLE ?? join(here, '..', '..', '..', '..', 'build', 'desktop', 'quorvane');

// `seed(home)` may lay files into the folders before the executable starts;
// `dialog` is the path every file dialog of the host answers; `args` and
// `env` are added to the start options and the environment; `wrap` is a
// command the executable runs under (setpriv, to run it as another user).
export function startNativeHost(seed = () => {}, { home: reuse, dialog, args: more = [], env: extra = {}, wrap = [] } = {}) {
  const home = reuse ?? mkdtempSync(join(tmpdir(), 'quorvane-e2e-'));
  seed(home);
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_STATE_HOME: join(home, 'state'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_RUNTIME_DIR: home,
    ...extra,
  };
  const args = ['--headless', '--test-host', ...(dialog ? ['--dialog', dialog] : []), ...more];
  const child = wrap.length
    ? spawn(wrap[0], [...wrap.slice(1), EXECUTABLE, ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn(EXECUTABLE, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`no test host line: ${out} ${err}`));
    }, 15000);
    child.stderr.on('data', (d) => (err += d));
    child.stdout.on('data', (d) => {
      out += d;
      const m = /QUORVANE_TEST_HOST (\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        const url = new URL(m[1]);
        resolve({ child, home, base: url.origin, token: url.searchParams.get('token') });
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the executable ended with ${code}: ${err}`));
    });
  });
}

/**
 * Ends the executable and removes its home once it has gone: an executable
 * still writing its files on the way out would fill the folder again under
 * the removal.
 */
export async function stopNativeHost(running, { keepHome = false } = {}) {
  await endNativeHost(running);
  if (!keepHome) rmSync(running.home, { recursive: true, force: true });
}

/** Ends the executable and waits for it, answering its exit code. */
export function endNativeHost(running) {
  return new Promise((resolve) => {
    // Gone already, by its own exit or by a signal.
    if (running.child.exitCode !== null || running.child.signalCode !== null) return resolve(running.child.exitCode);
    running.child.once('exit', (code) => resolve(code));
    running.child.kill('SIGTERM');
  });
}

export const pageUrl = (running, label) => `${running.base}/?token=${running.token}&label=${label}`;

/** A command sent straight to a host, as the window `label` would send it, by no page; throws its failure. */
export async function invokeOnHost(running, name, args = {}, label = 'main') {
  const response = await fetch(`${running.base}/__invoke/${name}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${running.token}`, 'Content-Type': 'application/json', 'X-Quorvane-Window': label },
    body: JSON.stringify(args),
  });
  const answer = await response.json();
  if ('error' in answer) throw Object.assign(new Error(`${name}: ${answer.error.message}`), answer.error);
  return answer.ok;
}


const KEYRING_TOOLS = ['/usr/bin/dbus-daemon', '/usr/bin/gnome-keyring-daemon'];
export const keyringAvailable = () => KEYRING_TOOLS.every(existsSync);

/**
 * A Secret Service of a host's own: gnome-keyring on a private session bus,
 * unlocked with a throwaway password (an empty one would prompt). The daemon
 * ends with the bus. Answers {env, stop}.
 */
export async function privateKeyring() {
  const folder = mkdtempSync(join(tmpdir(), 'quorvane-keyring-'));
  mkdirSync(join(folder, 'run'), { mode: 0o700 });
  const socket = join(folder, 'bus');
  const address = `unix:path=${socket}`;
  const bus = spawn(KEYRING_TOOLS[0], ['--session', '--nofork', `--address=${address}`], { stdio: 'ignore' });
  const giveUp = Date.now() + 60000;
  while (!existsSync(socket)) {
    if (Date.now() > giveUp || bus.exitCode !== null) throw new Error('the private session bus did not start');
    await new Promise((r) => setTimeout(r, 20));
  }
  const env = { DBUS_SESSION_BUS_ADDRESS: address };
  const daemon = spawnSync(KEYRING_TOOLS[1], ['--unlock', '--components=secrets', '--daemonize'], {
    env: { ...process.env, ...env, HOME: folder, XDG_DATA_HOME: join(folder, 'data'), XDG_RUNTIME_DIR: join(folder, 'run') },
    input: 'test-only-keyring-password', stdio: ['pipe', 'ignore', 'ignore'], timeout: 60000,
  });
  if (daemon.status !== 0) throw new Error(`gnome-keyring-daemon ended with ${daemon.status}`);
  return {
    env,
    stop() {
      bus.kill('SIGTERM');
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

/**
 * A host that can sign in against the service fake at `apiBase` (as a
 * person would, through the page's own Apple paste path), with its keys on
 * a keyring of its own.
 */
export async function startSignedInCapableHost(apiBase, seed = () => {}, options = {}) {
  // A restart keeps its keyring, as a person's login keyring outlives the program.
  const keyring = options.keyring ?? (await privateKeyring());
  try {
    const host = await startNativeHost(seed, {
      ...options,
      args: ['--test-sign-in', '--api-base', apiBase, ...(options.args ?? [])],
      env: { ...keyring.env, ...(options.env ?? {}) },
    });
    return { ...host, keyring };
  } catch (e) {
    if (!options.keyring) keyring.stop();
    throw e;
  }
}

/**
 * Signs a page's host in as the service fake's person, as a person would:
 * "Continue with Apple" on the Account page, then the code the provider
 * hands back (the fake's `/__fake/auth/handoff`), pasted.
 */
export async function signInWithApplePaste(page, apiBase, wait = { timeout: 60000 }) {
  await page.evaluate(() => window.__quorvaneTest.stores.ui.showView('settings'));
  await page.evaluate(() => window.__quorvaneTest.stores.ui.openSettings('account'));
  await page.click('[data-testid="sign-in-apple"]', wait);
  await page.waitForSelector('[data-testid="apple-code"]', wait);
  const minted = await (await fetch(`${apiBase}/__fake/auth/handoff`, { method: 'POST' })).json();
  await page.fill('[data-testid="apple-code"]', minted.code);
  await page.click('[data-testid="apple-finish"]');
  await page.waitForSelector('[data-testid="signed-in"]', wait);
}
