// Times chrono-node over the lines of a file and prints the mean
// microseconds per line: the median of several passes (the second argument,
// five by default), after a warm-up pass over every line. Exits non-zero when the package is not installed,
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
const passes = Math.max(1, Number(process.argv[3] ?? 5));
for (const line of lines) chrono.parse(line, ref, { forwardDate: true });
const perLine = [];
for (let p = 0; p < passes; p++) {
  const start = process.hrtime.bigint();
  for (const line of lines) chrono.parse(line, ref, { forwardDate: true });
  perLine.push(Number(process.hrtime.bigint() - start) / 1000 / lines.length);
}
perLine.sort((a, b) => a - b);
console.log(perLine[Math.floor(perLine.length / 2)].toFixed(3));
