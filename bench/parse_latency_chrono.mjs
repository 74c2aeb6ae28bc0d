// Times chrono-node over the lines of a file and prints two figures, the
// mean microseconds per line of its first pass and of its steady state: the
// first pass over every line follows one untimed parse of each of the first
// six (the lines the benchmark warms its own tables with), the steady state
// is the median of several later passes (the second argument, five by
// default). Exits non-zero when the package is not installed, so the
// benchmark can skip the yardstick. Set NODE_PATH (or install the package
// beside this script) to make it available.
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
const timePass = () => {
  const start = process.hrtime.bigint();
  for (const line of lines) chrono.parse(line, ref, { forwardDate: true });
  return Number(process.hrtime.bigint() - start) / 1000 / lines.length;
};
for (const line of lines.slice(0, 6)) chrono.parse(line, ref, { forwardDate: true });
const firstPass = timePass();
const perLine = [];
for (let p = 0; p < passes; p++) perLine.push(timePass());
perLine.sort((a, b) => a - b);
console.log(`${firstPass.toFixed(3)} ${perLine[Math.floor(perLine.length / 2)].toFixed(3)}`);
