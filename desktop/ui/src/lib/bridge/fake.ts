// The in-memory fake: handlers by command name, events emitted by the test.
import { DEFAULT_PLATFORM, ListenerSet, type Platform, type Transport } from './transport';

export type FakeHandler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface FakeTransport extends Transport {
  /** Answers `name` with the handler's value; a thrown value is the rejection. */
  on(name: string, handler: FakeHandler): void;
  /** Rejects `name` with the failure object. */
  fail(name: string, failure: unknown): void;
  emit(event: string, payload?: unknown): void;
  /** Every call in order, with its arguments. */
  readonly calls: { name: string; args: Record<string, unknown> }[];
  listenerCount(event: string): number;
}

export function createFakeTransport(label = 'main', platform: Platform = DEFAULT_PLATFORM): FakeTransport {
  const handlers = new Map<string, FakeHandler>();
  const listeners = new ListenerSet();
  const counts = new Map<string, number>();
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  return {
    kind: 'fake',
    calls,
    on(name, handler) {
      handlers.set(name, handler);
    },
    fail(name, failure) {
      handlers.set(name, () => {
        throw failure;
      });
    },
    emit(event, payload = null) {
      listeners.deliver(event, payload);
    },
    listenerCount(event) {
      return counts.get(event) ?? 0;
    },
    async invoke(name, args) {
      calls.push({ name, args: args ?? {} });
      const handler = handlers.get(name);
      if (!handler) throw { kind: 'unsupported', message: `no fake answer for ${name}` };
      return await handler(args ?? {});
    },
    async listen(event, handler) {
      counts.set(event, (counts.get(event) ?? 0) + 1);
      const off = listeners.add(event, handler);
      let done = false;
      return () => {
        if (done) return;
        done = true;
        counts.set(event, (counts.get(event) ?? 1) - 1);
        off();
      };
    },
    async meta() {
      return { label, platform };
    },
  };
}
