// The desktop web view: calls go through the shell's script message handler
// (with a reply), events arrive as script the shell evaluates in this page.
import { ListenerSet, readPlatform, unwrapAnswer, type Transport, type WindowMeta } from './transport';

interface Handler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __QUORVANE__?: { label?: unknown; platform?: unknown };
    __quorvaneEvent?: (name: string, payload: unknown) => void;
    webkit?: { messageHandlers?: Record<string, Handler | undefined> };
  }
}

export function webviewAvailable(w: Window = window): boolean {
  return typeof w.webkit?.messageHandlers?.quorvane?.postMessage === 'function';
}

export function createWebviewTransport(w: Window = window): Transport {
  const listeners = new ListenerSet();
  w.__quorvaneEvent = (name, payload) => listeners.deliver(name, payload);
  const handler = w.webkit!.messageHandlers!.quorvane!;
  const meta: WindowMeta = {
    label: typeof w.__QUORVANE__?.label === 'string' ? w.__QUORVANE__.label : 'main',
    platform: readPlatform(w.__QUORVANE__?.platform),
  };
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
