// The installed program updating itself, whole: a package made from this
// build by scripts/package.sh, installed by scripts/install.sh into a home of
// the test's own, then a newer version served by the service fake, signed
// with a key the test made and handed to the test host by "--update-key".
// The page shows the update, the download its progress, the quit installs
// it and the launcher's entry starts the new version; four bad offers are
// refused with the installed copy and the running program as they were.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { request as httpRequest } from 'node:http';
import { createServer } from 'node:net';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { launch } from './browser.mjs';
import { EXECUTABLE, endNativeHost, pageUrl } from './native.mjs';
import { POLL_TIMEOUT_MS, eventually, pollUntil } from './poll.mjs';
import { startLoopbackProgram } from './service-fake.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));
const REPO = join(here, '..', '..', '..', '..');
const BUILD = dirname(dirname(EXECUTABLE));
const FAKE = join(BUILD, 'tests', 'service_fake', 'quorvane-service-fake');
// The build's own version, and two later ones made from its package.
const cache = existsSync(join(BUILD, 'CMakeCache.txt')) ? readFileSync(join(BUILD, 'CMakeCache.txt'), 'utf8') : '';
const OLD = /^QUORVANE_APP_VERSION:\w+=(\d+)\.(\d+)\.(\d+)$/m.exec(cache)?.slice(1, 4).join('.') ?? '';
const later = (by) => OLD.split('.').map((n, i) => (i === 2 ? Number(n) + by : n)).join('.');
const NEW = later(1);
const NEWER = later(2);
const escaped = (version) => version.replaceAll('.', '\\.');
const TOOLS = ['patchelf', 'rsvg-convert', 'desktop-file-validate', 'minisign', 'objcopy', 'python3'];
const missingTool = TOOLS.find((tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0);
const skip = (!existsSync(EXECUTABLE) && 'the executable is not built')
  || (!existsSync(FAKE) && 'the service fake is not built')
  || (missingTool && `${missingTool} is missing (bash scripts/setup.sh)`)
  || (!OLD && 'the build names no plain MAJOR.MINOR.PATCH version');

const fileOf = (version) => `quorvane-${version}-linux-x86_64.tar.gz`;

function run(program, args, options = {}) {
  const done = spawnSync(program, args, { encoding: 'utf8', maxBuffer: 1 << 26, ...options });
  if (done.status !== 0) throw new Error(`${program} ${args.join(' ')} ended with ${done.status}: ${done.stderr}`);
  return done.stdout;
}

/** A copy of `from` whose top folder and VERSION name `version`. */
function repack(work, from, version) {
  const folder = mkdtempSync(join(work, 'repack-'));
  run('tar', ['-xzf', from, '-C', folder]);
  run('mv', [join(folder, `quorvane-${OLD}`), join(folder, `quorvane-${version}`)]);
  writeFileSync(join(folder, `quorvane-${version}`, 'VERSION'), `${version}\n`);
  const out = join(work, fileOf(version));
  run('tar', ['-C', folder, '-czf', out, `quorvane-${version}`]);
  rmSync(folder, { recursive: true, force: true });
  return out;
}

/** The minisign signature document of `file` under `key`, its trusted comment naming `version`. */
function sign(key, file, version) {
  const signature = `${file}.${version}.minisig`;
  run('minisign', ['-S', '-s', key, '-m', file, '-x', signature, '-t', `version:${version}`]);
  return readFileSync(signature);
}

/** The manifest package.sh wrote, made to offer `version` at the fake with `signature`. */
function manifestFor(template, fake, version, signature) {
  const manifest = JSON.parse(readFileSync(template, 'utf8'));
  manifest.version = version;
  manifest.notes = `What ${version} brings.`;
  manifest.platforms['linux-x86_64'] = { url: `${fake}/linux/packages/${fileOf(version)}`, signature: signature.toString('base64') };
  return manifest;
}

/**
 * A request to the fake on a connection of its own: the fake closes idle
 * connections after a few seconds, and a pooled one it has just closed
 * would fail the request.
 */
function request(url, { method = 'GET', body, type } = {}) {
  return new Promise((resolve, reject) => {
    const headers = type ? { 'content-type': type } : {};
    const sent = httpRequest(url, { method, agent: false, headers }, (answer) => {
      let text = '';
      answer.setEncoding('utf8');
      answer.on('data', (d) => (text += d));
      answer.on('end', () => resolve({ status: answer.statusCode, text }));
    });
    sent.on('error', reject);
    sent.end(body);
  });
}

async function post(url, body, type = 'application/json') {
  const answer = await request(url, { method: 'POST', body, type });
  assert.ok(answer.status >= 200 && answer.status < 300, `${url} answered ${answer.status}`);
}

const downloadsAsked = async (fake) => JSON.parse((await request(`${fake}/__fake/downloads/requests`)).text).length;

/** The fake offers `manifest` once, and `bytes` as the package it names. */
async function offer(fake, manifest, bytes, script) {
  if (bytes) await post(`${fake}/__fake/downloads/file?name=${fileOf(manifest.version)}`, bytes, 'application/octet-stream');
  if (script) await post(`${fake}/__fake/downloads/script`, JSON.stringify(script));
  await post(`${fake}/__fake/updates/manifest`, JSON.stringify({ status: 200, body: JSON.stringify(manifest) }));
}

/** The Exec program of a desktop entry, unquoted as the entry format says. */
function execProgram(entryPath) {
  const line = readFileSync(entryPath, 'utf8').split('\n').find((l) => l.startsWith('Exec='));
  assert.ok(line, `${entryPath} has no Exec line`);
  const value = line.slice('Exec='.length).replace(/\\\\/g, '\\');
  const m = /^"((?:[^"\\]|\\.)*)"/.exec(value);
  assert.ok(m, `Exec is not a quoted path: ${line}`);
  return m[1].replace(/\\(.)/g, '$1').replace(/%%/g, '%');
}

/**
 * Starts `program` as the test host in `home`; resolves with the host once
 * it prints its address. A restart runs in the same process and prints it
 * again: `nextHost()` waits for that line.
 */
function startInstalled(program, home, args) {
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_STATE_HOME: join(home, 'state'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_RUNTIME_DIR: home,
  };
  const child = spawn(program, ['--headless', '--test-host', ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  child.stdout.on('data', (d) => (out += d));
  const hostLine = (seen) => eventually(() => [...out.matchAll(/QUORVANE_TEST_HOST (\S+)/g)], {
    until: (lines) => lines.length > seen || child.exitCode !== null,
    timeout: 60000,
    what: 'the test host line',
  }).then((lines) => {
    if (lines.length <= seen) throw new Error(`the program ended with ${child.exitCode}: ${err}`);
    const url = new URL(lines[seen][1]);
    return { child, home, base: url.origin, token: url.searchParams.get('token'), nextHost: () => hostLine(seen + 1) };
  });
  return hostLine(0);
}

const installedRoot = (home) => join(home, 'data', 'quorvane-app');
const currentVersion = (home) => readlinkSync(join(installedRoot(home), 'current'));
const runningProgram = (host) => readlinkSync(`/proc/${host.child.pid}/exe`);

describe('an installed copy updating itself from the service fake', { skip }, () => {
  let work;
  let home;
  let fake;
  let browser;
  let host;
  let template;
  let packageOld;
  let packageNew;
  let testKey;
  let otherKey;
  const env = () => ({ ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config') });
  const hostArgs = () => ['--api-base', fake.base, '--update-key', `${testKey}.pub`];

  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'quorvane-package-'));
    home = join(work, 'home');
    mkdirSync(home);
    testKey = join(work, 'test-key');
    otherKey = join(work, 'other-key');
    for (const key of [testKey, otherKey]) run('minisign', ['-G', '-W', '-p', `${key}.pub`, '-s', key]);
    // One package of this build for the whole file; the newer one is the
    // same program under another version.
    run('bash', [join(REPO, 'scripts', 'package.sh'), '--build', BUILD, '--out', join(work, 'dist'), '--key', testKey,
      '--url-base', 'http://127.0.0.1:1/linux/packages']);
    packageOld = join(work, 'dist', fileOf(OLD));
    template = join(work, 'dist', 'latest.json');
    packageNew = repack(work, packageOld, NEW);
    fake = await startLoopbackProgram(FAKE);
    browser = await launch();
    mkdirSync(OUTPUT, { recursive: true });
  });

  after(async () => {
    await browser?.close();
    if (host && host.child.exitCode === null) await endNativeHost(host);
    fake?.child.kill('SIGTERM');
    if (work) rmSync(work, { recursive: true, force: true });
  });

  async function openStartupPage(running) {
    const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
    await page.goto(pageUrl(running, 'main'));
    await page.waitForSelector('html[data-started="true"]', { timeout: POLL_TIMEOUT_MS });
    await page.waitForFunction(() => window.__quorvaneTest.stores.data.data.ready, null, { timeout: POLL_TIMEOUT_MS });
    await page.evaluate(() => window.__quorvaneTest.stores.ui.openSettings('startup'));
    return page;
  }

  const lineOf = (page) => page.locator('[data-testid="updates-line"]').innerText();

  /**
   * Checks now and answers the update line once the check has ended; every
   * line the panel showed on the way is in `window.__lines`.
   */
  async function checkNow(page) {
    await page.evaluate(() => {
      window.__lines = [];
      window.__busySeen = false;
      const note = () => {
        const text = document.querySelector('[data-testid="updates-line"]')?.textContent ?? '';
        if (window.__lines.at(-1) !== text) window.__lines.push(text);
        if (document.querySelector('[data-testid="updates-check"][disabled]')) window.__busySeen = true;
      };
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await page.click('[data-testid="updates-check"]');
    await page.waitForFunction(() => {
      if (!window.__busySeen) return false;
      const text = document.querySelector('[data-testid="updates-line"]')?.textContent ?? '';
      const idle = document.querySelector('[data-testid="updates-restart"], [data-testid="updates-check"]:not([disabled])');
      return idle && text && !text.startsWith('Checking') && !text.startsWith('Downloading');
    }, null, { timeout: 120000 }).catch(async (e) => {
      throw new Error(`the check did not end; the panel showed ${JSON.stringify(await page.evaluate(() => window.__lines))}: ${e.message}`);
    });
    return lineOf(page);
  }

  test('the package: a stripped program with its libraries, entry, icons and policy, its debug information beside it, a signed manifest', () => {
    const listing = run('tar', ['-tzf', packageOld]).split('\n').filter(Boolean);
    for (const name of ['bin/quorvane', 'VERSION', 'share/applications/app.quorvane.desktop',
      'share/icons/hicolor/48x48/apps/app.quorvane.desktop.png', 'share/icons/hicolor/256x256/apps/app.quorvane.desktop.png',
      'share/icons/hicolor/scalable/apps/app.quorvane.desktop.svg', 'share/polkit-1/actions/app.quorvane.desktop.policy']) {
      assert.ok(listing.includes(`quorvane-${OLD}/${name}`), `the package holds ${name}`);
    }
    assert.ok(listing.every((name) => name.startsWith(`quorvane-${OLD}/`)), 'one top folder');
    assert.ok(listing.some((name) => name.startsWith(`quorvane-${OLD}/lib/libonnxruntime.so`)), 'the native libraries come along');
    const size = readFileSync(packageOld).length;
    assert.ok(size < 60 * 1024 * 1024, `the package is ${size} bytes`);
    const debug = join(work, 'dist', `quorvane-${OLD}-linux-x86_64.debug`);
    assert.ok(existsSync(debug), 'the debug information is kept beside the package');
    const buildId = /Build ID: ([0-9a-f]+)/.exec(run('readelf', ['-n', EXECUTABLE]))[1];
    assert.equal(realpathSync(join(work, 'dist', 'debug', '.build-id', buildId.slice(0, 2), `${buildId.slice(2)}.debug`)), realpathSync(debug));
    const manifest = JSON.parse(readFileSync(template, 'utf8'));
    assert.equal(manifest.version, OLD);
    assert.equal(manifest.platforms['linux-x86_64'].url, `http://127.0.0.1:1/linux/packages/${fileOf(OLD)}`);
    const signature = Buffer.from(manifest.platforms['linux-x86_64'].signature, 'base64').toString();
    assert.match(signature, new RegExp(`^trusted comment: version:${escaped(OLD)}$`, 'm'));
    run('minisign', ['-V', '-p', `${testKey}.pub`, '-m', packageOld, '-x', `${packageOld}.minisig`]);
  });

  test('installed: the layout, a valid launcher entry that starts "current", the icon and the link', () => {
    const said = run('bash', [join(REPO, 'scripts', 'install.sh'), packageOld], { env: env() });
    assert.match(said, new RegExp(`Quorvane ${escaped(OLD)} is installed`));
    assert.equal(currentVersion(home), `versions/${OLD}`);
    const entry = join(home, 'data', 'applications', 'app.quorvane.desktop');
    run('desktop-file-validate', [entry]);
    assert.equal(execProgram(entry), join(installedRoot(home), 'current', 'bin', 'quorvane'));
    assert.match(readFileSync(entry, 'utf8'), /^StartupWMClass=quorvane$/m);
    assert.ok(existsSync(join(home, 'data', 'icons', 'hicolor', '128x128', 'apps', 'app.quorvane.desktop.png')));
    assert.equal(readlinkSync(join(home, '.local', 'bin', 'quorvane')), join(installedRoot(home), 'current', 'bin', 'quorvane'));
    // The same package again changes nothing.
    assert.equal(spawnSync('bash', [join(REPO, 'scripts', 'install.sh'), packageOld], { env: env() }).status, 0);
    assert.equal(currentVersion(home), `versions/${OLD}`);
  });

  test('offline, "Check for Updates" says once that the host could not be reached, and the checked line keeps the attempt', async () => {
    // A port that was just closed: the update host refuses the connection.
    const server = createServer();
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { port } = server.address();
    await new Promise((resolve) => server.close(resolve));
    const offline = await startInstalled(join(installedRoot(home), 'current', 'bin', 'quorvane'), home,
      ['--api-base', `http://127.0.0.1:${port}`, '--update-key', `${testKey}.pub`]);
    try {
      const page = await openStartupPage(offline);
      const checked = () => page.locator('[data-testid="updates-checked"]').innerText();
      await pollUntil(page, () => document.querySelector('[data-testid="updates-checked"]')?.textContent, null,
        { until: (v) => v === 'Not checked yet' });
      assert.equal(await checkNow(page), "Couldn't update: the update host could not be reached");
      assert.match(await checked(), /^Checked today at \d/);
      const panel = page.locator('[data-testid="updates-panel"]');
      assert.equal((await panel.innerText()).split("Couldn't update").length, 2, 'the failure is said once');
      // This copy updates itself: its footer says from where.
      assert.match(await panel.locator('[data-testid="panel-footer"]').innerText(), /it updates itself from quorvane\.app\./);
      await panel.screenshot({ path: join(OUTPUT, 'updates-offline-installed.png') });
      await page.close();
    } finally {
      await endNativeHost(offline);
    }
  });

  test('an update found in the page, downloaded with progress, installed at quit; the launcher then starts the new version', async () => {
    host = await startInstalled(join(installedRoot(home), 'current', 'bin', 'quorvane'), home, hostArgs());
    assert.equal(runningProgram(host), join(installedRoot(home), 'versions', OLD, 'bin', 'quorvane'));
    const page = await openStartupPage(host);
    await pollUntil(page, () => document.querySelector('[data-testid="updates-version"]')?.textContent, null, { until: (v) => v === OLD });
    // The updater's own hourly check stays out of the way of the scripted answers.
    await page.getByRole('switch', { name: 'Check for updates automatically' }).click();
    await pollUntil(page, () => document.querySelector('[aria-label="Check for updates automatically"]')?.getAttribute('aria-checked'), null,
      { until: (v) => v === 'false' });
    // Start at login, as a person turns it on: the entry starts "current".
    await page.getByRole('switch', { name: 'Start at login' }).click();
    const loginEntry = join(home, 'config', 'autostart', 'quorvane.desktop');
    await eventually(() => existsSync(loginEntry), { what: 'the login entry' });

    const bytes = readFileSync(packageNew);
    await offer(fake.base, manifestFor(template, fake.base, NEW, sign(testKey, packageNew, NEW)), bytes, { kind: 'honest', paceMs: 2 });
    assert.equal(await checkNow(page), `Version ${NEW} is available.`);
    const percents = (await page.evaluate(() => window.__lines))
      .map((line) => new RegExp(`^Downloading ${escaped(NEW)} — (\\d+)%$`).exec(line)?.[1]).filter(Boolean).map(Number);
    assert.ok(percents.length >= 2, `the download showed its progress: ${percents}`);
    assert.deepEqual(percents, [...percents].sort((a, b) => a - b), 'the progress only grows');
    assert.ok(percents.at(-1) > percents[0]);
    await page.click('[data-testid="updates-notes-toggle"]');
    assert.match(await page.locator('[data-testid="updates-notes"]').innerText(), new RegExp(`What ${escaped(NEW)} brings\\.`));
    await page.close();

    // An ordinary quit installs what waits.
    assert.equal(await endNativeHost(host), 0);
    assert.equal(currentVersion(home), `versions/${NEW}`);
    assert.ok(existsSync(join(installedRoot(home), 'versions', OLD, 'bin', 'quorvane')), 'the previous version stays');

    // The launcher's entry and the login entry both start "current": now the new version.
    const entry = join(home, 'data', 'applications', 'app.quorvane.desktop');
    assert.equal(execProgram(entry), join(installedRoot(home), 'current', 'bin', 'quorvane'));
    assert.equal(execProgram(loginEntry), join(installedRoot(home), 'current', 'bin', 'quorvane'));
    host = await startInstalled(execProgram(entry), home, hostArgs());
    assert.equal(runningProgram(host), join(installedRoot(home), 'versions', NEW, 'bin', 'quorvane'));
    const again = await openStartupPage(host);
    await pollUntil(again, () => document.querySelector('[data-testid="updates-version"]')?.textContent, null, { until: (v) => v === NEW });
    await again.close();
    // Settled at launch, the login entry still names "current".
    assert.equal(execProgram(loginEntry), join(installedRoot(home), 'current', 'bin', 'quorvane'));
  });

  // Each offer is refused; "current" and the running program stay as they were.
  const refusals = [
    {
      what: 'a package signed with another key',
      async offer() {
        const signature = sign(otherKey, packageNew, NEWER);
        await offer(fake.base, manifestFor(template, fake.base, NEWER, signature), readFileSync(packageNew));
      },
      line: "Couldn't update: the update was signed with another key",
    },
    {
      what: 'a package whose bytes are not those signed (a wrong digest)',
      async offer() {
        const signature = sign(testKey, packageNew, NEWER);
        const bytes = readFileSync(packageNew);
        await offer(fake.base, manifestFor(template, fake.base, NEWER, signature), bytes, { kind: 'corruptByte', at: 4096 });
      },
      line: "Couldn't update: the update's signature does not match it",
    },
    {
      what: 'an older version, genuinely signed',
      async offer() {
        await offer(fake.base, manifestFor(template, fake.base, OLD, sign(testKey, packageOld, OLD)), readFileSync(packageOld));
      },
      line: "You're on the latest version.",
      downloads: 0,
    },
    {
      what: 'a signed package with a path outside its top folder',
      async offer() {
        const evil = join(work, fileOf(NEWER));
        run('python3', ['-c', `
import io, sys, tarfile
top = "quorvane-${NEWER}"
with tarfile.open(sys.argv[1], "w:gz") as t:
    def add(name, data, mode):
        info = tarfile.TarInfo(name); info.size = len(data); info.mode = mode
        t.addfile(info, io.BytesIO(data))
    folder = tarfile.TarInfo(top); folder.type = tarfile.DIRTYPE; folder.mode = 0o755; t.addfile(folder)
    add(top + "/bin/quorvane", b"#!/bin/sh\\n", 0o755)
    add(top + "/VERSION", b"${NEWER}\\n", 0o644)
    add(top + "/../../escaped", b"outside\\n", 0o644)
`, evil]);
        await offer(fake.base, manifestFor(template, fake.base, NEWER, sign(testKey, evil, NEWER)), readFileSync(evil));
      },
      line: `Version ${NEWER} is available.`,
      // Checked only when it is unpacked: restarting into it is refused.
      restart: `Couldn't update: the update's archive holds a path outside its folder: quorvane-${NEWER}/../../escaped`,
    },
  ];

  for (const refusal of refusals) {
    test(`refused: ${refusal.what}`, async () => {
      assert.ok(host && host.child.exitCode === null, 'the new version runs');
      const pid = host.child.pid;
      const versionsBefore = readdirSync(join(installedRoot(home), 'versions')).sort();
      const downloadsBefore = await downloadsAsked(fake.base);
      const page = await openStartupPage(host);
      await refusal.offer();
      assert.equal(await checkNow(page), refusal.line);
      if (refusal.restart) {
        await page.click('[data-testid="updates-restart"]');
        await page.waitForSelector(`[data-testid="updates-line"]:has-text("Couldn't update")`, { timeout: 120000 });
        assert.equal(await lineOf(page), refusal.restart);
        assert.equal(existsSync(join(installedRoot(home), 'escaped')), false);
        assert.equal(existsSync(join(home, 'data', 'escaped')), false);
      }
      assert.equal(currentVersion(home), `versions/${NEW}`);
      assert.deepEqual(readdirSync(join(installedRoot(home), 'versions')).sort(), versionsBefore);
      const downloads = (await downloadsAsked(fake.base)) - downloadsBefore;
      assert.equal(downloads, refusal.downloads ?? 1, 'packages fetched for the offer');
      assert.equal(host.child.exitCode, null);
      assert.equal(host.child.pid, pid);
      assert.equal(runningProgram(host), join(installedRoot(home), 'versions', NEW, 'bin', 'quorvane'));
      const status = await page.evaluate(() => window.__quorvaneTest.invoke('update_status'));
      assert.equal(status.ok.version, NEW);
      await page.close();
    });
  }

  test('"Restart to Update" restarts the same process into the new version', async () => {
    const pid = host.child.pid;
    const page = await openStartupPage(host);
    const packageNewer = repack(work, packageOld, NEWER);
    await offer(fake.base, manifestFor(template, fake.base, NEWER, sign(testKey, packageNewer, NEWER)), readFileSync(packageNewer));
    assert.equal(await checkNow(page), `Version ${NEWER} is available.`);
    const restarted = host.nextHost();
    await page.click('[data-testid="updates-restart"]');
    host = await restarted;
    assert.equal(host.child.pid, pid);
    assert.equal(currentVersion(home), `versions/${NEWER}`);
    assert.equal(runningProgram(host), join(installedRoot(home), 'versions', NEWER, 'bin', 'quorvane'));
    const again = await openStartupPage(host);
    await pollUntil(again, () => document.querySelector('[data-testid="updates-version"]')?.textContent, null, { until: (v) => v === NEWER });
    await again.close();
  });

  test('an older package is refused by the install; uninstalled, what the install put in place is gone, the notebook stays', async () => {
    assert.notEqual(spawnSync('bash', [join(REPO, 'scripts', 'install.sh'), packageOld], { env: env() }).status, 0);
    assert.equal(currentVersion(home), `versions/${NEWER}`);
    assert.equal(await endNativeHost(host), 0);
    run('bash', [join(REPO, 'scripts', 'install.sh'), '--uninstall'], { env: env() });
    assert.equal(existsSync(installedRoot(home)), false);
    assert.equal(existsSync(join(home, 'data', 'applications', 'app.quorvane.desktop')), false);
    assert.equal(existsSync(join(home, 'data', 'icons', 'hicolor', '128x128', 'apps', 'app.quorvane.desktop.png')), false);
    assert.equal(existsSync(join(home, '.local', 'bin', 'quorvane')), false);
    assert.equal(existsSync(join(home, 'config', 'autostart', 'quorvane.desktop')), false);
    assert.ok(existsSync(join(home, 'data', 'quorvane', 'quorvane.db')), 'the notebook is kept');
  });
});
