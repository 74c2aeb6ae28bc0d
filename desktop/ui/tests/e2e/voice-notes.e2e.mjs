// Voice notes against the real executable's test host: its speech engine
// answers scripted lines (--test-speech) and its microphone is the monitor
// of a null sink on a private PulseAudio server, fed with espeak-ng speech.
// Screenshots go to test-results/.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { pulseAvailable, SINK, startPulse } from './pulse.mjs';
import { eventually, POLL_TIMEOUT_MS } from './poll.mjs';

const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));
mkdirSync(OUTPUT, { recursive: true });
const skip = (!existsSync(EXECUTABLE) && 'the executable is not built') || (!pulseAvailable && 'PulseAudio or espeak-ng is missing');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

/** A test host whose speech engine answers `lines` in turn, recording from `pulse`. */
function hostWith(pulse, lines) {
  const home = mkdtempSync(join(tmpdir(), 'quorvane-e2e-'));
  const script = join(home, 'speech.txt');
  writeFileSync(script, lines.join('\n') + '\n');
  return startNativeHost(() => {}, { home, args: ['--test-speech', script], env: { PULSE_SERVER: pulse.server } });
}

async function openMain(host) {
  const page = await browser.newPage({ viewport: { width: 1000, height: 720 } });
  await page.goto(pageUrl(host, 'main'));
  await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  await page.waitForFunction(() => window.__quorvaneTest.stores.data.data.ready, null, { timeout: POLL_TIMEOUT_MS });
  return page;
}

const call = (page, name, args) => page.evaluate(([n, a]) => window.__quorvaneTest.invoke(n, a), [name, args]);
const entries = async (page) =>
  (await call(page, 'entries_page', { filter: { type: 'all' }, afterCursor: null, limit: 50, sortBy: 'created' })).ok;
const fieldOf = (page) => page.inputValue('[data-testid="capture-text"]');
const modeOf = (page) => page.getAttribute('[data-testid="capture-card"]', 'data-mode');

const until = (check, what, ms = POLL_TIMEOUT_MS) => eventually(check, { what, timeout: ms });

/** Holds every "voice_transcribe" until the answer's release is called. */
async function holdTranscribe(page) {
  let open;
  const gate = new Promise((r) => (open = r));
  await page.route('**/__invoke/voice_transcribe*', async (route) => {
    await gate;
    await route.continue();
  });
  return open;
}

/** Waits until the capture's own frames count `at` on the timer. */
const heard = (page, at) =>
  page.waitForFunction((t) => document.querySelector('[data-testid="voice-timer"]')?.textContent >= t, at, { timeout: POLL_TIMEOUT_MS });

/** Opens the card, starts a take with speech playing, and waits for a second of it. */
async function recordASecond(page, pulse, { open = true } = {}) {
  pulse.speak();
  if (open) await page.click('[data-testid="new-note"]');
  await page.click('[data-testid="voice-start"]');
  await heard(page, '0:01');
}

/** Stops the take with the button and waits for what the card shows next. */
async function stopUntil(page, selector) {
  await page.click('[data-testid="voice-stop"]');
  await page.waitForSelector(selector, { timeout: POLL_TIMEOUT_MS });
}

/** A moment later nothing saved itself. */
async function savesNothing(page) {
  await sleep(800);
  assert.equal(await page.$('[data-testid="voice-added"]'), null);
  assert.deepEqual(await entries(page), []);
}

const barHeights = (page) =>
  page.$$eval('[data-testid="wave-bar"]', (bars) => bars.map((b) => parseFloat(b.style.height)));

describe('voice takes in the main window\'s capture card', { skip }, () => {
  let pulse;
  before(async () => (pulse = await startPulse('remind me to stretch tomorrow at nine')));
  after(() => pulse?.stop());
  let host;
  after(() => host && stopNativeHost(host));
  const fresh = async (lines) => {
    if (host) stopNativeHost(host);
    pulse.quiet();
    host = await hostWith(pulse, lines);
    return openMain(host);
  };

  test('a take records with its timer and waveform, transcribes, is read as a reminder and saves itself with an Undo', async () => {
    const page = await fresh(['remind me to stretch tomorrow at 9']);
    const hold = await holdTranscribe(page);
    await recordASecond(page, pulse);
    assert.equal((await page.textContent('[data-testid="capture-hint"]')).trim(), '■ stop · esc cancel');
    assert.equal(await page.textContent('[data-testid="voice-device"]'), 'Monitor of Null Output');
    const seen = await barHeights(page);
    assert.equal(seen.length, 28);
    assert.ok(seen.every((h) => Number.isInteger(h) && h >= 4 && h <= 24), JSON.stringify(seen));
    await until(async () => (await barHeights(page)).some((h) => h > 4), 'a bar above the floor');
    const before = JSON.stringify(await barHeights(page));
    await until(async () => JSON.stringify(await barHeights(page)) !== before, 'the waveform moving');
    await page.screenshot({ path: join(OUTPUT, 'voice-recording.png') });

    await page.click('[data-testid="voice-stop"]');
    await page.waitForSelector('[data-testid="voice-transcribing"]');
    assert.equal(await page.textContent('[data-testid="voice-transcribing"]'), 'Transcribing…');
    assert.equal((await page.textContent('[data-testid="capture-hint"]')).trim(), 'esc cancel');
    await page.screenshot({ path: join(OUTPUT, 'voice-transcribing.png') });
    hold();

    await page.waitForSelector('[data-testid="voice-added"]', { timeout: POLL_TIMEOUT_MS });
    const addedAt = Date.now();
    assert.equal(await fieldOf(page), 'remind me to stretch tomorrow at 9');
    assert.ok(await page.$('[data-testid="capture-pill"][data-role="type"]'));
    assert.equal(await page.textContent('[data-testid="capture-pill"][data-role="type"] span'), 'Reminder');
    assert.equal(await page.textContent('[data-testid="voice-undo"]'), 'Undo');
    await page.screenshot({ path: join(OUTPUT, 'voice-added.png') });

    await page.waitForSelector('[data-testid="capture-card"]', { state: 'detached', timeout: 30000 });
    assert.ok(Date.now() - addedAt >= 3500, 'the card waited out the Undo');
    const [saved] = await entries(page);
    assert.equal(saved.kind, 'reminder');
    assert.equal(saved.sourceRecordingId, saved.id);
    await page.waitForSelector(`[data-entry-id="${saved.id}"] .glyph, [data-testid="entry-card"] .glyph`, { timeout: 30000 });
    pulse.quiet();
    await page.close();
  });

  test('a transcript of any text enters the field as text and is read as dictated words', async () => {
    const line = '<b>say "hi"</b> & {x}';
    const page = await fresh([line]);
    const reads = [];
    page.on('request', (r) => {
      if (r.url().includes('/__invoke/parse_capture')) reads.push(JSON.parse(r.postData()));
    });
    await recordASecond(page, pulse);
    await stopUntil(page, '[data-testid="voice-added"]');
    assert.equal(await fieldOf(page), line);
    assert.equal(await page.locator('[data-testid="capture-card"] b').count(), 0);
    // Heard quotation marks shield nothing.
    assert.ok(reads.some((r) => r.raw === line && JSON.stringify(r.configOverrides).includes('"honorQuoteShields":false')), JSON.stringify(reads));
    const [saved] = await entries(page);
    assert.equal(saved.text, line);
    await page.close();
  });

  test('a typed word, then a take: the word, one space and the transcript, shown for a fix and not saved', async () => {
    const page = await fresh(['eggs and bread']);
    await page.click('[data-testid="new-note"]');
    await page.keyboard.type('groceries');
    await recordASecond(page, pulse, { open: false });
    await stopUntil(page, '[data-testid="voice-preview-caption"]');
    assert.equal(await page.textContent('[data-testid="voice-preview-caption"]'), "Here's what I heard — fix anything before it saves.");
    assert.equal(await fieldOf(page), 'groceries eggs and bread');
    await page.screenshot({ path: join(OUTPUT, 'voice-preview.png') });
    await savesNothing(page);
    await page.close();
  });

  test('a reminder heard without a time waits with the time prompt', async () => {
    const page = await fresh(['remind me to water the plants']);
    await recordASecond(page, pulse);
    await stopUntil(page, '[data-testid="time-prompt"]');
    await savesNothing(page);
    await page.close();
  });

  test('Undo within the four seconds deletes the note and keeps the transcript in the field', async () => {
    const page = await fresh(['plant the tulips']);
    await recordASecond(page, pulse);
    await stopUntil(page, '[data-testid="voice-added"]');
    const [saved] = await entries(page);
    await page.click('[data-testid="voice-undo"]');
    await page.waitForSelector('[data-testid="voice-added"]', { state: 'detached' });
    assert.deepEqual(await call(page, 'entry_show', { id: saved.id }), { ok: null });
    assert.equal(await fieldOf(page), 'plant the tulips');
    await sleep(4500);
    assert.equal(await page.locator('[data-testid="capture-card"]').count(), 1);
    await page.close();
  });

  test('closing the card while "Added" shows counts the capture once', async () => {
    const page = await fresh(['plant the tulips']);
    const counted = [];
    page.on('request', (r) => {
      if (r.url().includes('/__invoke/telemetry_record') && JSON.parse(r.postData()).metric === 'capture_kind') counted.push(r);
    });
    await recordASecond(page, pulse);
    await stopUntil(page, '[data-testid="voice-added"]');
    assert.equal(counted.length, 0);
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-testid="capture-card"]', { state: 'detached' });
    await sleep(4500);
    await until(() => counted.length > 0, 'the capture counted');
    assert.equal(counted.length, 1);
    assert.equal((await entries(page)).length, 1);
    await page.close();
  });

  test('Esc during "Transcribing…" drops the transcript and saves nothing', async () => {
    const page = await fresh(['do not keep this']);
    const hold = await holdTranscribe(page);
    await recordASecond(page, pulse);
    await page.click('[data-testid="voice-stop"]');
    await page.waitForSelector('[data-testid="voice-transcribing"]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-testid="capture-card"]', { state: 'detached' });
    hold();
    await sleep(1000);
    assert.deepEqual(await entries(page), []);
    await page.close();
  });

  test('a blank transcript says so, with its link to the speech settings', async () => {
    const page = await fresh(['']);
    await recordASecond(page, pulse);
    await stopUntil(page, '[data-testid="voice-error"]');
    assert.equal(await page.textContent('[data-testid="voice-error-line"]'), "Didn't catch any audio — try again.");
    assert.equal(await modeOf(page), 'compose');
    assert.deepEqual(await page.$$eval('[data-testid="voice-link"]', (ls) => ls.map((l) => l.textContent.trim())), ['Open Settings']);
    await page.screenshot({ path: join(OUTPUT, 'voice-failure.png') });
    await page.click('[data-testid="voice-link"]');
    await page.waitForSelector('[data-testid="capture-card"]', { state: 'detached' });
    assert.equal(await page.textContent('[data-testid="settings-title"]'), 'Voice & AI');
    await page.close();
  });

  test('without a PulseAudio source the start fails in the card, which stays in compose with the typed words', async () => {
    const page = await fresh(['never heard']);
    const modules = pulse.pactl('list', 'short', 'modules').stdout;
    const sink = modules.split('\n').find((l) => l.includes('module-null-sink'))?.split('\t')[0];
    assert.ok(sink, modules);
    pulse.pactl('unload-module', sink);
    try {
      await page.click('[data-testid="new-note"]');
      await page.keyboard.type('hello there');
      await page.click('[data-testid="voice-start"]');
      await page.waitForSelector('[data-testid="voice-error"]', { timeout: POLL_TIMEOUT_MS });
      assert.equal(await modeOf(page), 'compose');
      assert.equal(await fieldOf(page), 'hello there');
      assert.ok((await page.textContent('[data-testid="voice-error-line"]')).length > 0);
    } finally {
      pulse.pactl('load-module', 'module-null-sink', `sink_name=${SINK}`);
      pulse.pactl('set-default-source', `${SINK}.monitor`);
    }
    await page.close();
  });

  test('a take closed while recording becomes a note on the next drain, once, dated at the recording\'s start', async () => {
    const page = await fresh(['call the plumber']);
    const before = Date.now();
    await recordASecond(page, pulse);
    const flipped = Date.now();
    await page.keyboard.press('Control+n');
    await until(async () => (await modeOf(page)) === 'compose', 'the card back in compose');
    // The close asks for a drain itself; two more must not write the note twice.
    await call(page, 'event:emit', { event: 'voice:drain', payload: null });
    await call(page, 'event:emit', { event: 'voice:drain', payload: null });
    await until(async () => (await entries(page)).length > 0, 'the drained note');
    await sleep(800);
    const notes = await entries(page);
    assert.equal(notes.length, 1);
    assert.equal(notes[0].sourceRecordingId, notes[0].id);
    assert.match(notes[0].text, /plumber/);
    const created = Date.parse(notes[0].createdAt);
    assert.ok(created >= before - 1000 && created < flipped, `${notes[0].createdAt} between ${before} and ${flipped}`);
    await page.close();
  });

  test('killing the PulseAudio server mid-take says the recording is kept, and the drain makes it a note', async () => {
    const page = await fresh(['what I said so far']);
    await recordASecond(page, pulse);
    pulse.kill();
    await page.waitForSelector('[data-testid="voice-error"]', { timeout: POLL_TIMEOUT_MS });
    assert.equal(await page.textContent('[data-testid="voice-error-line"]'), 'The microphone stopped. What you said so far is saved.');
    assert.equal(await modeOf(page), 'compose');
    await until(async () => (await entries(page)).some((e) => e.sourceRecordingId === e.id), 'the kept take as a note');
    await page.close();
  });
});

describe('the start-voice key over the quick-capture window', { skip }, () => {
  let pulse;
  let host;
  before(async () => {
    pulse = await startPulse('pick up the parcel');
    host = await hostWith(pulse, ['pick up the parcel']);
  });
  after(() => {
    if (host) stopNativeHost(host);
    pulse?.stop();
  });

  const key = (pressed) => fetch(`${host.base}/__desk/hotkey`, {
    method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${host.token}` },
    body: JSON.stringify({ accelerator: 'Alt+Shift+V', pressed }),
  });

  // The main window binds its own shortcuts as it starts: bind the key after it.
  const bindKey = async (main) =>
    assert.deepEqual(await call(main, 'set_global_shortcuts', { bindings: [{ action: 'startVoice', accelerator: 'Alt+Shift+V' }] }), { ok: [] });

  /** The main window and the hidden panel, the key pressed once with speech playing. */
  async function pressOverHiddenPanel(mode) {
    const main = await openMain(host);
    await bindKey(main);
    const page = await openPanel();
    await setKeyMode(page, mode);
    pulse.speak();
    assert.equal((await key(true)).status, 204);
    return { main, page };
  }

  async function openPanel() {
    const page = await browser.newPage({ viewport: { width: 600, height: 420 } });
    const streamOpen = page.waitForResponse((r) => r.url().includes('/__events?') && r.url().includes('label=quickcapture'));
    await page.goto(pageUrl(host, 'quickcapture'));
    await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
    await streamOpen;
    return page;
  }

  const setKeyMode = (page, mode) => page.evaluate((m) => {
    const doc = JSON.parse(localStorage.getItem('quorvane.settings.v1') ?? '{}');
    localStorage.setItem('quorvane.settings.v1', JSON.stringify({ ...doc, voiceKeyMode: m }));
  }, mode);

  test('held: the press summons the hidden card recording and the release stops the take', async () => {
    const { main, page } = await pressOverHiddenPanel('hold');
    await heard(page, '0:02');
    assert.equal((await key(false)).status, 204);
    await page.waitForSelector('[data-testid="voice-added"]', { timeout: POLL_TIMEOUT_MS });
    assert.equal(await fieldOf(page), 'pick up the parcel');
    await until(async () => (await entries(main)).length === 1, 'the saved note');
    await page.waitForSelector('[data-testid="capture-card"]', { state: 'detached', timeout: 30000 });
    pulse.quiet();
    await page.close();
    await main.close();
  });

  test('a release after the take ended some other way stops nothing', async () => {
    const { main, page } = await pressOverHiddenPanel('hold');
    await heard(page, '0:01');
    // The stop button ends the take while the key is still down; Undo leaves the words in the card.
    await page.click('[data-testid="voice-stop"]');
    await page.click('[data-testid="voice-undo"]', { timeout: POLL_TIMEOUT_MS });
    await page.click('[data-testid="voice-start"]');
    await heard(page, '0:01');
    await key(false);
    await sleep(700);
    assert.equal(await modeOf(page), 'recording');
    // The first Escape ends the take and keeps the words; the second throws the card away.
    await page.keyboard.press('Escape');
    await until(async () => (await modeOf(page)) === 'compose', 'the take cancelled');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-testid="capture-card"]', { state: 'detached' });
    pulse.quiet();
    await page.close();
    await main.close();
  });

  test('under the press setting the release does nothing and a second press stops', async () => {
    const { main, page } = await pressOverHiddenPanel('press');
    await heard(page, '0:01');
    await key(false);
    await sleep(700);
    assert.equal(await modeOf(page), 'recording');
    await key(true);
    await page.waitForSelector('[data-testid="voice-added"]', { timeout: POLL_TIMEOUT_MS });
    await key(false);
    await page.waitForSelector('[data-testid="capture-card"]', { state: 'detached', timeout: 30000 });
    pulse.quiet();
    await page.close();
    await main.close();
  });
});
