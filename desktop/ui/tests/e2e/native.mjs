// The real executable's test host for the browser tests: started with fresh
// data, state, cache and config folders in a temporary home.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
export const EXECUTABLE = process.env.QUORVANE_EXECUTABLE ?? join(here, '..', '..', '..', '..', 'build', 'desktop', 'quorvane');

// `seed(home)` may lay files into the folders before the executable starts;
// `dialog` is the path every file dialog of the host answers; `args` and
// `env` are added to the start options and the environment.
export function startNativeHost(seed = () => {}, { home: reuse, dialog, args: more = [], env: extra = {} } = {}) {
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
  const child = spawn(EXECUTABLE, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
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

export function stopNativeHost(running, { keepHome = false } = {}) {
  running.child.kill('SIGTERM');
  if (!keepHome) rmSync(running.home, { recursive: true, force: true });
}

/** Ends the executable and waits for it, answering its exit code. */
export function endNativeHost(running) {
  return new Promise((resolve) => {
    if (running.child.exitCode !== null) return resolve(running.child.exitCode);
    running.child.once('exit', (code) => resolve(code));
    running.child.kill('SIGTERM');
  });
}

export const pageUrl = (running, label) => `${running.base}/?token=${running.token}&label=${label}`;

