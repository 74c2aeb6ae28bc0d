// The typed command client: one operation per command, the event listeners
// and the shell's own page-side operations, over whichever transport this
// page runs on.
import type { AnswerOf, ArgsOf, CommandName } from './commands';
import { COMMAND_NAMES } from './commands';
import type { EventMap, EventName } from './events';
import { createFakeTransport } from './fake';
import { createTestHostTransport, testHostAvailable } from './testhost';
import { DEFAULT_PLATFORM, type Platform, type Transport, type Unlisten, type WindowMeta } from './transport';
import { createWebviewTransport, webviewAvailable } from './webview';

let transport: Transport | null = null;
let metaCache: Promise<WindowMeta> | null = null;

/** The transport of this page: the web view, else the test host, else an empty fake. */
export function detectTransport(): Transport {
  if (typeof window !== 'undefined' && webviewAvailable(window)) return createWebviewTransport(window);
  if (typeof location !== 'undefined' && testHostAvailable(location)) return createTestHostTransport(location);
  return createFakeTransport();
}

export function setTransport(t: Transport): void {
  transport = t;
  metaCache = null;
}

export function currentTransport(): Transport {
  if (!transport) transport = detectTransport();
  return transport;
}

/** Invokes a command. Rejects with the native failure object, nothing else. */
export function invoke<K extends CommandName>(
  name: K,
  ...args: ArgsOf<K> extends void ? [] : [ArgsOf<K>]
): Promise<AnswerOf<K>> {
  const a = args[0] as Record<string, unknown> | undefined;
  return currentTransport().invoke(name, a) as Promise<AnswerOf<K>>;
}

type Bridge = {
  [K in CommandName]: (...args: ArgsOf<K> extends void ? [] : [ArgsOf<K>]) => Promise<AnswerOf<K>>;
};

/** One operation per command: `bridge.entries_page({...})`. */
export const bridge: Bridge = Object.freeze(
  Object.fromEntries(
    COMMAND_NAMES.map((name) => [name, (...args: unknown[]) => currentTransport().invoke(name, args[0] as Record<string, unknown>)]),
  ),
) as unknown as Bridge;

/**
 * Listens to a native event. A registration that fails leaves the page
 * without that event (the caller's store re-reads on focus) and answers a
 * no-op remover.
 */
export async function listen<E extends EventName>(event: E, handler: (payload: EventMap[E]) => void): Promise<Unlisten> {
  try {
    return await currentTransport().listen(event, handler as (p: unknown) => void);
  } catch {
    return () => {};
  }
}

/**
 * Follows a state that an event announces: registers first, then reads
 * once, then reads again on every event; only the newest read's answer is
 * applied, however the answers arrive.
 */
export async function follow<T>(event: EventName, read: () => Promise<T>, apply: (value: T) => void,
                                onError: (e: unknown) => void = () => {}): Promise<Unlisten> {
  let turn = 0;
  const readOnce = async () => {
    const mine = ++turn;
    try {
      const value = await read();
      if (mine === turn) apply(value);
    } catch (e) {
      if (mine === turn) onError(e);
    }
  };
  const off = await listen(event, () => void readOnce());
  await readOnce();
  return off;
}

/** The shell's own operations ("window:minimize"); the shell checks them against this window's grants. */
export function shellOp(op: `${string}:${string}`, args?: Record<string, unknown>): Promise<unknown> {
  return currentTransport().invoke(op, args);
}

export function emitEvent(event: string, payload: unknown = null): Promise<unknown> {
  return shellOp('event:emit', { event, payload });
}

export function emitTo(target: string, event: string, payload: unknown = null): Promise<unknown> {
  return shellOp('event:emit_to', { target, event, payload });
}

export function windowMeta(): Promise<WindowMeta> {
  if (!metaCache) metaCache = currentTransport().meta().catch(() => ({ label: 'main', platform: DEFAULT_PLATFORM }));
  return metaCache;
}

export async function windowLabel(): Promise<string> {
  return (await windowMeta()).label;
}

export async function platform(): Promise<Platform> {
  return (await windowMeta()).platform;
}

/** A new entry id: a random version-4 UUID in upper case. */
export function newEntryId(): string {
  return crypto.randomUUID().toUpperCase();
}

/** "now" as the page sends it: ISO 8601 UTC with milliseconds. */
export function nowIso(at: Date = new Date()): string {
  return at.toISOString();
}
