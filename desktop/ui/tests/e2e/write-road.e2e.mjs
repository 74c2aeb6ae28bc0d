// Two devices of one account on the real executable's test host against the
// loopback service fake. A's notes are written by calls sent to its host by
// no page: nothing follows them with "data_changed" or asks A for a pass,
// yet they reach B. B's timeline is open: a pass that pulled one edited note
// reads that note again, and nothing else of the feed.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { EXECUTABLE, invokeOnHost, keyringAvailable } from './native.mjs';
import { eventually } from './poll.mjs';
import { SERVICE_FAKE } from './service-fake.mjs';
import { WAIT, joinedWithNote, openMain, plainNote, showTimeline, startTwoDevices } from './two-devices.mjs';

const skip = (!existsSync(EXECUTABLE) && 'the executable is not built') ||
  (!existsSync(SERVICE_FAKE) && 'the service fake is not built') ||
  (!keyringAvailable() && 'no dbus-daemon or gnome-keyring-daemon');

const card = (id) => `[data-testid="entry-card"][data-id="${id}"]`;

/** The commands a page sends from now on, with their arguments. */
function recordCalls(page) {
  const calls = [];
  page.on('request', (request) => {
    const named = /^\/__invoke\/([a-z_]+)$/.exec(new URL(request.url()).pathname);
    if (named) calls.push({ name: named[1], args: request.postDataJSON() ?? {} });
  });
  return calls;
}

/** What the timeline reads: its rows, one note, or a count of its list or of a day of its week. */
const timelineReads = (calls) => calls.filter(({ name, args }) =>
  name === 'entries_page' || name === 'entry_show' || name === 'entry_get' ||
  (name === 'entries_count' && ['all', 'day'].includes(args.filter?.type)));

describe('writes no page follows, on two synced devices', { skip }, () => {
  let devices;
  let b;
  const first = plainNote('Shopping: milk');

  before(async () => {
    devices = await startTwoDevices();
    const a = await openMain(devices.browser, devices.hosts[0]);
    b = await openMain(devices.browser, devices.hosts[1]);
    await joinedWithNote(a, b, devices.fake.base, first);
    // A has no page from now on.
    await a.close();
    await showTimeline(b);
    await b.waitForSelector(card(first.id), WAIT);
  });
  after(async () => devices?.stop());

  test('a note written on A by a call alone reaches B, A never asked for a pass', async () => {
    const second = plainNote('Written with no page open');
    await invokeOnHost(devices.hosts[0], 'entry_upsert', { entry: second });
    // B asks for passes; A runs its own.
    await eventually(async () => {
      await invokeOnHost(devices.hosts[1], 'sync_nudge');
      return (await invokeOnHost(devices.hosts[1], 'entry_show', { id: second.id }))?.text;
    }, { ...WAIT, until: (text) => text === second.text, what: "A's note on B" });
    await b.waitForSelector(card(second.id), WAIT);
  });

  test("a pass that pulled one edited note reads that note again in B's open timeline, nothing more", async () => {
    const calls = recordCalls(b);
    const edited = 'Shopping: oat milk';
    await invokeOnHost(devices.hosts[0], 'entry_update_if_exists', {
      id: first.id, patch: { text: edited, updatedAt: new Date().toISOString() },
    });
    await eventually(async () => {
      await invokeOnHost(devices.hosts[1], 'sync_nudge');
      return b.textContent(card(first.id));
    }, { ...WAIT, until: (text) => text?.includes('oat milk'), what: "A's edit on B's timeline" });
    assert.deepEqual(timelineReads(calls), [{ name: 'entry_show', args: { id: first.id } }]);
  });
});
