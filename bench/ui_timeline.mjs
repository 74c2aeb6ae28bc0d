// The timeline over a large notebook, timed in headless Chromium against the
// executable's test host: first paint, scrolling to row 2,000 until the card
// shows it, one tick, and the seven dot counts, each beside the bare
// "entries_page" / "entries_count" round trips of the same run. Then the
// inline reader over a 10,000-character line of "*_~".
//
// Built into nothing and never run by the tests. Run from the repository root
// after building the executable, quorvane-invoke and the page:
//   node bench/ui_timeline.mjs [entries=100000]
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
const ui = join(root, 'desktop', 'ui');
const require = createRequire(join(ui, 'package.json'));
const { chromium } = require('playwright-core');
const { pageUrl, startNativeHost, stopNativeHost } = await import(join(ui, 'tests', 'e2e', 'native.mjs'));

const TOTAL = Number(process.argv[2] ?? 100_000);
const PER_DAY = 200;
const INVOKE = join(root, 'build', 'tools', 'quorvane-invoke', 'quorvane-invoke');

const home = mkdtempSync(join(tmpdir(), 'quorvane-bench-'));
const data = join(home, 'data', 'quorvane');
mkdirSync(data, { recursive: true, mode: 0o700 });

// The notebook: 200 entries a day back from today, made through the dispatcher.
const lines = [];
const today = new Date();
for (let i = 0; i < TOTAL; i++) {
  const at = new Date(today.getFullYear(), today.getMonth(), today.getDate() - Math.floor(i / PER_DAY), 23, 59 - (i % 60), i % 60);
  const iso = at.toISOString();
  const entry = {
    id: crypto.randomUUID().toUpperCase(), kind: i % 10 === 0 ? 'todo' : 'note', text: `Entry ${i} **bold** and _italic_ words`,
    categoryId: null, dueDate: null, hasTime: false, done: false, completedAt: null, alarmEnabled: false, alarmDate: null,
    isPinned: false, isLocked: false, createdAt: iso, updatedAt: iso, embedding: [], embeddingModelVersion: '', sourceRecordingId: null,
  };
  lines.push(`entry_upsert ${JSON.stringify({ entry })}`);
}
const script = join(home, 'seed.txt');
writeFileSync(script, lines.join('\n'));
let t0 = performance.now();
execFileSync(INVOKE, ['--data', data, '--script', script], { stdio: ['ignore', 'ignore', 'ignore'], maxBuffer: 1 << 30 });
console.log(`seeded ${TOTAL} entries in ${((performance.now() - t0) / 1000).toFixed(1)} s`);

const host = await startNativeHost(() => {}, { home });
const browser = await chromium.launch({ executablePath: process.env.QUORVANE_CHROMIUM ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
const row = (label, ui, bare) => console.log(`${label.padEnd(34)} ${ui.toFixed(1).padStart(9)} ms   bare ${bare.toFixed(1).padStart(8)} ms`);
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
  page.on('crash', () => console.log('the page crashed'));
  t0 = performance.now();
  await page.goto(pageUrl(host, 'main'));
  await page.waitForSelector('[data-testid="entry-card"]', { timeout: 60_000 });
  const firstPaint = performance.now() - t0;

  const bare = (name, args) => page.evaluate(async ([n, a]) => {
    const s = performance.now();
    await window.__quorvaneTest.invoke(n, a);
    return performance.now() - s;
  }, [name, args]);
  const pageRoundTrip = await bare('entries_page', { filter: { type: 'all' }, afterCursor: null, limit: 50, sortBy: 'created' });
  row('first paint', firstPaint, pageRoundTrip);

  // Scroll until row 2,000 is drawn, a page at a time.
  t0 = performance.now();
  await page.evaluate(async () => {
    const feed = document.querySelector('[data-testid="timeline-feed"]');
    const began = performance.now();
    while (document.querySelectorAll('[data-testid="entry-card"]').length < 2000) {
      feed.scrollTop = feed.scrollHeight;
      await new Promise((r) => setTimeout(r, 20));
      if (performance.now() - began > 120_000) {
        throw new Error(`the feed stopped at ${document.querySelectorAll('[data-testid="entry-card"]').length} rows`);
      }
    }
    document.querySelectorAll('[data-testid="entry-card"]')[1999].scrollIntoView();
  });
  const scrolled = performance.now() - t0;
  row('scroll to row 2,000', scrolled, pageRoundTrip * 40);

  // One tick deep in the feed, until the card shows it.
  t0 = performance.now();
  await page.evaluate(async () => {
    const cards = [...document.querySelectorAll('[data-testid="entry-card"]')];
    const todo = cards.slice(1900).find((c) => c.querySelector('[data-testid="todo-check"]'));
    todo.querySelector('[data-testid="todo-check"]').click();
    const id = todo.dataset.id;
    for (;;) {
      const card = document.querySelector(`[data-entry-card][data-id="${id}"]`);
      if (card?.classList.contains('done') && !document.querySelector('[data-testid="timeline-loading"]')) return;
      await new Promise((r) => setTimeout(r, 5));
    }
  });
  const ticked = performance.now() - t0;
  const reloadBare = await bare('entries_page', { filter: { type: 'all' }, afterCursor: null, limit: 2000, sortBy: 'created' });
  row('tick at row ~2,000 until shown', ticked, reloadBare);

  // The seven dot counts, over the page and bare.
  const dayArgs = await page.evaluate(() => {
    const start = new Date();
    start.setHours(0, 0, 0, 0);
    start.setDate(start.getDate() - ((start.getDay() + 6) % 7));
    return Array.from({ length: 7 }, (_, i) => {
      const a = new Date(start.getFullYear(), start.getMonth(), start.getDate() + i);
      const b = new Date(start.getFullYear(), start.getMonth(), start.getDate() + i + 1);
      return { filter: { type: 'day', start: a.toISOString(), end: b.toISOString() }, sortBy: 'created' };
    });
  });
  t0 = performance.now();
  await page.click('button[aria-label="Previous week"]');
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="week-dot"]').length === 7, null, { timeout: 60_000 });
  const dotsShown = performance.now() - t0;
  let dotsBare = 0;
  for (const a of dayArgs) dotsBare += await bare('entries_count', a);
  row('seven dot counts (a week back)', dotsShown, dotsBare);
} finally {
  await browser.close();
  stopNativeHost(host);
  rmSync(home, { recursive: true, force: true });
}

// The inline reader over a hostile line, through the page's own module.
const { createServer } = await import(join(ui, 'node_modules', 'vite', 'dist', 'node', 'index.js'));
const vite = await createServer({ root: ui, server: { middlewareMode: true }, appType: 'custom', logLevel: 'silent' });
try {
  const { inlineToNodes } = await vite.ssrLoadModule('/src/lib/editor/inline.ts');
  const line = '*_~'.repeat(3334).slice(0, 10_000);
  for (let i = 0; i < 5; i++) inlineToNodes(line);
  const runs = 50;
  t0 = performance.now();
  for (let i = 0; i < runs; i++) inlineToNodes(line);
  console.log(`${'inlineToNodes, 10,000 chars of *_~'.padEnd(34)} ${((performance.now() - t0) / runs).toFixed(3).padStart(9)} ms`);
} finally {
  await vite.close();
}
