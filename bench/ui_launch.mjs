// The launch and the headless exit, timed from outside against the real
// executable's test host in headless Chromium (the browser started first):
// - exec to the test host's address line (the host listening: the page's
//   files are served from then on, its calls once the set-up is done);
// - exec to the first frame of the main page showing the timeline (its empty
//   state on an empty notebook, else its first card);
// - the headless exit: from the page's close to the process's end, after a
//   SIGTERM (the quit a desktop session's end gives).
// Beside them, in the same run: a bare page of the same host (the "__meta"
// route fetched and drawn) as the floor of a page on this machine, and the
// page's requests before its first frame (with TRACE=1, each with its start
// and end after exec, on the page's own clock).
//
// Built into nothing and never run by the tests. Run from the repository root
// after building the executable and the page:
//   node bench/ui_launch.mjs [runs=5]
// QUORVANE_EXECUTABLE=<path> runs another build (a previous one, with the
// page it embeds) through the same steps.
// With QV_BENCH_SEEDED=<folder> (a data folder seeded by bench/ui_timeline.mjs)
// each run starts on a copy of that notebook instead of an empty one, and
// the targets are those of a large notebook. Prints a "target: … met" or
// "MISSED" line per figure: first page drawn under 600 ms after exec (empty
// or large alike), the exit under 300 ms after the page went.
import { spawn } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
const ui = join(root, 'desktop', 'ui');
const { launch } = await import(join(ui, 'tests', 'e2e', 'browser.mjs'));
const { EXECUTABLE } = await import(join(ui, 'tests', 'e2e', 'native.mjs'));
const { pageGlobalSet } = await import(join(ui, 'tests', 'e2e', 'poll.mjs'));
const RUNS = Number(process.argv[2] ?? 5);
const seeded = process.env.QV_BENCH_SEEDED;
if (seeded && !existsSync(seeded)) throw new Error(`no seeded folder at ${seeded}`);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const browser = await launch();
const runs = [];
try {
  for (let r = 0; r < RUNS; r++) {
    const home = mkdtempSync(join(tmpdir(), 'quorvane-launch-'));
    if (seeded) {
      const data = join(home, 'data', 'quorvane');
      mkdirSync(data, { recursive: true, mode: 0o700 });
      cpSync(seeded, data, { recursive: true });
      rmSync(join(data, 'seeded'), { force: true });
    }
    const env = {
      ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_STATE_HOME: join(home, 'state'),
      XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config'), XDG_RUNTIME_DIR: home,
    };
    const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
    await page.addInitScript(() => {
      const seen = new MutationObserver(() => {
        if (!document.querySelector('[data-testid="timeline-empty"], [data-testid="entry-card"]')) return;
        seen.disconnect();
        requestAnimationFrame(() => setTimeout(() => (window.__drawn = performance.timeOrigin + performance.now()), 0));
      });
      seen.observe(document, { childList: true, subtree: true });
    });
    const name = (url) => url.replace(/^http:\/\/[^/]+/, '').replace(/^\/__invoke\//, '').replace(/\?.*$/, '');

    const exec = Date.now();
    const child = spawn(EXECUTABLE, ['--headless', '--test-host'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let err = '';
    child.stderr.on('data', (d) => (err += d));
    const url = await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (d) => {
        out += d;
        const m = /QUORVANE_TEST_HOST (\S+)/.exec(out);
        if (m) resolve(new URL(m[1]));
      });
      child.once('exit', (code) => reject(new Error(`the executable ended with ${code}: ${err}`)));
    });
    const hostLine = Date.now() - exec;
    await page.goto(`${url.origin}/?token=${url.searchParams.get('token')}&label=main`);
    // On the page's own timers, not waitForFunction (poll.mjs says why).
    await pageGlobalSet(page, '__drawn');
    const drawn = (await page.evaluate(() => window.__drawn)) - exec;
    const timing = await page.evaluate(() => ({
      document: (({ startTime, responseEnd }) => ({ start: performance.timeOrigin + startTime, end: performance.timeOrigin + responseEnd }))(
        performance.getEntriesByType('navigation')[0]),
      resources: performance.getEntriesByType('resource').map((r) => ({
        name: r.name, start: performance.timeOrigin + r.startTime, end: r.responseEnd > 0 ? performance.timeOrigin + r.responseEnd : 0,
      })),
      // Module scripts run before this: their first turn is over by then.
      scriptRan: performance.timeOrigin + performance.getEntriesByType('navigation')[0].domContentLoadedEventStart,
    }));

    // The floor: a bare page of the same host, fetched and drawn.
    const bare = await browser.newPage();
    const bareStart = Date.now();
    await bare.goto(`${url.origin}/__meta?label=main&token=${url.searchParams.get('token')}`);
    await bare.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    const barePage = Date.now() - bareStart;
    await bare.close();

    await page.close();
    const closed = Date.now();
    const code = await new Promise((resolve) => {
      child.once('exit', (c, signal) => resolve(c ?? signal));
      child.kill('SIGTERM');
    });
    const exit = Date.now() - closed;
    runs.push({ hostLine, drawn, exit, barePage });
    console.log(`run ${r + 1}: host line ${hostLine} ms, first page drawn ${drawn.toFixed(0)} ms after exec, ` +
      `exit ${exit} ms after the page went (status ${code}); a bare page ${barePage} ms`);
    if (process.env.TRACE) {
      // On the page's own clock (its resource timing), which a busy browser
      // does not delay as it does the events this script hears.
      for (const q of [{ name: '/ (the document)', ...timing.document }, ...timing.resources].sort((a, b) => a.start - b.start)) {
        const start = q.start - exec;
        if (start > drawn) continue;
        const end = q.end > 0 ? (q.end - exec).toFixed(0).padStart(5) : '  …  ';
        console.log(`    ${start.toFixed(0).padStart(5)} → ${end} ms  ${name(q.name)}`);
      }
      console.log(`    ${(timing.scriptRan - exec).toFixed(0).padStart(5)}          the page's script has run its first turn (DOMContentLoaded)`);
    }
    rmSync(home, { recursive: true, force: true });
  }
} finally {
  await browser.close();
}
const drawnMedian = median(runs.map((r) => r.drawn));
const exitMedian = median(runs.map((r) => r.exit));
const least = (key) => Math.min(...runs.map((r) => r[key]));
console.log(`median of ${runs.length}: host line ${median(runs.map((r) => r.hostLine))} ms, first page drawn ${drawnMedian.toFixed(0)} ms, ` +
  `exit ${exitMedian} ms; a bare page ${median(runs.map((r) => r.barePage))} ms`);
console.log(`min of ${runs.length}: host line ${least('hostLine')} ms, first page drawn ${least('drawn').toFixed(0)} ms, ` +
  `exit ${least('exit')} ms; a bare page ${least('barePage')} ms`);
const notebook = seeded ? 'a large notebook' : 'an empty notebook';
console.log(`target: first page drawn under 600 ms after exec on ${notebook}: ${drawnMedian.toFixed(0)} ms ${drawnMedian < 600 ? 'met' : 'MISSED'}`);
console.log(`target: headless exit under 300 ms after the page went: ${exitMedian} ms ${exitMedian < 300 ? 'met' : 'MISSED'}`);
