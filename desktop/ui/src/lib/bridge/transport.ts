// The one door between the page and the native side. Three implementations:
// the desktop web view, the test host (HTTP and server-sent events) and an
// in-memory fake. The wire contract is in desktop/ui/TRANSPORT.md.

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

export interface Platform {
  os: 'linux' | 'macos';
  /** The key shortcuts are drawn and bound with. */
  modifier: 'ctrl' | 'meta';
  /** True only where the build hides features other systems lack. */
  systemHides: boolean;
}

export interface WindowMeta {
  label: string;
  platform: Platform;
}

export interface Transport {
  readonly kind: 'webview' | 'testhost' | 'fake';
  /** Resolves with the answer, or rejects with the failure object as sent. */
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Registers a listener for a native event; the answer removes it. */
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
  meta(): Promise<WindowMeta>;
}

export const DEFAULT_PLATFORM: Platform = { os: 'linux', modifier: 'ctrl', systemHides: false };

/** The answer object of the channel: {ok} or {error}. */
export function unwrapAnswer(answer: unknown): unknown {
  const a = typeof answer === 'string' ? safeParse(answer) : answer;
  if (typeof a === 'object' && a !== null) {
    if ('error' in a) throw (a as { error: unknown }).error;
    if ('ok' in a) return (a as { ok: unknown }).ok;
  }
  throw { kind: 'transport', message: 'The native side sent an answer the page cannot read.' };
}

function safeParse(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function readPlatform(value: unknown): Platform {
  const p = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>;
  return {
    os: p.os === 'macos' ? 'macos' : 'linux',
    modifier: p.modifier === 'meta' ? 'meta' : 'ctrl',
    systemHides: p.systemHides === true,
  };
}

/** The most events of one name kept for a listener still to come. */
const KEPT_LIMIT = 16;

/**
 * Several listeners per event over one native delivery. Events named in
 * `kept` that come while no listener hears them wait, in order, for the
 * first listener of their name, which hears them as it registers.
 */
export class ListenerSet {
  private handlers = new Map<string, Set<EventHandler>>();
  private unheard = new Map<string, unknown[]>();

  constructor(private readonly kept: ReadonlySet<string> = new Set()) {}

  add(event: string, handler: EventHandler): Unlisten {
    let set = this.handlers.get(event);
    if (!set) this.handlers.set(event, (set = new Set()));
    const own = (payload: unknown) => handler(payload);
    set.add(own);
    const waiting = this.unheard.get(event);
    if (waiting) {
      this.unheard.delete(event);
      for (const payload of waiting) call(event, own, payload);
    }
    return () => {
      set!.delete(own);
    };
  }

  deliver(event: string, payload: unknown): void {
    const set = this.handlers.get(event);
    if (!set?.size && this.kept.has(event)) {
      const waiting = this.unheard.get(event) ?? [];
      if (waiting.length < KEPT_LIMIT) waiting.push(payload);
      this.unheard.set(event, waiting);
      return;
    }
    for (const h of [...(set ?? [])]) call(event, h, payload);
  }
}

function call(event: string, handler: EventHandler, payload: unknown): void {
  try {
    handler(payload);
  } catch (e) {
    console.error(`listener of ${event} failed`, e);
  }
}
