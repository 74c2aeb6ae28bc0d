// Times chrono-node over the lines of a file and prints the mean
// microseconds per line. Exits non-zero when the package is not installed,
// so the benchmark can skip the yardstick. Set NODE_PATH (or install the
// package beside this script) to make it available.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
let chrono;
try {
  chrono = require('chrono-node');
} catch {
  process.exit(3);
}
const lines = readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.length > 0);
const ref = new Date('2026-07-15T07:00:00Z');
for (let i = 0; i < Math.min(50, lines.length); i++) chrono.parse(lines[i], ref, { forwardDate: true });
const start = process.hrtime.bigint();
for (const line of lines) chrono.parse(line, ref, { forwardDate: true });
const elapsed = Number(process.hrtime.bigint() - start) / 1000;
console.log((elapsed / lines.length).toFixed(3));
