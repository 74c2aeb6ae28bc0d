// Waits for what a test means, however busy the machine. Playwright's
// waitForFunction takes only a synchronous predicate: an async one answers a
// promise, which counts as true at once, so a value the page has to ask for
// (an invoke, the clipboard) is polled here instead.

export const POLL_TIMEOUT_MS = 30000;
const POLL_INTERVAL_MS = 50;

/**
 * Reads `read()` again and again until `until` holds of its answer (by
 * default, until the answer is truthy), and answers that value. After
 * `timeout` it throws, naming `what` and the last value seen.
 */
export async function eventually(read, { until = Boolean, timeout = POLL_TIMEOUT_MS, what = 'the condition' } = {}) {
  const giveUp = Date.now() + timeout;
  for (;;) {
    const value = await read();
    if (until(value)) return value;
    if (Date.now() > giveUp) throw new Error(`${what}: still not there after ${timeout} ms; last seen ${JSON.stringify(value)}`);
    await new Promise((r) => setTimeout(r, POLL_INTERVAL_MS));
  }
}

/** `eventually` of `page.evaluate(fn, arg)`. */
export function pollUntil(page, fn, arg, options = {}) {
  return eventually(() => page.evaluate(fn, arg), { what: 'the page', ...options });
}

/**
 * Waits until the page's `window[name]` is set, polled by the page's own
 * timers. For timing a page: waitForFunction first loads Playwright's
 * injected script into it, tens of milliseconds of the page's thread.
 */
export function pageGlobalSet(page, name, timeout = 60_000) {
  return page.evaluate(([key, ms]) => new Promise((resolve, reject) => {
    const began = performance.now();
    const poll = () => {
      if (window[key] !== undefined) resolve();
      else if (performance.now() - began > ms) reject(new Error(`window.${key} was never set`));
      else setTimeout(poll, 5);
    };
    poll();
  }), [name, timeout]);
}
