// A private PulseAudio server for the voice tests: a null sink whose
// ".monitor" is the default source, and espeak-ng speech played into it in
// a loop while a take records. Nothing touches the machine's own server.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const SINK = 'quorvane_null';
export const pulseAvailable = ['pulseaudio', 'pactl', 'paplay', 'espeak-ng'].every(
  (tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0,
);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function startPulse(speech) {
  const dir = mkdtempSync(join(tmpdir(), 'quorvane-pulse-'));
  const server = `unix:${join(dir, 'pa.sock')}`;
  const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, PULSE_SERVER: server };
  const child = spawn('pulseaudio', [
    '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--disable-shm=yes',
    `--load=module-native-protocol-unix socket=${join(dir, 'pa.sock')} auth-anonymous=1`,
    `--load=module-null-sink sink_name=${SINK}`,
  ], { env, stdio: 'ignore' });
  const pactl = (...args) => spawnSync('pactl', args, { env, encoding: 'utf8' });
  for (let i = 0; i < 200 && pactl('info').status !== 0; i++) await sleep(50);
  if (pactl('set-default-source', `${SINK}.monitor`).status !== 0) throw new Error('the private PulseAudio server did not start');
  const wav = join(dir, 'speech.wav');
  spawnSync('espeak-ng', ['-w', wav, speech]);

  let playing = null;
  return {
    server,
    pactl,
    /** Plays the speech into the sink over and over until `quiet`. */
    speak() {
      if (playing) return;
      const state = { on: true, child: null };
      const again = () => {
        if (!state.on) return;
        state.child = spawn('paplay', [`--device=${SINK}`, wav], { env, stdio: 'ignore' });
        state.child.on('exit', again);
      };
      again();
      playing = state;
    },
    quiet() {
      if (!playing) return;
      playing.on = false;
      playing.child?.kill('SIGTERM');
      playing = null;
    },
    kill() {
      this.quiet();
      child.kill('SIGKILL');
    },
    stop() {
      this.kill();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
