// The timeline over a large notebook, timed in headless Chromium against the
// executable's test host, past onboarding (the page's settings say it is
// done, as the browser tests seed them):
// - first paint: from the page loaded (its load event) to the first frame
//   showing an entry card, beside a bare "entries_page" round trip;
// - a jump to row 2,000: the feed scrolled to where its spacers put the row,
//   as a drag of the scroll bar does, until the row's card is drawn in view,
//   beside one bare 50-row read (the one the feed makes there);
// - scroll frames: the work of each step while the feed scrolls back up 240 px
//   a frame, the step's own frame and the one where the page gets its scroll
//   event (each from its start to the task after its paint), median and 95th
//   percentile;
// - one tick deep in the feed until the card shows it, and the seven dot
//   counts of a week back, each beside the bare commands.
// Then the inline reader over a 10,000-character line of "*_~". Prints a
// "target: … met" or "MISSED" line for first paint (200 ms), the scroll to row
// 2,000 (300 ms) and the scroll frame (16 ms, 95th percentile).
//
// Built into nothing and never run by the tests. Run from the repository root
// after building the executable, quorvane-invoke and the page:
//   node bench/ui_timeline.mjs [entries=100000]
// Seeding 100,000 entries takes minutes: with QV_BENCH_SEEDED=<folder> the
// data folder seeded there (the same day, the same count) is copied instead.
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
const ui = join(root, 'desktop', 'ui');
const { launch } = await import(join(ui, 'tests', 'e2e', 'browser.mjs'));
const { pageUrl, startNativeHost, stopNativeHost } = await import(join(ui, 'tests', 'e2e', 'native.mjs'));
const { pageGlobalSet } = await import(join(ui, 'tests', 'e2e', 'poll.mjs'));

const TOTAL = Number(process.argv[2] ?? 100_000);
const PER_DAY = 200;
const ROW = 2000;
const INVOKE = process.env.QV_INVOKE ?? join(root, 'build', 'tools', 'quorvane-invoke', 'quorvane-invoke');

const home = mkdtempSync(join(tmpdir(), 'quorvane-bench-'));
const data = join(home, 'data', 'quorvane');
mkdirSync(data, { recursive: true, mode: 0o700 });

// The notebook: 200 entries a day back from today, made through the dispatcher.
function seed(into) {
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
  const began = performance.now();
  execFileSync(INVOKE, ['--data', into, '--script', script], { stdio: ['ignore', 'ignore', 'ignore'], maxBuffer: 1 << 30 });
  rmSync(script);
  console.log(`seeded ${TOTAL} entries in ${((performance.now() - began) / 1000).toFixed(1)} s`);
}
const kept = process.env.QV_BENCH_SEEDED;
const stamp = `${TOTAL} ${new Date().toDateString()}`;
if (kept && existsSync(join(kept, 'seeded')) && readFileSync(join(kept, 'seeded'), 'utf8') === stamp) {
  cpSync(kept, data, { recursive: true });
  rmSync(join(data, 'seeded'));
  console.log(`copied the ${TOTAL} entries seeded in ${kept}`);
} else if (kept) {
  rmSync(kept, { recursive: true, force: true });
  mkdirSync(kept, { recursive: true, mode: 0o700 });
  seed(kept);
  writeFileSync(join(kept, 'seeded'), stamp);
  cpSync(kept, data, { recursive: true });
  rmSync(join(data, 'seeded'));
} else {
  seed(data);
}
let t0 = performance.now();

const row = (label, ours, bare) => console.log(`${label.padEnd(40)} ${ours.toFixed(1).padStart(9)} ms   bare ${bare.toFixed(1).padStart(8)} ms`);
const targets = [];
const target = (what, value, bound) => targets.push(`target: ${what} under ${bound} ms: ${value.toFixed(1)} ms ${value < bound ? 'met' : 'MISSED'}`);
const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

const host = await startNativeHost(() => {}, { home });
const browser = await launch();
let failed = false;
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
  page.on('crash', () => console.log('the page crashed'));
  page.on('close', () => console.log('the page closed'));
  host.child.on('exit', (code, signal) => console.log(`the executable ended: ${code ?? signal}`));
  // The first frame with a card drawn, on the page's own clock.
  await page.addInitScript(() => {
    const seen = new MutationObserver(() => {
      if (!document.querySelector('[data-testid="entry-card"]')) return;
      seen.disconnect();
      requestAnimationFrame(() => setTimeout(() => (window.__firstCardPainted = performance.now()), 0));
    });
    seen.observe(document, { childList: true, subtree: true });
  });
  await page.goto(pageUrl(host, 'main'));
  // On the page's own timers, not waitForFunction (poll.mjs says why).
  await pageGlobalSet(page, '__firstCardPainted');
  const painted = await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    return { card: window.__firstCardPainted, loaded: nav.loadEventStart, started: nav.responseEnd };
  });
  const firstPaint = painted.card - painted.loaded;

  const bare = (name, args) => page.evaluate(async ([n, a]) => {
    const s = performance.now();
    await window.__quorvaneTest.invoke(n, a);
    return performance.now() - s;
  }, [name, args]);
  const pageRoundTrip = await bare('entries_page', { filter: { type: 'all' }, afterCursor: null, limit: 50, sortBy: 'created' });
  row('first paint after the page loaded', firstPaint, pageRoundTrip);
  console.log(`  (page loaded ${painted.loaded.toFixed(1)} ms, first card drawn ${painted.card.toFixed(1)} ms after navigation)`);
  target('first paint after the page loads', firstPaint, 200);

  // A jump to row 2,000, as a drag of the scroll bar makes it: the feed set
  // to where its spacers put the row, then a frame at a time until the row's
  // card (not its placeholder) is drawn in view.
  const waitFor = (pred) => page.waitForFunction(pred, null, { timeout: 60_000 });
  await waitFor(() => Number(document.querySelector('[data-testid="timeline-rows"]')?.dataset.total) > 2000);
  const scrolled = await page.evaluate(async (want) => {
    const feed = document.querySelector('[data-testid="timeline-feed"]');
    const rows = document.querySelector('[data-testid="timeline-rows"]');
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const began = performance.now();
    const total = Number(rows.dataset.total);
    const rowsTop = rows.getBoundingClientRect().top - feed.getBoundingClientRect().top + feed.scrollTop;
    feed.scrollTop = rowsTop + (rows.offsetHeight * (want - 1)) / total;
    for (;;) {
      await frame();
      if (performance.now() - began > 120_000) throw new Error('row ' + want + ' was never drawn');
      const slot = rows.querySelector(`[data-row="${want - 1}"]`);
      const card = slot?.querySelector('[data-testid="entry-card"]');
      if (card) {
        card.scrollIntoView({ block: 'center' });
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const drawn = rows.querySelector(`[data-row="${want - 1}"] [data-testid="entry-card"]`);
        if (!drawn) continue;
        const box = drawn.getBoundingClientRect();
        const view = feed.getBoundingClientRect();
        if (box.bottom < view.top || box.top > view.bottom) throw new Error(`row ${want} is not in view`);
        return performance.now() - began;
      }
      if (slot) continue; // its block is being read
      // The spacers' estimate missed the row: aim again from the rows drawn.
      const drawnRows = [...rows.querySelectorAll('[data-row]')].map((el) => Number(el.dataset.row));
      if (drawnRows.length === 0) continue;
      const mid = drawnRows[drawnRows.length >> 1];
      feed.scrollTop += (want - 1 - mid) * (rows.offsetHeight / total);
    }
  }, ROW);
  row(`jump to row ${ROW.toLocaleString('en')}`, scrolled, pageRoundTrip);
  target(`a scroll to row ${ROW.toLocaleString('en')}`, scrolled, 300);
  const drawnCards = await page.evaluate(() => document.querySelectorAll('[data-testid="entry-card"]').length);
  console.log(`  (${drawnCards} cards drawn; the bare reference is one 50-row read, the read the jump makes)`);

  // The frames of a scroll back up, 240 px a frame. A scroll's own frame
  // (its animation callback to the task after its paint) is followed by the
  // frame in which Chromium hands the page the scroll event, where the feed
  // draws the rows that came into reach; both are counted, from the event to
  // the task after that frame's paint.
  const frames = await page.evaluate(async () => {
    const feed = document.querySelector('[data-testid="timeline-feed"]');
    const work = [];
    for (let i = 0; i < 120 && feed.scrollTop > 0; i++) {
      const own = await new Promise((r) => requestAnimationFrame(() => {
        const start = performance.now();
        feed.scrollTop -= 240;
        setTimeout(() => r(performance.now() - start), 0);
      }));
      const handed = await new Promise((r) => {
        let start = 0;
        const seen = () => {
          start = performance.now();
          requestAnimationFrame(() => setTimeout(() => r(performance.now() - start), 0));
        };
        document.addEventListener('scroll', seen, { capture: true, once: true });
        // No event (nothing moved): the frame is the scroll's own.
        setTimeout(() => {
          if (start === 0) {
            document.removeEventListener('scroll', seen, { capture: true });
            r(0);
          }
        }, 100);
      });
      work.push(own + handed);
    }
    return work;
  });
  const frameP95 = quantile(frames, 0.95);
  console.log(`${'scroll frame, median / p95'.padEnd(40)} ${quantile(frames, 0.5).toFixed(1).padStart(9)} / ${frameP95.toFixed(1)} ms (${frames.length} frames)`);
  target('a scroll frame (95th percentile)', frameP95, 16);

  // One tick deep in the feed, until the card shows it.
  const deep = await page.evaluate(() => {
    const slots = [...document.querySelectorAll('[data-testid="timeline-rows"] [data-row]')];
    return slots.length ? Number(slots[0].dataset.row) : 0;
  });
  t0 = performance.now();
  await page.evaluate(async () => {
    const cards = [...document.querySelectorAll('[data-testid="entry-card"]')];
    const todo = cards.find((c) => c.querySelector('[data-testid="todo-check"]'));
    todo.scrollIntoView({ block: 'center' });
    todo.querySelector('[data-testid="todo-check"]').click();
    const id = todo.dataset.id;
    for (;;) {
      const card = document.querySelector(`[data-testid="entry-card"][data-id="${id}"]`);
      if (card?.classList.contains('done') && !document.querySelector('[data-testid="timeline-loading"]')) return;
      await new Promise((r) => requestAnimationFrame(r));
    }
  });
  const ticked = performance.now() - t0;
  const reloadBare = await bare('entries_page', { filter: { type: 'all' }, afterCursor: null, offset: Math.floor(deep / 50) * 50, limit: 100, sortBy: 'created' })
    + await bare('entries_count', { filter: { type: 'all' }, sortBy: 'created' });
  row(`tick at row ~${deep.toLocaleString('en')} until shown`, ticked, reloadBare);

  // The seven dot counts, over the page and bare.
  const dayArgs = await page.evaluate(() => {
    const start = new Date();
    start.setHours(0, 0, 0, 0);
    start.setDate(start.getDate() - ((start.getDay() + 6) % 7));
    return Array.from({ length: 7 }, (_, i) => {
      const a = new Date(start.getFullYear(), start.getMonth(), start.getDate() - 7 + i);
      const b = new Date(start.getFullYear(), start.getMonth(), start.getDate() - 6 + i);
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
} catch (error) {
  failed = true;
  console.log(`the bench stopped: ${error.message}`);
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
  console.log(`${'inlineToNodes, 10,000 chars of *_~'.padEnd(40)} ${((performance.now() - t0) / runs).toFixed(3).padStart(9)} ms`);
} finally {
  await vite.close();
}
for (const line of targets) console.log(line);
if (failed) process.exitCode = 1;
