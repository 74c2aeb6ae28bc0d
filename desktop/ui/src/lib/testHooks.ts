// Hooks for the browser tests, installed only when the page is served by the
// test host: the command channel, the stores and the Markdown reader, on
// `window.__quorvaneTest`. A chunk of its own, so no window of the desktop
// loads it.
import { bridge, currentTransport } from './bridge/client';
import { toFailure } from './bridge/failure';
import { diagEvent } from './diag';
import { docToMarkdown, markdownToDoc } from './editor/markdown';
import * as data from './stores/data.svelte';
import * as drafts from './stores/drafts';
import { pairing } from './stores/pairing.svelte';
import * as settings from './stores/settings.svelte';
import * as shortcuts from './stores/shortcuts.svelte';
import { sync } from './stores/sync.svelte';
import * as synced from './stores/syncedSettings.svelte';
import * as toast from './stores/toast.svelte';
import { toastFailure } from './stores/toast.svelte';
import * as ui from './stores/ui.svelte';
import * as writes from './stores/writes';

export function installTestHooks(): void {
  (window as unknown as Record<string, unknown>).__quorvaneTest = {
    invoke: (name: string, args?: Record<string, unknown>) =>
      currentTransport().invoke(name, args).then((ok) => ({ ok }), (e) => ({ error: toFailure(e) })),
    toastFailureOf: (name: string) => currentTransport().invoke(name).catch((e) => toastFailure(e)),
    bridge,
    stores: { data, drafts, pairing, settings, shortcuts, sync, synced, toast, ui, writes },
    markdown: { docToMarkdown, markdownToDoc },
    diagEvent,
  };
}
