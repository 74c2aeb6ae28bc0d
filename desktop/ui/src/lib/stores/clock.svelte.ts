// The page's "now" for every relative label: ticks on the wall-clock minute,
// re-measured at every tick (a late tick never drifts), and read again at
// once when the window becomes visible or focused (timers stop in sleep).
export const clock = $state({ now: new Date() });

let timer: ReturnType<typeof setTimeout> | undefined;
let started = false;

function tick(): void {
  clock.now = new Date();
  clearTimeout(timer);
  const msLeft = 60_000 - (clock.now.getTime() % 60_000);
  timer = setTimeout(tick, msLeft);
}

export function startClock(): void {
  if (started) return;
  started = true;
  tick();
  window.addEventListener('focus', tick);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') tick();
  });
}
