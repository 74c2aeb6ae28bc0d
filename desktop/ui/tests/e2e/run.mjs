// Runs the browser tests against the page build (building it first if absent).
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { DIST } from './fake-host.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
if (!existsSync(join(DIST, 'index.html'))) {
  const build = spawnSync('npx', ['vite', 'build'], { stdio: 'inherit', cwd: join(here, '..', '..') });
  if (build.status !== 0) process.exit(build.status ?? 1);
}
const files = readdirSync(here).filter((f) => f.endsWith('.e2e.mjs')).map((f) => join(here, f));
// Each file starts its own host and browser on ports of its own, so files run
// side by side; a few at a time, so that no test's pauses are stretched by a
// machine that is busy with the others.
const concurrency = Math.max(1, Math.min(3, Math.floor(availableParallelism() / 2)));
const run = spawnSync(process.execPath, ['--test', `--test-concurrency=${concurrency}`, ...files], { stdio: 'inherit' });
process.exit(run.status ?? 1);
