// Replays the trace that bench_sync_merge writes (its first argument) into
// @automerge/automerge documents and prints the writes applied per second and
// the time of the best arrival order in ms, on one line.
//
// Every note is a document of its own whose root map holds its registers:
// a register write sets the field of its tag (a text as one value, not as
// editable text: a note's text is one register here) and a delete removes
// every field the device's copy holds, so later writes bring the note back.
// Each device's ops become changes on its own copies of the notes, in trace
// order. Timed: applyChanges into fresh documents of all three devices'
// changes, in each arrival order the C++ side merged (each note's changes in
// the order they arrive).
//
// Exits 3 when the package is missing: install it with
// bench/automerge/install.sh, or put it on NODE_PATH.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(new URL('./automerge/package.json', import.meta.url));
let Automerge;
try {
  Automerge = require('@automerge/automerge');
} catch {
  process.exit(3);
}

const lines = readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.length > 0);
const header = JSON.parse(lines[0]);
const ops = lines.slice(1, 1 + header.ops).map((l) => JSON.parse(l));
const orders = lines.slice(1 + header.ops, 1 + header.ops + header.orders).map((l) => JSON.parse(l));
if (ops.length !== header.ops || orders.length !== header.orders) {
  console.error('sync_merge_automerge: the trace file is cut short');
  process.exit(1);
}

const actor = (byte) => byte.toString(16).padStart(2, '0').repeat(16);
const stored = (value) => (typeof value === 'string' ? new Automerge.ImmutableString(value) : value);

// Each device's copy of a note depends on nothing else, so the copies are
// made one at a time and freed as soon as their changes are taken.
const byCopy = new Map();  // device and note -> indices of its ops, in trace order
ops.forEach(([device, note], index) => {
  const key = note * 4 + device;
  if (!byCopy.has(key)) byCopy.set(key, []);
  byCopy.get(key).push(index);
});
const changes = new Array(ops.length).fill(null);
for (const indices of byCopy.values()) {
  let doc = Automerge.init({ actor: actor(ops[indices[0]][0] + 1) });
  for (const index of indices) {
    const [, , isDelete, writes] = ops[index];
    const before = Automerge.getHeads(doc).join();
    doc = Automerge.change(doc, (fields) => {
      if (isDelete) {
        for (const key of Object.keys(fields)) delete fields[key];
        return;
      }
      for (const [tag, value] of writes) fields[tag] = stored(value);
    });
    // A change that changed nothing (a delete of an empty note) makes none.
    if (Automerge.getHeads(doc).join() !== before) changes[index] = Automerge.getLastLocalChange(doc);
  }
  Automerge.free(doc);
}

// One arrival order into fresh documents: the seconds applyChanges took and
// the notes it gave, as text.
function replay(order) {
  const arriving = new Map();  // note -> its changes in arrival order
  for (const index of order) {
    if (changes[index] === null) continue;
    const note = ops[index][1];
    if (!arriving.has(note)) arriving.set(note, []);
    arriving.get(note).push(changes[index]);
  }
  const notes = [...arriving.keys()];
  const lists = [...arriving.values()];
  const receivers = notes.map(() => Automerge.init());
  const merged = new Array(lists.length);
  const start = process.hrtime.bigint();
  for (let i = 0; i < lists.length; i++) [merged[i]] = Automerge.applyChanges(receivers[i], lists[i]);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const text = JSON.stringify(notes.map((note, i) => [note, merged[i]]).sort((a, b) => a[0] - b[0]));
  for (const doc of merged) Automerge.free(doc);
  return { seconds, text };
}

// The first pass over ten thousand live documents runs many times slower
// than every later one (the library's memory grows to hold them), so one
// untimed pass comes first.
const first = replay(orders[0]).text;
let best = Infinity;
for (const order of orders) {
  const { seconds, text } = replay(order);
  if (text !== first) {
    console.error('sync_merge_automerge: two arrival orders gave different notes');
    process.exit(1);
  }
  best = Math.min(best, seconds);
}
console.log(`${(header.writes / best).toFixed(0)} ${(best * 1000).toFixed(1)}`);
