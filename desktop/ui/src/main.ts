// The page's start, once per window: error reporting first, then the OS's
// clock and languages (with the language's wording), this window's label and
// the notebook's state, asked for together and all awaited, then the root
// this window shows.
import { mount } from 'svelte';
import './app.css';
import App from './App.svelte';
import DictationPill from './DictationPill.svelte';
import NotebookUnavailable from './NotebookUnavailable.svelte';
import QuickCapture from './QuickCapture.svelte';
import { bridge, currentTransport, invoke, windowLabel } from './lib/bridge/client';
import { toFailure } from './lib/bridge/failure';
import { loadWording } from './lib/copy';
import { warmFormatters } from './lib/format';
import type { FakeTransport } from './lib/bridge/fake';
import type { NotebookOpenFailure, ParseOptions } from './lib/bridge/records';
import { substituteParse } from './lib/overlays/substituteParser';
import * as data from './lib/stores/data.svelte';
import * as drafts from './lib/stores/drafts';
import { docToMarkdown, markdownToDoc } from './lib/editor/markdown';
import * as toast from './lib/stores/toast.svelte';
import { toastFailure } from './lib/stores/toast.svelte';
import * as settings from './lib/stores/settings.svelte';
import * as shortcuts from './lib/stores/shortcuts.svelte';
import * as synced from './lib/stores/syncedSettings.svelte';
import * as ui from './lib/stores/ui.svelte';
import * as writes from './lib/stores/writes';
import { pairing } from './lib/stores/pairing.svelte';
import { sync } from './lib/stores/sync.svelte';
import { diagEvent, installErrorHandlers, setDiagWindow } from './lib/diag';
import { FIRST_PAGE_WAIT_MS, followOsClock, followOsLanguages, withCap } from './lib/startup-reads';

async function start(): Promise<void> {
  installErrorHandlers();
  // None of these reads waits on another: they go out at once, and the root
  // is mounted only once all have settled.
  const labelRead = windowLabel();
  // The main window's first drawing waits on the feed's first page: asked for
  // as soon as the label is known, it goes out ahead of the requests the
  // views and followers make, and the root is mounted once it is answered
  // (or has failed, or is late), so that the feed draws its first cards in
  // the very update that mounts it rather than in a second round of layout.
  const prefetched = labelRead.then((label) => {
    if (label !== 'main') return;
    settings.initSettings();
    const sort = settings.prefs.timelineSort === 'updated' ? 'updated' : 'created';
    const answered = withCap(() => data.prefetchFirstPage(sort), FIRST_PAGE_WAIT_MS);
    // While the page is read, the formatting data the cards need is loaded.
    warmFormatters();
    return answered;
  });
  // An unanswered question is not a failure.
  const failureRead = invoke('notebook_open_failure').catch((): NotebookOpenFailure | null => null);
  // The device language's lines, a chunk of their own, load once the OS has
  // named it (none for English); a failed load leaves the page in English.
  const wordingRead = followOsLanguages().then(() => loadWording().catch(() => {}));
  const [, , label, failure] = await Promise.all([followOsClock(), wordingRead, labelRead, failureRead, prefetched]);
  setDiagWindow(label);
  // Outside the desktop shell no native parser answers; the capture card
  // reads words with the small English-only substitute.
  const transport = currentTransport();
  if (transport.kind === 'fake')
    (transport as FakeTransport).on('parse_capture', (args) =>
      substituteParse(String(args.raw ?? ''), (args.configOverrides ?? {}) as ParseOptions, data.data.categories));
  const target = document.getElementById('app')!;
  if (failure === 'storageFull' || failure === 'cannotOpen') mount(NotebookUnavailable, { target, props: { failure } });
  else if (label === 'quickcapture') mount(QuickCapture, { target });
  else if (label === 'dictation') mount(DictationPill, { target });
  else mount(App, { target });

  // Hooks for the browser tests, only when served by the test host.
  if (currentTransport().kind === 'testhost') {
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
  document.documentElement.setAttribute('data-started', 'true');
}

void start();
