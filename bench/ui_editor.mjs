// The open note under load, against the real executable's test host: a
// 2,000-line note typed into at line 1,000. Prints the median and 95th
// percentile of keystroke-to-paint and of the draft write each keystroke
// makes, beside the Markdown writer and the draft record timed alone.
// Run by hand: node bench/ui_editor.mjs (after building the executable and
// the page); never part of the test command.
import { launch } from '../desktop/ui/tests/e2e/browser.mjs';
import { pageUrl, startNativeHost, stopNativeHost } from '../desktop/ui/tests/e2e/native.mjs';

const LINES = 2000;
const AT_LINE = 1000;
const KEYS = 200;

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return `median ${at(0.5).toFixed(2)} ms, p95 ${at(0.95).toFixed(2)} ms (n=${s.length})`;
};

const host = await startNativeHost();
const browser = await launch();
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.goto(pageUrl(host, 'main'));
  await page.waitForFunction(() => window.__quorvaneTest?.stores.data.data.ready, null, { timeout: 15000 });
  const id = await page.evaluate(async (lines) => {
    const now = new Date().toISOString();
    const text = Array.from({ length: lines }, (_, i) => `Line ${i + 1} of the long note, with **some** words`).join('\n');
    const entry = {
      id: crypto.randomUUID().toUpperCase(), kind: 'note', text, categoryId: null, dueDate: null, hasTime: false, done: false,
      completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false, createdAt: now, updatedAt: now,
      embedding: [], embeddingModelVersion: '', sourceRecordingId: null,
    };
    await window.__quorvaneTest.invoke('entry_upsert', { entry });
    window.__quorvaneTest.stores.ui.openNote(entry.id);
    return entry.id;
  }, LINES);
  await page.waitForSelector('[data-testid="editor-rich"] p', { timeout: 30000 });
  await page.locator('[data-testid="editor-rich"] p').nth(AT_LINE - 1).click();
  await page.keyboard.press('End');

  // Every draft write is timed where it happens; every key until the frame after it.
  await page.evaluate(() => {
    const t = (window.__bench = { writes: [], paints: [] });
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key, value) {
      const start = performance.now();
      setItem.call(this, key, value);
      if (key === 'quorvane.unsavedDrafts.v1') t.writes.push(performance.now() - start);
    };
    window.addEventListener('keydown', (e) => {
      const start = e.timeStamp;
      requestAnimationFrame(() => setTimeout(() => t.paints.push(performance.now() - start), 0));
    }, true);
  });
  for (let i = 0; i < KEYS; i++) await page.keyboard.type(String.fromCharCode(97 + (i % 26)));
  await page.waitForTimeout(500);
  const typed = await page.evaluate(() => window.__bench);

  const alone = await page.evaluate(({ id, keys }) => {
    const { markdown, stores } = window.__quorvaneTest;
    const text = document.querySelector('[data-testid="editor-rich"]').innerText;
    const doc = markdown.markdownToDoc(text);
    const md = [];
    for (let i = 0; i < keys; i++) {
      const start = performance.now();
      markdown.docToMarkdown(doc);
      md.push(performance.now() - start);
    }
    const record = [];
    for (let i = 0; i < keys; i++) {
      const start = performance.now();
      stores.drafts.recordDraft(id, `${text}${i}`, new Date().toISOString(), text);
      record.push(performance.now() - start);
    }
    stores.drafts.forgetDraft(id);
    return { md, record };
  }, { id, keys: KEYS });

  console.log(`${LINES}-line note, typed at line ${AT_LINE}, ${KEYS} keys`);
  console.log(`keystroke to paint:        ${stats(typed.paints)}`);
  console.log(`draft write per keystroke: ${stats(typed.writes)}`);
  console.log(`docToMarkdown alone:       ${stats(alone.md)}`);
  console.log(`recordDraft alone:         ${stats(alone.record)}`);
} finally {
  await browser.close();
  stopNativeHost(host);
}
