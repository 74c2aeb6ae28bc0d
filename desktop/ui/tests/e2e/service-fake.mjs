// The loopback service fake (build/tests/service_fake) as a child process:
// it prints its base address on its first line.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
export const SERVICE_FAKE = join(here, '..', '..', '..', '..', 'build', 'tests', 'service_fake', 'quorvane-service-fake');

export function startServiceFake() {
  return startLoopbackProgram(SERVICE_FAKE);
}

/** A loopback test program that prints its base address first: {child, base}. */
export function startLoopbackProgram(program, args = []) {
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`no base line: ${out}`)); }, 15000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /^(http:\S+)\n/.exec(out);
      if (m) { clearTimeout(timer); resolve({ child, base: m[1] }); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`${program} ended with ${code}`)); });
  });
}
