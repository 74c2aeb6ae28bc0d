// Typing into the capture card at 15 characters a second, against the real
// executable's test host: the three onboarding lines and a 2,000-character
// note. Prints, per text, the parses the card sent per pause in the typing
// and the time from the last keystroke to the reading painted in the card,
// beside the bare "parse_capture" round trip over the test host for the
// same text. Never run by the tests; build the page and the executable first.
//   node bench/ui_capture.mjs
import { launch } from '../desktop/ui/tests/e2e/browser.mjs';
import { pageUrl, startNativeHost, stopNativeHost } from '../desktop/ui/tests/e2e/native.mjs';

const CHAR_MS = 1000 / 15;
const PAUSE_MS = 120;
const ROUND_TRIPS = 20;

const LINES = [
  'remind me to call mom tomorrow 5pm',
  'todo work send the invoice fri 9am',
  'idea an app that tracks flights',
];
const words = 'the quick note about a meeting with the team next week and what to bring along '.split(' ');
let long = '';
for (let i = 0; long.length < 2000; i++) long += `${words[i % words.length]} `;
const TEXTS = [...LINES, long.slice(0, 2000)];

const host = await startNativeHost();
const browser = await launch();
const rows = [];
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
  await page.goto(pageUrl(host, 'main'));
  await page.waitForFunction(() => window.__quorvaneTest?.stores.data.data.ready, null, { timeout: 15000 });
  let parses = 0;
  page.on('request', (r) => {
    if (r.url().includes('/__invoke/parse_capture')) parses++;
  });
  for (const text of TEXTS) {
    await page.keyboard.press('Control+n');
    await page.waitForSelector('[data-testid="capture-text"]');
    await page.evaluate(() => {
      const probe = { lastKey: 0, painted: 0 };
      window.__bench = probe;
      const card = document.querySelector('[data-testid="capture-card"]');
      document.addEventListener('keydown', () => (probe.lastKey = performance.now()), true);
      new MutationObserver(() => {
        if (card.dataset.read === 'current') probe.painted = performance.now();
      }).observe(card, { attributes: true, attributeFilter: ['data-read'] });
    });
    parses = 0;
    let pauses = 1; // the end of the text
    for (const ch of text) {
      const started = Date.now();
      await page.keyboard.type(ch);
      const left = CHAR_MS - (Date.now() - started);
      if (left > 0) await new Promise((r) => setTimeout(r, left));
      if (Date.now() - started >= PAUSE_MS) pauses++;
    }
    await page.waitForFunction(() => {
      const b = window.__bench;
      return b.painted > b.lastKey;
    }, null, { timeout: 10000 });
    const latency = await page.evaluate(() => window.__bench.painted - window.__bench.lastKey);
    const sent = parses;
    const bare = await page.evaluate(async ([raw, n]) => {
      const options = {
        numericOrder: 'dmy', bakeDefaultTime: false, typeShortcuts: { reminder: 'r', todo: 'todo' },
        dayparts: { morningHour: 9, middayHour: 12, eveningHour: 18, reminderHour: 17, reminderMinute: 0 },
        overrides: { suppressType: false, suppressCategory: false, suppressDate: false, establishedKind: false, establishedCategory: false, honorQuoteShields: true },
      };
      const times = [];
      for (let i = 0; i < n; i++) {
        const t0 = performance.now();
        await window.__quorvaneTest.invoke('parse_capture', { raw, configOverrides: options });
        times.push(performance.now() - t0);
      }
      times.sort((a, b) => a - b);
      return { median: times[Math.floor(n / 2)], worst: times[n - 1] };
    }, [text, ROUND_TRIPS]);
    rows.push({ text, chars: text.length, sent, pauses, latency, bare });
    await page.keyboard.press('Escape');
    await page.evaluate(() => window.__quorvaneTest.stores.ui.closeOverlays());
  }
} finally {
  await browser.close();
  stopNativeHost(host);
}

const pad = (s, n) => String(s).padEnd(n);
console.log(`${pad('text', 38)}${pad('chars', 7)}${pad('parses/pause', 14)}${pad('key→pill ms', 13)}${pad('bare median ms', 16)}bare worst ms`);
for (const r of rows) {
  const label = r.text.length > 34 ? `${r.text.slice(0, 31)}...` : r.text;
  console.log(`${pad(label, 38)}${pad(r.chars, 7)}${pad((r.sent / r.pauses).toFixed(2), 14)}${pad(r.latency.toFixed(1), 13)}${pad(r.bare.median.toFixed(1), 16)}${r.bare.worst.toFixed(1)}`);
}
