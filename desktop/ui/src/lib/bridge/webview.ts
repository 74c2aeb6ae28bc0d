// The desktop web view: calls go through the shell's script message handler
// (with a reply), events arrive as script the shell evaluates in this page.
import type { EventName } from './events';
import { ListenerSet, readPlatform, unwrapAnswer, type Transport, type WindowMeta } from './transport';

interface Handler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __QUORVANE__?: { label?: unknown; platform?: unknown };
    __quorvaneEvent?: (name: string, payload: unknown) => void;
    /** Events that came before this bridge existed, kept by the window's bootstrap. */
    __quorvaneEarly?: unknown;
    webkit?: { messageHandlers?: Record<string, Handler | undefined> };
  }
}

export function webviewAvailable(w: Window = window): boolean {
  return typeof w.webkit?.messageHandlers?.quorvane?.postMessage === 'function';
}

// A floating window's own events, kept until its root listens for them: its
// page starts after the main window's, so the shortcut that shows it can
// come first. Broadcasts every window hears are not kept: a root reads
// their state when it starts.
const OWN_EVENTS: Record<string, readonly EventName[]> = {
  quickcapture: ['quickcapture:summon', 'quickcapture:voice-press', 'quickcapture:voice-release'],
  dictation: ['dictation:press', 'dictation:release', 'dictation:chord', 'dictation:esc', 'dictation:own-app-taken'],
};

export function createWebviewTransport(w: Window = window): Transport {
  const handler = w.webkit!.messageHandlers!.quorvane!;
  const meta: WindowMeta = {
    label: typeof w.__QUORVANE__?.label === 'string' ? w.__QUORVANE__.label : 'main',
    platform: readPlatform(w.__QUORVANE__?.platform),
  };
  const listeners = new ListenerSet(new Set(OWN_EVENTS[meta.label] ?? []));
  const early = Array.isArray(w.__quorvaneEarly) ? w.__quorvaneEarly : [];
  w.__quorvaneEarly = undefined;
  w.__quorvaneEvent = (name, payload) => listeners.deliver(name, payload);
  for (const entry of early) {
    if (Array.isArray(entry) && typeof entry[0] === 'string') listeners.deliver(entry[0], entry[1]);
  }
  return {
    kind: 'webview',
    async invoke(name, args) {
      const answer = await handler.postMessage({ name, args: args ?? {} });
      return unwrapAnswer(answer);
    },
    async listen(event, handlerFn) {
      const off = listeners.add(event, handlerFn);
      return off;
    },
    async meta() {
      return meta;
    },
  };
}
