// The test host: the same native side served on 127.0.0.1. Calls are POSTs,
// events one server-sent event stream for this window's label.
import { DEFAULT_PLATFORM, ListenerSet, readPlatform, unwrapAnswer, type Transport, type WindowMeta } from './transport';

export interface TestHostLocation {
  origin: string;
  search: string;
}

const TOKEN_KEY = 'quorvane.testHostToken';

/** The test host is any page served over http from the loopback address. */
export function testHostAvailable(loc: Location | TestHostLocation = location): boolean {
  return /^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?$/.test(loc.origin);
}

export function testHostLabel(search: string): string {
  return new URLSearchParams(search).get('label') || 'main';
}

export function createTestHostTransport(loc: TestHostLocation = location, fetchFn: typeof fetch = fetch.bind(globalThis)): Transport {
  const params = new URLSearchParams(loc.search);
  const label = params.get('label') || 'main';
  let token = params.get('token') ?? '';
  try {
    if (token) sessionStorage.setItem(TOKEN_KEY, token);
    else token = sessionStorage.getItem(TOKEN_KEY) ?? '';
  } catch {
    /* storage refused: the cookie still carries the token */
  }
  const headers = (): Record<string, string> => ({
    'Content-Type': 'application/json',
    'X-Quorvane-Window': label,
    ...(token ? { Authorization: `Bearer ${token}` } : {}),
  });
  const listeners = new ListenerSet();
  let stream: EventSource | null = null;
  const openStream = () => {
    if (stream || typeof EventSource === 'undefined') return;
    const q = new URLSearchParams({ label });
    if (token) q.set('token', token);
    stream = new EventSource(`${loc.origin}/__events?${q}`);
    stream.onmessage = (m) => {
      try {
        const { event, payload } = JSON.parse(m.data) as { event: string; payload: unknown };
        listeners.deliver(event, payload);
      } catch {
        /* a message the page cannot read is dropped */
      }
    };
  };

  return {
    kind: 'testhost',
    async invoke(name, args) {
      let response: Response;
      try {
        response = await fetchFn(`${loc.origin}/__invoke/${encodeURIComponent(name)}`, {
          method: 'POST',
          headers: headers(),
          body: JSON.stringify(args ?? {}),
          credentials: 'same-origin',
        });
      } catch (e) {
        throw { kind: 'transport', message: `The test host did not answer ${name}.` };
      }
      if (response.status !== 200)
        throw { kind: 'transport', message: `The test host answered ${name} with status ${response.status}.` };
      return unwrapAnswer(await response.text());
    },
    async listen(event, handler) {
      openStream();
      return listeners.add(event, handler);
    },
    async meta(): Promise<WindowMeta> {
      try {
        const q = new URLSearchParams({ label });
        const response = await fetchFn(`${loc.origin}/__meta?${q}`, { headers: headers(), credentials: 'same-origin' });
        if (response.ok) {
          const body = (await response.json()) as { label?: unknown; platform?: unknown };
          return { label, platform: readPlatform(body.platform) };
        }
      } catch {
        /* fall back to the defaults below */
      }
      return { label, platform: DEFAULT_PLATFORM };
    },
  };
}
