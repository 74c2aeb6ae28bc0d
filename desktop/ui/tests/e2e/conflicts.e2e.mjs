// Two devices of one account on the real executable's test host against the
// loopback service fake, synced through the product's own passes. A has a
// note open and types; B saves the same note twice (through the command its
// editor sends). A hears of each under "Updated on another device." and
// types on. Nothing anyone saved is lost: afterwards A's last text and B's
// last text are on both devices, once each, and no text is kept twice.
// Both timelines are saved as screenshots to test-results/.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { EXECUTABLE, keyringAvailable, startSignedInCapableHost, stopNativeHost } from './native.mjs';
import { eventually } from './poll.mjs';
import { SERVICE_FAKE, startServiceFake } from './service-fake.mjs';
import {
  WAIT, call, joinedWithNote, openMain, plainNote, screenSaved, showTimeline, synced, textsOn, typeAtEnd,
} from './two-devices.mjs';

const skip = (!existsSync(EXECUTABLE) && 'the executable is not built') ||
  (!existsSync(SERVICE_FAKE) && 'the service fake is not built') ||
  (!keyringAvailable() && 'no dbus-daemon or gnome-keyring-daemon');
const OUTPUT = fileURLToPath(new URL('../../test-results/', import.meta.url));

let browser;
let fake;
const hosts = [];

/** B's editor saves: the row as B shows it, with another text, through the merging save. */
async function savedOnB(page, id, words) {
  const row = await call(page, 'entry_show', { id });
  const answer = await call(page, 'entry_save_merging', {
    modified: { ...row, text: words, updatedAt: new Date().toISOString() }, base: row,
  });
  assert.equal(answer.note.text, words);
}

describe('conflicts that keep both sides, on two synced devices', { skip }, () => {
  before(async () => {
    browser = await launch();
    mkdirSync(OUTPUT, { recursive: true });
    fake = await startServiceFake();
    hosts.push(await startSignedInCapableHost(fake.base), await startSignedInCapableHost(fake.base));
  });
  after(async () => {
    for (const host of hosts) {
      stopNativeHost(host);
      host.keyring.stop();
    }
    fake?.child.kill('SIGTERM');
    await browser?.close();
  });

  test('B saves twice while A types under "Updated on another device.": both texts are on both devices, once each', async () => {
    const a = await openMain(browser, hosts[0]);
    const b = await openMain(browser, hosts[1]);
    const note = plainNote('Packing list');
    await joinedWithNote(a, b, fake.base, note);

    // A opens the note and types; its save backs up and reaches B.
    await showTimeline(a);
    await a.click(`[data-testid="entry-card"][data-id="${note.id}"]`, WAIT);
    await a.waitForSelector('[data-testid="editor-rich"]', WAIT);
    await typeAtEnd(a, ': socks');
    await screenSaved(a, note.id);
    await synced(a, "A's words backed up");
    await eventually(async () => {
      await call(b, 'sync_nudge');
      return (await call(b, 'entry_show', { id: note.id }))?.text;
    }, { ...WAIT, until: (t) => t === 'Packing list: socks', what: "A's words on B" });

    // B saves; A hears of it under the bar and types on.
    const firstOfB = 'Packing list: socks, boots (B)';
    await savedOnB(b, note.id, firstOfB);
    await synced(b, "B's first save backed up");
    await call(a, 'sync_nudge');
    const bar = await a.waitForSelector('[data-testid="bar-newer"]', WAIT);
    assert.match(await bar.textContent(), /Updated on another device\./);
    await typeAtEnd(a, ', sunscreen');
    await screenSaved(a, note.id);
    await synced(a, "A's typing under the bar backed up");

    // B saves again, over its own first text; A hears of it and types on.
    const lastOfB = 'Packing list: socks, boots, a map (B)';
    await savedOnB(b, note.id, lastOfB);
    await synced(b, "B's second save backed up");
    await eventually(async () => {
      await call(a, 'sync_nudge');
      return textsOn(a);
    }, { ...WAIT, until: (texts) => texts.includes(lastOfB), what: "B's second save on A" });
    await typeAtEnd(a, ', hat');
    await a.keyboard.press('Escape');
    await a.waitForSelector('[data-testid="editor-rich"]', { ...WAIT, state: 'detached' });
    await a.evaluate(() => window.__quorvaneTest.stores.writes.settled());
    const lastOfA = (await call(a, 'entry_show', { id: note.id })).text;
    assert.match(lastOfA, /, hat$/);

    // Everything travels both ways until the two notebooks agree.
    const agreed = await eventually(async () => {
      for (const page of [a, b, a]) await synced(page, 'the devices caught up');
      const [onA, onB] = [await textsOn(a), await textsOn(b)];
      return JSON.stringify(onA) === JSON.stringify(onB) ? onA : null;
    }, { ...WAIT, what: 'both notebooks alike' });
    for (const [device, page] of [['A', a], ['B', b]]) {
      const texts = await textsOn(page);
      assert.equal(texts.filter((t) => t === lastOfA).length, 1, `A's last text once on ${device}: ${JSON.stringify(texts)}`);
      assert.equal(texts.filter((t) => t === lastOfB).length, 1, `B's last text once on ${device}: ${JSON.stringify(texts)}`);
      assert.equal(new Set(texts).size, texts.length, `no text twice on ${device}: ${JSON.stringify(texts)}`);
      assert.equal((await call(page, 'entry_show', { id: note.id })).text, lastOfA, `the note itself on ${device}`);
    }
    assert.ok(agreed.includes(firstOfB), "B's first save, displaced by A's typing, is kept too");
    // Every kept copy is a copy on both devices, whichever device made it.
    const marked = async (page) => (await call(page, 'sync_conflicts')).rows.map((r) => r.copyId).sort();
    const onA = await marked(a);
    assert.equal(onA.length, agreed.length - 1, `each copy marked on A: ${JSON.stringify(onA)}`);
    assert.deepEqual(await marked(b), onA, 'B marks the same copies as A');

    for (const [device, page] of [['a', a], ['b', b]]) {
      await showTimeline(page);
      await page.waitForSelector(`text=${lastOfB}`, WAIT);
      await page.screenshot({ path: join(OUTPUT, `conflicts-timeline-${device}.png`), fullPage: true });
    }
  });
});

describe('the same note typed on two devices at once, both online', { skip }, () => {
  let liveBrowser;
  let liveFake;
  const devices = [];
  const errors = { a: [], b: [] };

  let a;
  let b;
  before(async () => {
    liveBrowser = await launch();
    mkdirSync(OUTPUT, { recursive: true });
    liveFake = await startServiceFake();
    devices.push(await startSignedInCapableHost(liveFake.base), await startSignedInCapableHost(liveFake.base));
    a = watched(await openMain(liveBrowser, devices[0]), 'a');
    b = watched(await openMain(liveBrowser, devices[1]), 'b');
    await joinedWithNote(a, b, liveFake.base, plainNote('Joined'));
  });
  after(async () => {
    for (const host of devices) {
      stopNativeHost(host);
      host.keyring.stop();
    }
    liveFake?.child.kill('SIGTERM');
    await liveBrowser?.close();
  });

  /** Any page error or console error on the device fails the test. */
  function watched(page, device) {
    page.on('pageerror', (e) => errors[device].push(String(e)));
    page.on('console', (m) => {
      if (m.type() === 'error') errors[device].push(m.text());
    });
    return page;
  }

  /** A new note of A's, synced to B, open on both screens. */
  async function openOnBoth(note) {
    await call(a, 'entry_upsert', { entry: note });
    await synced(a, "A's new note backed up");
    await eventually(async () => {
      await call(b, 'sync_nudge');
      return (await call(b, 'entry_show', { id: note.id }))?.text;
    }, { ...WAIT, until: (t) => t === note.text, what: "A's new note on B" });
    for (const page of [a, b]) {
      await page.evaluate(() => window.__quorvaneTest.stores.data.invalidate());
      await showTimeline(page);
      await page.click(`[data-testid="entry-card"][data-id="${note.id}"]`, WAIT);
      await page.waitForSelector('[data-testid="editor-rich"]', WAIT);
    }
    return note;
  }

  /** Pushes and pulls on both until they hold the same texts; answers them. */
  async function alike(what) {
    return eventually(async () => {
      for (const page of [a, b, a]) await synced(page, 'the devices caught up');
      const [onA, onB] = [await textsOn(a), await textsOn(b)];
      return JSON.stringify(onA) === JSON.stringify(onB) ? onA : null;
    }, { ...WAIT, what });
  }

  /** The caption of the copy's card as the device's timeline draws it. */
  async function captionOn(page, copyId, device) {
    await page.evaluate(() => window.__quorvaneTest.stores.data.invalidate());
    const caption = page.locator(`[data-testid="entry-card"][data-id="${copyId}"] [data-testid="conflict-label"]`);
    return eventually(async () => ((await caption.count()) > 0 ? caption.first().textContent() : null), { ...WAIT, what: `the copy's caption on ${device}` });
  }

  /** The copies the device's sync rows pair with the note. */
  const copiesOf = async (page, id) =>
    (await call(page, 'sync_conflicts')).rows.filter((r) => r.original === id).map((r) => r.copyId);

  /**
   * The copy is a copy on each device, announced under "Both versions kept",
   * and captioned as its writer's there and another device's elsewhere.
   */
  async function copyMarkedOnBoth(copyId, id, writer) {
    for (const [device, page] of [['a', a], ['b', b]]) {
      assert.deepEqual(await copiesOf(page, id), [copyId], `the copy marked on ${device}`);
      await page.waitForSelector('[data-testid="conflict-notice"]', { ...WAIT, state: 'attached' });
      assert.match(await page.textContent('[data-testid="conflict-notice"]'), /Both versions kept/);
      const expected = device === writer ? /^Conflict copy · from this device, / : /^Conflict copy · from another device, /;
      assert.match(await captionOn(page, copyId, device), expected, `the caption on ${device} names the device that wrote the copy's text (${writer})`);
    }
  }

  const screenText = async (page) => (await page.textContent('[data-testid="editor-rich"]')).trim();
  const barShown = (page) => page.locator('[data-testid="bar-newer"]').isVisible();

  test('the copy names the device whose text it keeps on both screens, the replaced screen asks, and "Show latest" leaves no duplicate', async () => {
    const note = await openOnBoth(plainNote('Trip notes'));

    // Both type at once; each save lands in its own notebook and travels.
    await Promise.all([typeAtEnd(a, ' by train'), typeAtEnd(b, ' by car')]);
    const mine = { a: 'Trip notes by train', b: 'Trip notes by car' };
    // The four reads are not one snapshot: a save or a pull may land between
    // them, so the lists must hold the note's stored text and both typed
    // texts before the devices count as alike.
    const agreed = await eventually(async () => {
      for (const page of [a, b, a]) await synced(page, 'the devices caught up');
      const stored = [(await call(a, 'entry_show', { id: note.id })).text, (await call(b, 'entry_show', { id: note.id })).text];
      const [onA, onB] = [await textsOn(a), await textsOn(b)];
      const settled = stored[0] === stored[1] && stored[0] !== note.text && onA.includes(stored[0]);
      const both = Object.values(mine).every((words) => onA.includes(words));
      return JSON.stringify(onA) === JSON.stringify(onB) && settled && both ? onA : null;
    }, { ...WAIT, what: `both notebooks alike, holding ${JSON.stringify(Object.values(mine))}` });
    const kept = (await call(a, 'entry_show', { id: note.id })).text;
    for (const words of Object.values(mine)) assert.ok(agreed.includes(words), `${words} is kept: ${JSON.stringify(agreed)}`);
    assert.equal(new Set(agreed).size, agreed.length, `no text twice: ${JSON.stringify(agreed)}`);

    // The copy holds the text that lost; its writer calls it its own.
    const copyText = Object.values(mine).find((t) => t !== kept);
    const writer = copyText === mine.a ? 'a' : 'b';
    const pages = { a, b };
    const copies = await copiesOf(a, note.id);
    assert.equal(copies.length, 1, JSON.stringify(copies));
    const [copyId] = copies;
    await copyMarkedOnBoth(copyId, note.id, writer);

    // The device whose stored text was replaced under its open editor asks.
    const replaced = writer;
    const other = replaced === 'a' ? 'b' : 'a';
    await eventually(() => barShown(pages[replaced]), { ...WAIT, what: `the bar on ${replaced}` });
    assert.match(await pages[replaced].textContent('[data-testid="bar-newer"]'), /Updated on another device\./);
    assert.equal(await barShown(pages[other]), false, `no bar on ${other}, whose text stands`);
    assert.equal(await screenText(pages[other]), kept);
    for (const [device, page] of Object.entries(pages)) {
      await page.screenshot({ path: join(OUTPUT, `conflicts-live-${device}.png`), fullPage: true });
    }

    // "Show latest": the screen takes the kept text; its own words stay in the copy, once.
    await pages[replaced].getByRole('button', { name: 'Show latest' }).click();
    await eventually(() => screenText(pages[replaced]), { ...WAIT, until: (t) => t === kept, what: 'the latest on screen' });
    await pages[replaced].evaluate(() => window.__quorvaneTest.stores.writes.settled());
    const after = await alike('both notebooks alike after "Show latest"');
    assert.deepEqual(after, [...agreed].sort(), 'one note each for the two texts');

    // Each closes the note from its text, as a person does.
    for (const page of [a, b]) {
      await page.click('[data-testid="editor-rich"]');
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-testid="editor-rich"]', { ...WAIT, state: 'detached' });
      await page.evaluate(() => window.__quorvaneTest.stores.writes.settled());
    }
    assert.deepEqual(errors, { a: [], b: [] }, 'no page error on either device');
  });

  test('"Show latest" over words typed under the bar keeps them as a copy that names this device on both screens', async () => {
    const note = await openOnBoth(plainNote('Packing'));
    await typeAtEnd(a, ': tent');
    await screenSaved(a, note.id);
    await synced(a, "A's words backed up");
    // B saves on top of A's words, as its editor would.
    const onB = await eventually(async () => {
      await call(b, 'sync_nudge');
      return call(b, 'entry_show', { id: note.id });
    }, { ...WAIT, until: (row) => row?.text === 'Packing: tent', what: "A's words on B" });
    const theirs = 'Packing: tent, stove (B)';
    await call(b, 'entry_save_merging', { modified: { ...onB, text: theirs, updatedAt: new Date().toISOString() }, base: onB });
    await synced(b, "B's words backed up");
    await eventually(async () => {
      await call(a, 'sync_nudge');
      return barShown(a);
    }, { ...WAIT, what: 'the bar on A' });
    assert.match(await a.textContent('[data-testid="bar-newer"]'), /Updated on another device\./);

    // A types under the bar and, before that is saved, takes the latest.
    await a.click('[data-testid="editor-rich"]');
    await a.keyboard.press('Control+End');
    await a.keyboard.type(', rope');
    await a.evaluate(() => [...document.querySelectorAll('[data-testid="bar-newer"] button')].find((x) => x.textContent === 'Show latest').click());
    await eventually(() => screenText(a), { ...WAIT, until: (t) => t === theirs, what: 'the latest on A' });
    await a.evaluate(() => window.__quorvaneTest.stores.writes.settled());

    const texts = await alike('both notebooks alike');
    const mine = 'Packing: tent, rope';
    assert.equal(texts.filter((t) => t === theirs).length, 1, `B's words once: ${JSON.stringify(texts)}`);
    assert.equal(texts.filter((t) => t === mine).length, 1, `A's words under the bar once: ${JSON.stringify(texts)}`);
    for (const page of [a, b]) assert.equal((await call(page, 'entry_show', { id: note.id })).text, theirs);
    const copies = await copiesOf(a, note.id);
    assert.equal(copies.length, 1, JSON.stringify(copies));
    assert.equal((await call(a, 'entry_show', { id: copies[0] })).text, mine);
    await copyMarkedOnBoth(copies[0], note.id, 'a');
    for (const [device, page] of [['a', a], ['b', b]]) {
      await page.screenshot({ path: join(OUTPUT, `conflicts-show-latest-${device}.png`), fullPage: true });
    }
    for (const page of [a, b]) {
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-testid="editor-rich"]', { ...WAIT, state: 'detached' });
    }
    assert.deepEqual(errors, { a: [], b: [] }, 'no page error on either device');
  });
});
