// The dictation pill against the real executable: a private sound server
// plays spoken words into the microphone, the scripted speech engine
// answers, the recording desk takes the words. The headless key listener
// refuses to listen, so the stand-in shortcut is pressed through the host.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, afterEach, before, describe, test } from 'node:test';
import { launch } from './browser.mjs';
import { EXECUTABLE, pageUrl, startNativeHost, stopNativeHost } from './native.mjs';
import { POLL_TIMEOUT_MS } from './poll.mjs';

const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));
const STAND_IN = 'Alt+Shift+Space';
const tools = ['pulseaudio', 'pactl', 'paplay', 'espeak-ng'].every((t) => spawnSync('which', [t]).status === 0);
const available = existsSync(EXECUTABLE) && tools;

/** A sound server of our own whose null sink plays speech over and over; its monitor is the microphone. */
async function startSpeakingPulse() {
  const dir = mkdtempSync(join(tmpdir(), 'quorvane-pulse-'));
  const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, PULSE_SERVER: `unix:${join(dir, 'pa.sock')}` };
  const server = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--disable-shm=yes',
    `--load=module-native-protocol-unix socket=${join(dir, 'pa.sock')} auth-anonymous=1`, '--load=module-null-sink sink_name=qv'],
  { env, stdio: 'ignore' });
  for (let i = 0; i < 200 && spawnSync('pactl', ['info'], { env }).status !== 0; i++) await sleep(50);
  spawnSync('pactl', ['set-default-source', 'qv.monitor'], { env });
  const wav = join(dir, 'said.wav');
  spawnSync('espeak-ng', ['-w', wav, 'Remember to water the plants on the balcony before Friday'], { env });
  const player = spawn('sh', ['-c', `while paplay --latency-msec=20 -d qv '${wav}'; do :; done`], { env, stdio: 'ignore', detached: true });
  return {
    server: env.PULSE_SERVER,
    stop() {
      try { process.kill(-player.pid); } catch { /* already gone */ }
      server.kill();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let pulse;
let browser;
let host;
const pages = [];

let speechDir;

async function startHost(spoken) {
  speechDir = mkdtempSync(join(tmpdir(), 'quorvane-speech-'));
  const speech = join(speechDir, 'speech.txt');
  writeFileSync(speech, spoken.join('\n') + '\n');
  host = await startNativeHost(() => {}, { args: ['--test-speech', speech], env: { PULSE_SERVER: pulse.server } });
  await call('set_global_shortcuts', { bindings: [{ action: 'dictate', accelerator: 'RightOption' }] });
  return host;
}

async function desk(path, body) {
  const res = await fetch(`${host.base}${path}`, {
    method: 'POST', headers: { Authorization: `Bearer ${host.token}`, 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  assert.equal(res.status, 204, `${path} ${JSON.stringify(body)}: ${res.status}`);
}
const key = (pressed) => desk('/__desk/hotkey', { accelerator: STAND_IN, pressed });
const call = async (name, args = {}) => {
  const res = await fetch(`${host.base}/__invoke/${name}`, {
    method: 'POST', headers: { Authorization: `Bearer ${host.token}`, 'Content-Type': 'application/json', 'X-Quorvane-Window': 'main' },
    body: JSON.stringify(args),
  });
  return res.json();
};

async function openPage(label, { viewport, init } = {}) {
  const page = await browser.newPage(viewport ? { viewport } : undefined);
  pages.push(page);
  if (init) await page.addInitScript(init);
  // Events reach a window once its stream is open: the host answers its headers after taking it in.
  const stream = page.waitForResponse((r) => r.url().includes('/__events'), { timeout: POLL_TIMEOUT_MS });
  await page.goto(pageUrl(host, label));
  await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
  await stream;
  return page;
}

/** The pill with a record of every line it showed and of every window height it asked for. */
async function openPill() {
  const pill = await openPage('dictation', {
    viewport: { width: 360, height: 140 },
    init: () => {
      const seen = (window.__seen = { lines: [], at: [], window: [] });
      const fetchBefore = window.fetch.bind(window);
      window.fetch = (url, options) => {
        const m = /__invoke\/(dictation_pill_show|dictation_pill_hide)/.exec(String(url));
        if (m) seen.window.push(m[1] === 'dictation_pill_hide' ? 'hide' : JSON.parse(options.body).height);
        return fetchBefore(url, options);
      };
      document.addEventListener('DOMContentLoaded', () => {
        new MutationObserver(() => {
          const line = document.querySelector('[data-testid="dictation-line"]')?.textContent ?? null;
          if (seen.lines.at(-1) !== line && (line !== null || seen.lines.length > 0)) {
            seen.lines.push(line);
            seen.at.push(performance.now());
          }
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
    },
  });
  return pill;
}

const line = (pill) => pill.locator('[data-testid="dictation-line"]');
const seenLines = (pill) => pill.evaluate(() => window.__seen.lines);
/**
 * Waits for the start's answer (the starting face says "Listening…" too,
 * while the microphone opens) and for the speech to move the waveform: the
 * sound server hands the microphone its audio in bursts.
 */
async function listening(pill) {
  await pill.locator('[data-testid="dictation-pill"][data-face="listening"]').waitFor({ timeout: POLL_TIMEOUT_MS });
  await pill.waitForFunction(() => [...document.querySelectorAll('[data-testid="wave-bar"]')].some((b) => parseInt(b.style.height, 10) > 6),
    null, { timeout: 30000 });
}
/** Waits for the pill to say `text`, telling on a timeout every line it said instead. */
async function expectLine(pill, text, timeout = 10000) {
  try {
    await line(pill).filter({ hasText: text }).waitFor({ timeout });
  } catch {
    assert.fail(`the pill never said ${text}; it said: ${JSON.stringify(await seenLines(pill))}`);
  }
}
async function shoot(pill, name) {
  mkdirSync(OUTPUT, { recursive: true });
  await pill.screenshot({ path: join(OUTPUT, `dictation-${name}.png`) });
}
/** Says a state of the pill's own take from another window, for faces the real pipeline passes too quickly. */
const say = (page, payload) =>
  page.evaluate((p) => window.__quorvaneTest.invoke('event:emit', { event: 'dictation://state', payload: p }), payload);

describe('the dictation pill', { skip: !available && 'the executable or the sound tools are missing' }, () => {
  before(async () => {
    pulse = await startSpeakingPulse();
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    pulse?.stop();
  });
  afterEach(async () => {
    while (pages.length) await pages.pop().close().catch(() => {});
    if (host) stopNativeHost(host);
    host = null;
    if (speechDir) rmSync(speechDir, { recursive: true, force: true });
    speechDir = null;
  });

  test('holding the key listens with a moving waveform; the release transcribes, says Done for 1500 ms and hides; the history holds the take', async () => {
    await startHost(['um remember to water the plants']);
    await desk('/__desk/desk', { target: 'other', trusted: true });
    const pill = await openPill();
    await key(true);
    await listening(pill);
    await sleep(2000);
    await shoot(pill, 'listening');
    await key(false);
    await expectLine(pill, 'Done', 10000);
    await shoot(pill, 'done');
    await pill.locator('[data-testid="dictation-pill"]').waitFor({ state: 'detached', timeout: 30000 });
    // Timed in the pill, from the line drawn to the line gone; its timer
    // starts a moment before the line is drawn.
    const { lines: said, at } = await pill.evaluate(() => window.__seen);
    const done = said.indexOf('Done');
    assert.equal(said[done + 1], null, said.join(' | '));
    const shownFor = at[done + 1] - at[done];
    assert.ok(shownFor >= 1500 - 5 && shownFor < 10000, `Done showed for ${shownFor} ms`);
    const lines = await seenLines(pill);
    assert.deepEqual(lines.filter((l) => l !== null).slice(0, 1), ['Listening…']);
    assert.ok(lines.includes('Transcribing…'), lines.join(' | '));
    const history = await call('dictation_history_list', { before: null, limit: 5 });
    assert.equal(history.ok.length, 1, JSON.stringify(history));
  });

  test('a tap under the hold setting starts nothing; under the press setting a tap and a hold are one press each', async () => {
    await startHost(['one', 'two']);
    const pill = await openPill();
    const main = await openPage('main');
    const edge = (event, payload = null) =>
      main.evaluate(([e, p]) => window.__quorvaneTest.invoke('event:emit_to', { target: 'dictation', event: e, payload: p }), [event, payload]);
    await edge('dictation:press', { atMs: 1, tap: true });
    await edge('dictation:release');
    await sleep(500);
    assert.equal(await pill.locator('[data-testid="dictation-pill"]').count(), 0);

    // The pill reads the key mode from page storage at each press.
    await pill.evaluate(() => {
      const doc = JSON.parse(localStorage.getItem('quorvane.settings.v1') ?? '{}');
      localStorage.setItem('quorvane.settings.v1', JSON.stringify({ ...doc, dictationKeyMode: 'press' }));
    });
    await edge('dictation:press', { atMs: 2, tap: true });
    await edge('dictation:release');
    await listening(pill);
    await sleep(300);
    assert.equal(await line(pill).textContent(), 'Listening…', 'the release stops nothing');
    await edge('dictation:press', { atMs: 3, tap: false });
    await expectLine(pill, /Transcribing…|Copied/, 10000);
  });

  test('a copy offers typing for you, which opens Settings on its page in main; no words and a busy microphone say so', async () => {
    await startHost(['copied words', '']);
    const pill = await openPill();
    const main = await openPage('main');
    await main.evaluate(() => {
      window.__opened = [];
      const source = new EventSource('/__events?label=main');
      source.onmessage = (m) => {
        const { event, payload } = JSON.parse(m.data);
        if (event === 'voice:open-settings') window.__opened.push(payload);
      };
    });
    await key(true);
    await listening(pill);
    await sleep(1000);
    await key(false);
    await expectLine(pill, 'Copied, paste with Ctrl+V', 10000);
    const offer = pill.locator('[data-testid="dictation-offer"]');
    await offer.waitFor();
    assert.equal(await offer.textContent().then((t) => t.trim()), 'Allow Quorvane to type for you');
    await shoot(pill, 'copied-offer');
    await offer.click();
    await main.waitForFunction(() => window.__opened.includes('dictation-typing'), null, { timeout: 30000 });

    await key(true);
    await listening(pill);
    await sleep(1000);
    await key(false);
    await expectLine(pill, "Didn't catch any words.", 10000);
    await shoot(pill, 'nothing-caught');
    await pill.locator('[data-testid="dictation-pill"]').waitFor({ state: 'detached', timeout: 30000 });

    const note = await call('voice_start', {
      id: '0b7c5a52-4a55-4c5c-9b43-6a3f2d1e8f10', source: null, language: null, vocabulary: '', engine: 'device',
      consent: 'declined', consentAccount: null, model: null,
    });
    assert.ok('ok' in note, JSON.stringify(note));
    const refused = await call('dictation_start', { language: null, model: null, vocabulary: '', cleanup: null });
    assert.equal(refused.error?.kind, 'micInUse');
    await key(true);
    await expectLine(pill, refused.error.message, 5000);
    await shoot(pill, 'mic-in-use');
    await key(false);
    await call('voice_cancel');
  });

  test("words dictated into this application land at the main page's caret, never where the keyboard moved, never in a password field", async () => {
    await startHost(['hello from the pill']);
    await desk('/__desk/desk', { target: 'self' });
    const pill = await openPill();
    const main = await openPage('main');
    await main.evaluate(() => {
      for (const [id, type] of [['first', 'text'], ['second', 'text'], ['secret', 'password']]) {
        const input = document.createElement('input');
        input.id = id;
        input.type = type;
        document.body.append(input);
      }
    });
    const take = async (focus, moveTo) => {
      await main.focus(`#${focus}`);
      await key(true);
      await listening(pill);
      await sleep(1500);
      if (moveTo) await main.focus(`#${moveTo}`);
      await key(false);
    };
    const value = (id) => main.locator(`#${id}`).inputValue();

    await take('first');
    await main.waitForFunction(() => document.querySelector('#first').value === 'hello from the pill', null, { timeout: POLL_TIMEOUT_MS })
      .catch(async () => assert.fail(`the field holds ${JSON.stringify(await value('first'))}; the pill said ${JSON.stringify(await seenLines(pill))}`));
    await pill.locator('[data-testid="dictation-pill"]').waitFor({ state: 'detached', timeout: 30000 });
    assert.ok(!(await seenLines(pill)).some((l) => l && l.startsWith("Couldn't")));

    await take('first', 'second');
    await expectLine(pill, "Couldn't type it, so it's in Dictation history", 10000);
    await shoot(pill, 'own-app-missed');
    await take('secret');
    await expectLine(pill, "Couldn't type it, so it's in Dictation history", 10000);
    assert.deepEqual([await value('first'), await value('second'), await value('secret')], ['hello from the pill', '', '']);
  });

  test("the pill's faces and the window's height follow its line", async () => {
    await startHost(['words']);
    const pill = await openPill();
    const main = await openPage('main');
    await key(true);
    await listening(pill);
    // The first take of a fresh host is number 1.
    const n = 1;
    await say(main, { take: n, state: 'cleaning' });
    await expectLine(pill, 'Cleaning up…');
    await shoot(pill, 'working');
    for (const [name, delivery, said] of [
      ['refused-secure', { kind: 'refused_secure' }, "Can't type here: this is a password field. Nothing was kept."],
      ['mic-disconnected', { kind: 'failed', reason: 'mic_disconnected' }, 'Microphone disconnected — what you said is in Dictation history.'],
      ['finished', { kind: 'mystery' }, 'Finished. Check Dictation history for the words.'],
    ]) {
      await say(main, { take: n, state: 'done', delivery, text: 'words', kept: true });
      await expectLine(pill, said);
      await shoot(pill, name);
    }
    await say(main, { take: n, state: 'done', delivery: { kind: 'copied' }, text: 'words', kept: true });
    await pill.locator('[data-testid="dictation-offer"]').waitFor();
    await pill.waitForFunction(() => window.__seen.window.at(-1) > 56);
    // One window height per face, line or offer: 56 for up to two lines, taller with the offer.
    const asked = await pill.evaluate(() => window.__seen.window);
    assert.ok(asked.every((h) => typeof h === 'number' && h >= 56 && h <= 140), JSON.stringify(asked));
    assert.equal(asked[0], 56, JSON.stringify(asked));
    assert.ok(asked.some((h) => h > 56), JSON.stringify(asked));
    await key(false);
  });
});
