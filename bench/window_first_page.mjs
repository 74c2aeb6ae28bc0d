// The window's first page, timed beside a bare page in the same run: the
// application (its real window, under a virtual X server) and a small C
// program that shows one page in a WebKitGTK window of the same size
// (bench/bare_page.c) are started the same way, one after the other, and
// each first page is heard the same way.
//
// "First page" for both: from exec to the page's first contentful paint as
// the engine reports it (its paint timing entry, on the page's own clock
// made absolute), heard by the probe preloaded into both programs
// (bench/first_paint_probe.c). Every launch gets the same environment: a
// home of its own, the same display and private session bus, and the cores
// this script was started on (pin the script with taskset; the programs, the
// X server and the bus inherit them).
//
// Three kinds of launch, each beside the bare page launched the same way:
// - first: a fresh home (the application shows its first-run flow; the bare
//   page's engine starts with no data of its own either);
// - later: a home both programs have run in before (the application past its
//   first-run flow, on an empty notebook);
// - large: as later, on the notebook seeded by bench/ui_timeline.mjs
//   (QV_BENCH_SEEDED=<folder>, 100,000 entries there by default), left out
//   without it.
// Each run launches each kind once, the bare page and the application in
// turn (which goes first alternates from run to run), and prints both times
// and their ratio; the end prints min / median / max of each, `nproc` and
// `uptime`, and a "target … met" or "MISSED" line per kind (the median ratio
// within 1.15x).
//
// With TRACE=1 each launch's steps are printed too: when the program's
// libraries were loaded, when it asked its view to load, the navigation's
// milestones, the page's own performance marks and the paint, in ms after
// exec.
//
// Built into nothing and never run by the tests. Run from the repository root
// after building the page, the executable and the bench targets
// (bench_bare_page, bench_first_paint_probe):
//   taskset -c 8-11 node bench/window_first_page.mjs [runs=3]
// QUORVANE_EXECUTABLE=<path> runs another build through the same steps.
// Needs Xvfb and dbus-daemon.
import { execFileSync, spawn } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
const build = join(root, 'build');
const APP = process.env.QUORVANE_EXECUTABLE ?? join(build, 'desktop', 'quorvane');
const BARE = join(build, 'bench', 'bench_bare_page');
const PROBE = join(build, 'bench', 'libbench_first_paint_probe.so');
const RUNS = Number(process.argv[2] ?? 3);
const TARGET = 1.15;
const seeded = process.env.QV_BENCH_SEEDED;
for (const path of [APP, BARE, PROBE]) if (!existsSync(path)) throw new Error(`not built: ${path}`);
if (seeded && !existsSync(seeded)) throw new Error(`no seeded folder at ${seeded}`);

const now = () => performance.timeOrigin + performance.now();
const scratch = mkdtempSync(join(tmpdir(), 'quorvane-window-'));
const children = [];

// The virtual display: the server names a free display number itself.
function startDisplay() {
  return new Promise((resolve, reject) => {
    const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    children.push(x);
    let out = '';
    x.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(`:${out.trim()}`);
    });
    x.once('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
}

// A private session bus, so neither program reaches for another's.
function startBus() {
  const [address, pid] = execFileSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'],
    { encoding: 'utf8' }).trim().split('\n');
  return { address, pid: Number(pid) };
}

function homeEnv(home) {
  mkdirSync(join(home, 'run'), { recursive: true, mode: 0o700 });
  return {
    HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_STATE_HOME: join(home, 'state'),
    XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config'), XDG_RUNTIME_DIR: join(home, 'run'),
  };
}

// The launch's processes all ended, so that the next starts alone: the
// engine's own leave shortly after the program, and what is left after two
// seconds is killed.
async function groupGone(pgid) {
  for (let i = 0; i < 100; i++) {
    try {
      process.kill(-pgid, 0);
    } catch {
      return;
    }
    await new Promise((r) => setTimeout(r, 20));
  }
  try {
    process.kill(-pgid, 'SIGKILL');
  } catch {}
}

// One launch: exec, the probe's line, then SIGTERM and the exit.
function launch(program, home, base, setup) {
  return new Promise((resolve, reject) => {
    const env = { ...base, ...homeEnv(home), LD_PRELOAD: PROBE };
    if (setup) env.QV_FIRST_PAINT_SETUP = setup;
    const exec = now();
    // A process group of its own: the engine's processes go with it.
    const child = spawn(program, [], { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
    let err = '';
    let painted = null;
    const giveUp = setTimeout(() => child.kill('SIGKILL'), 60_000);
    child.stderr.on('data', (d) => {
      err += d;
      const m = /^FIRST_PAINT (.*)$/m.exec(err);
      if (m && !painted) {
        painted = JSON.parse(m[1]);
        child.kill('SIGTERM');
      }
    });
    child.once('exit', async (code, signal) => {
      clearTimeout(giveUp);
      await groupGone(child.pid);
      if (!painted) reject(new Error(`${program} ended (${code ?? signal}) before its first paint: ${err.slice(-2000)}`));
      else resolve({ page: painted.at - exec, heard: painted.heard - exec, text: painted.text, trace: trace(painted, exec) });
    });
  });
}

// With TRACE=1, what each launch did before its first paint, in ms after exec.
function trace(painted, exec) {
  const at = (t) => (painted.origin + t - exec).toFixed(0).padStart(5);
  const lines = [`    ${(painted.loaded - exec).toFixed(0).padStart(5)}  libraries loaded`,
    `    ${(painted.loadAsked - exec).toFixed(0).padStart(5)}  the view asked to load its page`, `    ${at(0)}  navigation start`];
  for (const [step, t] of Object.entries(painted.steps ?? {})) if (t > 0) lines.push(`    ${at(t)}  ${step}`);
  for (const m of painted.marks ?? []) lines.push(`    ${at(m.at)}  mark ${m.name}`);
  for (const r of painted.resources ?? [])
    lines.push(`    ${at(r.start)} → ${r.end > 0 ? at(r.end) : '  …  '}  ${r.name.replace(/^[a-z]+:\/\/[^/]+/, '')} ${r.size ?? ''}`);
  lines.push(`    ${at(painted.at - painted.origin)}  first contentful paint`);
  return lines.join('\n');
}

// The application past its first-run flow, as the page's settings say once
// a person has gone through it.
const PAST_FIRST_RUN = "localStorage.setItem('quorvane.settings.v1', JSON.stringify({ onboardingDone: true }));";

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return { min: s[0], median: s[Math.floor(s.length / 2)], max: s[s.length - 1] };
};
const ms = (x) => `${x.toFixed(0)} ms`;
const span = ({ min, median, max }, f) => `${f(min)} / ${f(median)} / ${f(max)}`;

const uptime = () => execFileSync('uptime', { encoding: 'utf8' }).trim();
console.log(`nproc ${execFileSync('nproc', { encoding: 'utf8' }).trim()} (of ${execFileSync('nproc', ['--all'], { encoding: 'utf8' }).trim()}); cores ${execFileSync('taskset', ['-pc', String(process.pid)], { encoding: 'utf8' }).trim().split(': ')[1]}`);
console.log(`uptime at start: ${uptime()}`);

const bus = startBus();
try {
  const display = await startDisplay();
  const base = { ...process.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: bus.address };
  delete base.WAYLAND_DISPLAY;

  // The homes of the later launches, each run in once before.
  const laterHome = { bare: join(scratch, 'later-bare'), app: join(scratch, 'later-app') };
  await launch(BARE, laterHome.bare, base);
  await launch(APP, laterHome.app, base, PAST_FIRST_RUN);
  const kinds = [
    { name: 'first', home: () => ({ bare: mkdtempSync(join(scratch, 'first-bare-')), app: mkdtempSync(join(scratch, 'first-app-')) }), fresh: true },
    { name: 'later', home: () => laterHome },
  ];
  if (seeded) {
    const large = { bare: laterHome.bare, app: join(scratch, 'large-app') };
    const data = join(large.app, 'data', 'quorvane');
    mkdirSync(data, { recursive: true, mode: 0o700 });
    cpSync(seeded, data, { recursive: true });
    rmSync(join(data, 'seeded'), { force: true });
    await launch(APP, large.app, base, PAST_FIRST_RUN);
    kinds.push({ name: 'large', home: () => large });
  }

  const results = Object.fromEntries(kinds.map((k) => [k.name, []]));
  for (let r = 0; r < RUNS; r++) {
    for (const kind of kinds) {
      const homes = kind.home();
      const order = r % 2 === 0 ? ['bare', 'app'] : ['app', 'bare'];
      const got = {};
      for (const which of order) got[which] = await launch(which === 'bare' ? BARE : APP, homes[which], base);
      const ratio = got.app.page / got.bare.page;
      results[kind.name].push({ ...got, ratio });
      console.log(`run ${r + 1} ${kind.name.padEnd(5)}: first page ${ms(got.app.page)} beside a bare page ${ms(got.bare.page)}: ` +
        `${ratio.toFixed(2)}x (heard ${ms(got.app.heard)} beside ${ms(got.bare.heard)}) showing "${got.app.text.slice(0, 48)}"`);
      if (process.env.TRACE) for (const which of order) console.log(`  ${which}:\n${got[which].trace}`);
      if (kind.fresh) for (const home of Object.values(homes)) rmSync(home, { recursive: true, force: true, maxRetries: 5 });
    }
  }
  console.log(`uptime at end: ${uptime()}`);
  for (const kind of kinds) {
    const rows = results[kind.name];
    const ratio = stats(rows.map((x) => x.ratio));
    console.log(`${kind.name.padEnd(5)} min / median / max of ${rows.length}: first page ${span(stats(rows.map((x) => x.app.page)), ms)}; ` +
      `bare page ${span(stats(rows.map((x) => x.bare.page)), ms)}; ratio ${span(ratio, (x) => `${x.toFixed(2)}x`)}`);
    console.log(`target: ${kind.name} launch's first page within ${TARGET}x the bare page's: ${ratio.median.toFixed(2)}x ` +
      `${ratio.median <= TARGET ? 'met' : 'MISSED'}`);
  }
} finally {
  for (const child of children) child.kill('SIGTERM');
  try {
    process.kill(bus.pid, 'SIGTERM');
  } catch {}
  rmSync(scratch, { recursive: true, force: true });
}
