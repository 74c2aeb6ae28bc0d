// Settings ▸ Sync against the real executable's test host and the loopback
// service fake: a host signed out on a fresh folder, then two hosts signed
// in as one person through the page's own Apple paste path (two devices of
// one account), turning sync on, saving and pasting the recovery code back,
// the second device joining with that code, replacing the code behind the
// scripted owner check, turning backup on again over a notebook that lost the
// record of its account, damaged notebooks, and "Sync now" with the service
// gone. Every code the run saw is looked for afterwards in page storage,
// the console and every host's folders (their diagnostic logs and crash
// notes among them).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { CHROMIUM, launch } from './browser.mjs';
import { startFakeHost } from './fake-host.mjs';
import {
  endNativeHost, EXECUTABLE, keyringAvailable, pageUrl, signInWithApplePaste, startSignedInCapableHost, stopNativeHost,
} from './native.mjs';
import { eventually } from './poll.mjs';
import { SERVICE_FAKE, startServiceFake } from './service-fake.mjs';

const WAIT = { timeout: 60000 };
const skipFakeHost = !existsSync(CHROMIUM) && 'no chromium';
const skip = (!existsSync(EXECUTABLE) && 'the executable is not built') ||
  (!existsSync(SERVICE_FAKE) && 'the service fake is not built') ||
  (!keyringAvailable() && 'no dbus-daemon or gnome-keyring-daemon') ||
  (!existsSync('/usr/bin/sqlite3') && 'no sqlite3 to damage a notebook with');

let browser;
let fake;
before(async () => {
  if (!skip || !skipFakeHost) browser = await launch();
});
after(async () => browser?.close());
const hosts = [];
const pages = [];
const consoleLines = [];
const codesSeen = new Set();

async function openMain(host) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  page.on('console', (m) => consoleLines.push(m.text()));
  page.on('pageerror', (e) => consoleLines.push(String(e)));
  await page.goto(pageUrl(host, 'main'));
  await page.waitForSelector('html[data-started="true"]', WAIT);
  pages.push(page);
  return page;
}

const openSettingsPage = (page, id) => page.evaluate((p) => window.__quorvaneTest.stores.ui.openSettings(p), id);

async function openSync(page) {
  await page.evaluate(() => window.__quorvaneTest.stores.ui.showView('settings'));
  await openSettingsPage(page, 'sync');
  await page.waitForSelector('[data-testid="sync-page"]', WAIT);
}

const text = (page, testid) => page.locator(`[data-testid="${testid}"]`).first().innerText();

const signIn = (page) => signInWithApplePaste(page, fake.base, WAIT);

function filesUnder(folder) {
  const out = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    const st = statSync(path, { throwIfNoEntry: false });
    if (!st) continue;
    if (st.isDirectory()) out.push(...filesUnder(path));
    else if (st.isFile()) out.push(path);
  }
  return out;
}

const notebookOf = (host) => join(host.home, 'data', 'quorvane', 'quorvane.db');

function sqlite(file, sql) {
  const run = spawnSync('/usr/bin/sqlite3', [file, sql], { encoding: 'utf8', timeout: 60000 });
  assert.equal(run.status, 0, run.stderr);
}

/** Runs SQL on a stopped host's notebook, as damage from outside the program would. */
const damage = (host, sql) => sqlite(notebookOf(host), sql);

/** A command the page's own bridge answers; throws its failure. */
const call = (page, name, args) => page.evaluate(async ([n, a]) => {
  const answer = await window.__quorvaneTest.invoke(n, a);
  if (answer.error) throw new Error(`${n}: ${answer.error.message}`);
  return answer.ok;
}, [name, args]);

/** Stops a host and starts it again on the same folders and keyring, after `between` ran. */
async function restart(index, between) {
  const old = hosts[index];
  await endNativeHost(old);
  between(old);
  hosts[index] = { ...(await startSignedInCapableHost(fake.base, () => {}, { home: old.home, keyring: old.keyring })), keyring: old.keyring };
  return hosts[index];
}

async function keepConfirms(page) {
  await page.click('[data-testid="damaged-keep"]', WAIT);
  const seen = [];
  for (;;) {
    const confirm = page.locator('[data-testid="damaged-keep-confirm"]');
    await confirm.waitFor(WAIT);
    seen.push(await confirm.innerText());
    if ((await page.innerText('[data-testid="damaged-keep-next"]')) !== 'Continue') break;
    await page.click('[data-testid="damaged-keep-next"]');
    await page.waitForFunction((n) => document.querySelector('[data-testid="damaged-keep-confirm"]')?.dataset.step === String(n), seen.length + 1, WAIT);
  }
  return seen;
}

/** Whether a text carries the code in any of the spellings it was shown or typed in. */
function carries(text, code) {
  const hay = text.toLowerCase();
  const lower = code.toLowerCase();
  return [lower, lower.replace(/-/g, ''), lower.replace(/-/g, ' ')].some((form) => hay.includes(form));
}

describe('Settings ▸ Sync on the native test host', { skip }, () => {
  before(async () => {
    fake = await startServiceFake();
    hosts.push(await startSignedInCapableHost(fake.base), await startSignedInCapableHost(fake.base));
  });
  after(async () => {
    for (const host of hosts) {
      stopNativeHost(host);
      host.keyring.stop();
    }
    fake?.child.kill('SIGTERM');
  });

  test('signed out on a fresh folder: nothing has been sent, sign in first, the switch is off limits', async () => {
    const page = await openMain(hosts[0]);
    await openSync(page);
    await eventually(() => text(page, 'sync-status-line'), { ...WAIT, until: (l) => l === 'Off. Nothing has been sent.', what: 'the status line' });
    assert.ok(await page.isVisible('[data-testid="sync-sign-in"]'));
    assert.equal(await page.getAttribute('[data-testid="sync-switch-panel"] [role="switch"][aria-label="Quorvane sync"]', 'disabled'), '');
  });

  test('two devices of one account: the first turns sync on and saves its code, the second joins with it', async () => {
    const [first] = pages;
    await first.evaluate(async () => {
      const at = new Date().toISOString();
      const entry = {
        id: crypto.randomUUID().toUpperCase(), kind: 'note', text: 'written on the first computer', categoryId: null, dueDate: null,
        hasTime: false, done: false, completedAt: null, alarmEnabled: false, alarmDate: null, isPinned: false, isLocked: false,
        createdAt: at, updatedAt: at, embedding: [], embeddingModelVersion: '', sourceRecordingId: null,
      };
      const answer = await window.__quorvaneTest.invoke('entry_upsert', { entry });
      if (answer.error) throw new Error(answer.error.message);
    });
    await signIn(first);
    await openSync(first);
    await first.click('[data-testid="sync-switch-panel"] [role="switch"][aria-label="Quorvane sync"]', WAIT);
    await first.click('[data-testid="explainer-continue"]', WAIT);
    // Before anything is sent the consent step shows whether settings go too.
    await first.waitForSelector('[data-testid="include-settings-consent"] [role="switch"][aria-checked="true"]', WAIT);
    await first.click('[data-testid="consent-agree"]', WAIT);
    await first.waitForSelector('[data-testid="recovery-code"]', WAIT);
    assert.ok((await text(first, 'recovery-code-steps')).includes('Save your recovery code'));
    const code = (await text(first, 'recovery-code')).trim();
    assert.match(code, /^QV1-/);
    codesSeen.add(code);
    await first.click('[data-testid="code-copy"]');
    await eventually(() => text(first, 'code-copy'), { ...WAIT, until: (l) => l === 'Copied', what: 'the copy button' });
    const codeNotSaved = (page) => page.evaluate(() => window.__quorvaneTest.invoke('sync_status')).then((a) => a.ok?.codeNotSaved);
    assert.equal(await codeNotSaved(first), true);
    await first.click('[data-testid="code-saved-it"]');
    // Typed as a person might: lower case, spaces for the dashes.
    await first.fill('[data-testid="code-paste"]', code.toLowerCase().replace(/-/g, ' '));
    await first.click('[data-testid="code-check"]');
    await first.waitForSelector('[data-testid="recovery-code-steps"]', { ...WAIT, state: 'detached' });
    await eventually(() => codeNotSaved(first), { ...WAIT, until: (v) => v === false, what: 'the code marked saved' });
    assert.equal(await first.isVisible('[data-testid="code-not-saved"]'), false);
    await eventually(() => text(first, 'sync-status-line'), {
      ...WAIT, until: (l) => l.startsWith('Backs up to a•••@example.com (Apple).'), what: 'the status line',
    });
    // A member that agreed can keep its settings to itself, and change its mind.
    const include = (checked) => `[data-testid="include-settings-switch"] [role="switch"][aria-checked="${checked}"]:not([disabled])`;
    await first.waitForSelector(include(true), WAIT);
    for (const [from, to] of [[true, false], [false, true]]) {
      await first.click(include(from));
      await first.waitForSelector(include(to), WAIT);
      assert.equal((await call(first, 'settings_sync_status')).include, to);
    }

    const second = await openMain(hosts[1]);
    await signIn(second);
    await openSync(second);
    await second.waitForSelector('[data-testid="join-row"]', WAIT);
    assert.ok((await text(second, 'join-row')).includes("This device isn't part of your sync account yet"));
    await second.click('[data-testid="join-code"]');
    await second.fill('[data-testid="code-entry-field"]', code);
    await second.click('[data-testid="code-entry-continue"]');
    // This computer never agreed to what sync sends: the code waits for that first.
    await second.click('[data-testid="consent-agree"]', WAIT);
    await eventually(() => second.evaluate(() => window.__quorvaneTest.invoke('sync_status')), {
      ...WAIT, until: (a) => a.ok?.enrolled === true && a.ok?.installed === true, what: 'the second device a member',
    });
    await second.evaluate(() => window.__quorvaneTest.stores.ui.showView('timeline'));
    await eventually(async () => {
      await second.evaluate(() => window.__quorvaneTest.invoke('sync_nudge'));
      return second.locator('text=written on the first computer').count();
    }, { ...WAIT, what: "the first computer's note on the second" });
  });

  test('replacing the code asks for the owner: a failed check says so, a confirmed one shows a new code', async () => {
    const [first] = pages;
    await openSync(first);
    const desk = (answer) => first.evaluate((a) => fetch('/__desk/owner-check', { method: 'POST', body: JSON.stringify({ answer: a }) }), answer);
    await desk('failed');
    await first.click('[data-testid="code-replace"]', WAIT);
    await first.click('[data-testid="code-replace-confirm"]');
    await eventually(() => text(first, 'code-replace-line'), { ...WAIT, until: (l) => l === "Quorvane couldn't confirm it was you.", what: 'the lock line' });
    // A failed check offers a second try in place of the button that asked.
    assert.equal(await first.locator('[data-testid="code-replace"]').count(), 0);
    await desk('confirmed');
    await first.click('[data-testid="code-lock-retry"]');
    await first.waitForSelector('[data-testid="recovery-code"]', WAIT);
    const fresh = (await text(first, 'recovery-code')).trim();
    assert.match(fresh, /^QV1-/);
    assert.ok(!codesSeen.has(fresh));
    codesSeen.add(fresh);
    await first.click('[data-testid="code-saved-it"]');
    await first.fill('[data-testid="code-paste"]', fresh);
    await first.click('[data-testid="code-check"]');
    await first.waitForSelector('[data-testid="recovery-code-steps"]', { ...WAIT, state: 'detached' });
  });

  test('turning backup on again: "ask" shows the new warning and changes nothing, "startNow" runs without one', async () => {
    // The second computer's notebook keeps its sync history but loses the
    // record of the account it backed up to, so nobody can prove whose notes
    // these are.
    const host = await restart(1, (old) => sqlite(notebookOf(old), 'DELETE FROM backup_account;'));
    const page = await openMain(host);
    await openSync(page);
    await page.waitForSelector('[data-testid="start-over-run"]', WAIT);
    const backupState = async () => (await call(page, 'sync_status')).backup?.state;
    assert.equal(await backupState(), 'unproven');
    const [one, two] = await call(page, 'categories_list');
    const rename = (c) => call(page, 'category_upsert', { category: { ...c, name: `${c.name} here` } });

    await rename(one);
    await page.click('[data-testid="start-over-run"]');
    await eventually(() => text(page, 'start-over-warning-line'), {
      ...WAIT, until: (l) => l === '1 category here has changes that never reached the backup. Turning backup on again drops them.', what: 'the warning',
    });
    // More is waiting by the time the person agrees than the warning said.
    await rename(two);
    await page.click('[data-testid="start-over-confirm"]');
    await eventually(() => text(page, 'start-over-warning-line'), {
      ...WAIT, until: (l) => l === '2 categories here have changes that never reached the backup. Turning backup on again drops them.', what: 'the new warning',
    });
    assert.equal(await backupState(), 'unproven');
    assert.equal(await page.getAttribute('[data-testid="sync-page"]', 'data-gate'), 'needsStartOver');
    await page.locator('[data-testid="start-over-warning"] button', { hasText: 'Cancel' }).click();

    // With the edited categories gone nothing waits, so the start over asks nothing.
    for (const c of [one, two]) await call(page, 'category_delete', { id: c.id });
    await page.evaluate(() => {
      window.__warned = false;
      new MutationObserver(() => {
        if (document.querySelector('[data-testid="start-over-warning"]')) window.__warned = true;
      }).observe(document.body, { childList: true, subtree: true });
    });
    await page.click('[data-testid="start-over-run"]');
    await page.waitForSelector('[data-testid="sync-page"]:not([data-gate="needsStartOver"])', WAIT);
    assert.equal(await page.evaluate(() => window.__warned), false, 'no warning was shown');
    assert.notEqual(await backupState(), 'unproven');
    // Starting over took back the agreement, so the ordinary turn-on goes through the consent step.
    await page.waitForSelector('[data-testid="sync-explainer"]', WAIT);
    await page.click('[data-testid="explainer-continue"]');
    await page.click('[data-testid="consent-agree"]', WAIT);
    await eventually(() => call(page, 'sync_status'), {
      ...WAIT, until: (st) => st.enrolled && st.installed && st.backup?.state === 'thisAccount', what: 'this computer backing up again',
    });
    await eventually(() => text(page, 'sync-status-line'), {
      ...WAIT, until: (l) => l.startsWith('Backs up to a•••@example.com (Apple).'), what: 'the status line',
    });
  });

  test('damaged notebooks: this account\'s asks one confirm, an unreadable account\'s two that name no account', async () => {
    // The second device's synced notebook keeps two of its five sync tables.
    const second = await restart(1, (host) => damage(host, 'DROP TABLE sync_outbox; DROP TABLE sync_conflict; DROP TABLE sync_keyset;'));
    const mine = await openMain(second);
    await openSync(mine);
    await mine.waitForSelector('[data-testid="sync-damaged"]', WAIT);
    const one = await keepConfirms(mine);
    assert.equal(one.length, 1);
    assert.match(one[0], /Your notes stay on this device and back up to this account again\./);

    // A fresh notebook with two sync tables of a layout nobody can read, and no account on record.
    hosts.push(await startSignedInCapableHost(fake.base));
    await restart(2, (host) => damage(host, 'CREATE TABLE sync_state (x); CREATE TABLE sync_outbox (x);'));
    const unreadable = await openMain(hosts[2]);
    await signIn(unreadable);
    await openSync(unreadable);
    await unreadable.waitForSelector('[data-testid="sync-damaged"]', WAIT);
    const two = await keepConfirms(unreadable);
    assert.equal(two.length, 2);
    assert.match(two[0], /an account this device can no longer read/);
    assert.match(two[1], /the account it used before/);
    assert.ok(!two.join(' ').includes('@'), 'no account is named');
  });

  test('"Sync now" with the service gone says it cannot reach Quorvane', async () => {
    const [first] = pages;
    fake.child.kill('SIGTERM');
    await new Promise((r) => (fake.child.exitCode !== null ? r() : fake.child.once('exit', r)));
    await first.click('[data-testid="sync-now"]', WAIT);
    await eventually(() => first.isVisible('[data-testid="sync-cant-reach"]'), { ...WAIT, what: 'the cannot-reach line' });
    assert.equal(await text(first, 'sync-cant-reach'), "Can't reach Quorvane.");
  });

  test('no code the run used is in page storage, the console, or either host\'s logs and crash notes', async () => {
    assert.ok(codesSeen.size >= 2);
    const stored = [];
    for (const page of pages) stored.push(page.url(), await page.evaluate(() => JSON.stringify({ ...localStorage, ...sessionStorage })));
    for (const host of hosts) {
      const files = filesUnder(host.home);
      assert.ok(files.some((f) => f.endsWith(join('logs', 'diagnostic.log'))), `the host at ${host.home} kept a diagnostic log`);
      for (const file of files) {
        const body = readFileSync(file).toString('latin1');
        for (const code of codesSeen) {
          assert.ok(!carries(body, code), `${file} holds a recovery code`);
        }
      }
    }
    for (const code of codesSeen) {
      for (const where of [...stored, ...consoleLines]) assert.ok(!carries(where, code), 'a code reached page storage, a URL or the console');
    }
  });
});

// A forget the native side refuses because the page was out of date needs
// the session or the notebook to change between the page's read of the
// damaged facts and the click, a moment a test cannot time on the real
// executable; so that one answer is scripted on the Node fake host.
describe('Settings ▸ Sync with a scripted refused forget', { skip: skipFakeHost }, () => {
  const statusOf = (more) => ({
    installed: false, enrolled: false, paused: false, consented: true, signedIn: true, gate: 'ready', damaged: null,
    unreadable: null, deviceId: null, outboxPending: 0, lastSyncedMs: null, health: 'idle', detail: null, deviceLimit: null,
    tooLargeLimit: null, needsConnect: false, keyUnreadable: false, countsAsThisAccount: false, devicePubkeyHex: null,
    hardwareBacked: false, supported: true, firstBackupNotes: null, codeNotSaved: false,
    backup: {
      state: 'unproven', provider: 'google', maskedEmail: 'a•••@example.com', lastBackedUpMs: null, notes: 3, unbackedChanges: 0,
      unbackedCategoryEdits: 0, fullyBackedUp: false, relayBehind: false, sharedBefore: true, everBackedUp: true, bound: true,
    },
    ...more,
  });
  let host;
  before(async () => (host = await startFakeHost()));
  after(() => host?.close());

  test('a refused forget says nothing, and the status read after it shows the current state', async () => {
    let status = statusOf({ gate: 'damaged', damaged: {
      canStartOver: false, sameAccount: false, accountKnown: true, canRemove: false, canForget: true, sessionEpoch: 2,
      provider: 'google', maskedEmail: 'a•••@example.com', lastBackedUpMs: null,
    } });
    host.answers.set('sync_status', () => ({ ok: status }));
    host.answers.set('sync_damaged_forget', () => {
      status = statusOf({ installed: true, enrolled: true, countsAsThisAccount: true, backup: { ...statusOf({}).backup, state: 'thisAccount' } });
      return { ok: 'refused' };
    });
    const page = await browser.newPage();
    await page.goto(host.pageUrl('main'));
    await page.waitForSelector('html[data-started="true"]', WAIT);
    await openSync(page);
    await page.click('[data-testid="damaged-forget"]', WAIT);
    await page.click('[data-testid="damaged-forget-confirm-button"]');
    await page.waitForSelector('[data-testid="sync-page"][data-gate="ready"]', WAIT);
    assert.equal(await page.isVisible('[data-testid="damaged-line"]'), false);
    assert.equal(await page.isVisible('[data-testid="sync-notice"]'), false);
    await page.close();
  });
});
