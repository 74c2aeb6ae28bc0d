// Runs the browser tests against the page build (building it first if absent).
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchServer, SHARED_BROWSER } from './browser.mjs';
import { DIST } from './fake-host.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
if (!existsSync(join(DIST, 'index.html'))) {
  const build = spawnSync('npx', ['vite', 'build'], { stdio: 'inherit', cwd: join(here, '..', '..') });
  if (build.status !== 0) process.exit(build.status ?? 1);
}
const files = readdirSync(here).filter((f) => f.endsWith('.e2e.mjs')).map((f) => join(here, f));
// Each file starts its own hosts on ports of its own and its own contexts in
// the one browser, so files run side by side; a few at a time, so that no
// test's pauses are stretched by a machine that is busy with the others.
const concurrency = Math.max(1, Math.min(3, Math.floor(availableParallelism() / 2)));
// One browser for every file: a launch costs more processor time than the
// contexts each test opens in it. It is served from this process, so the
// files run beside it rather than under a blocking spawn.
const server = await launchServer();
const code = await new Promise((resolve) => {
  const run = spawn(process.execPath, ['--test', `--test-concurrency=${concurrency}`, ...files], {
    stdio: 'inherit',
    env: { ...process.env, [SHARED_BROWSER]: server.wsEndpoint() },
  });
  run.on('exit', (status) => resolve(status ?? 1));
});
await server.close();
process.exit(code);
