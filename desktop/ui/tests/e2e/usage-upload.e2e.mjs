// The usage counters end to end: the executable's test host started against
// the loopback service fake (both built; skipped otherwise) uploads the
// finished days it finds at start and forgets them.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { eventually } from './poll.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const BUILD = join(here, '..', '..', '..', '..', 'build');
const EXECUTABLE = process.env.QUORVANE_EXECUTABLE ?? join(BUILD, 'desktop', 'quorvane');
const FAKE = join(BUILD, 'tests', 'service_fake', 'quorvane-service-fake');
// Yesterday in UTC: finished, and well inside the days that are still sent.
const YESTERDAY = new Date(Date.now() - 86_400_000).toISOString().slice(0, 10);

// Starts `program` and resolves with the first match of `pattern` on its output.
function startFor(program, args, env, pattern) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`no line from ${program}: ${out}`)); }, 15000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = pattern.exec(out);
      if (m) { clearTimeout(timer); resolve({ child, match: m[1] }); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`${program} ended with ${code}`)); });
  });
}

const built = existsSync(EXECUTABLE) && existsSync(FAKE);

describe('the usage upload', { skip: !built && 'the executable or the service fake is not built' }, () => {
  let home;
  let fake;
  let app;

  before(async () => {
    home = mkdtempSync(join(tmpdir(), 'quorvane-e2e-'));
    const data = join(home, 'data', 'quorvane');
    mkdirSync(data, { recursive: true });
    writeFileSync(join(data, 'telemetry.json'),
      JSON.stringify({ days: { [YESTERDAY]: { ask_route: { semantic: 25000 } } }, lastFlushMs: 0 }));
    fake = await startFor(FAKE, [], process.env, /^(http:\S+)\n/);
    const env = {
      ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_STATE_HOME: join(home, 'state'),
      XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config'), XDG_RUNTIME_DIR: home,
    };
    app = await startFor(EXECUTABLE, ['--headless', '--test-host', '--api-base', fake.match], env, /QUORVANE_TEST_HOST (\S+)/);
  });
  after(() => {
    app?.child.kill('SIGTERM');
    fake?.child.kill('SIGTERM');
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test('a finished day goes out at start, capped, and is forgotten', async () => {
    const posts = await eventually(async () => (await (await fetch(`${fake.match}/__fake/requests`)).json()).filter((r) => r.path === '/telemetry'),
      { until: (list) => list.length > 0, what: 'the upload' });
    assert.equal(posts.length, 1);
    const body = JSON.parse(posts[0].body);
    assert.deepEqual(body.days, [{ day: YESTERDAY, counters: [{ metric: 'ask_route', bucket: 'semantic', count: 10000 }] }]);
    assert.equal(body.app_version, '1.0.2');
    const stored = await eventually(() => JSON.parse(readFileSync(join(home, 'data', 'quorvane', 'telemetry.json'), 'utf8')),
      { until: (doc) => Object.keys(doc.days).length === 0, what: 'the sent days forgotten' });
    assert.deepEqual(stored.days, {});
    assert.ok(stored.lastFlushMs > 0);
  });
});
