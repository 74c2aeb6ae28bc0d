// The page's start, once per window: error reporting first, then the OS's
// clock and languages (with the language's wording), this window's label and
// the notebook's state, asked for together and all awaited, then the root
// this window shows.
import { mount, type Component } from 'svelte';
import './app.css';
import { currentTransport, invoke, windowLabel } from './lib/bridge/client';
import { loadWording } from './lib/copy';
import { warmFormatters } from './lib/format';
import type { FakeTransport } from './lib/bridge/fake';
import type { NotebookOpenFailure, ParseOptions } from './lib/bridge/records';
import * as data from './lib/stores/data.svelte';
import * as settings from './lib/stores/settings.svelte';
import { installErrorHandlers, setDiagWindow } from './lib/diag';
import { FIRST_PAGE_WAIT_MS, followOsClock, followOsLanguages, withCap } from './lib/startup-reads';

// Each window loads only the root it shows, a chunk of its own, asked for as
// soon as the window's label is known, beside the start-up reads: the hidden
// capture panel and pill never load the application, and the main window's
// root is read while its first reads are answered.
// One loader for each root, each its own import: the build then fetches
// every chunk with its own scripts and style sheets (an import chosen inside
// one expression would be given the last one's).
const roots: Record<string, () => Promise<{ default: Component<any> }>> = {
  quickcapture: () => import('./QuickCapture.svelte'),
  dictation: () => import('./DictationPill.svelte'),
  main: () => import('./App.svelte'),
};
const rootFor = (label: string) => (roots[label] ?? roots.main)();

async function start(): Promise<void> {
  installErrorHandlers();
  // None of these reads waits on another: they go out at once, and the root
  // is mounted only once all have settled.
  const labelRead = windowLabel();
  const rootRead = labelRead.then(rootFor);
  // The main window's first drawing waits on the feed's first page: asked for
  // as soon as the label is known, it goes out ahead of the requests the
  // views and followers make, and the root is mounted once it is answered
  // (or has failed, or is late), so that the feed draws its first cards in
  // the very update that mounts it rather than in a second round of layout.
  const prefetched = labelRead.then((label) => {
    if (label !== 'main') return;
    settings.initSettings();
    // A launch before the first-run flow is finished shows that flow first:
    // its chunk is read beside the root, not once the root has mounted.
    if (!settings.onboarding.done) void import('./lib/views/onboarding/OnboardingFlow.svelte');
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
  if (transport.kind === 'fake') {
    const { substituteParse } = await import('./lib/overlays/substituteParser');
    (transport as FakeTransport).on('parse_capture', (args) =>
      substituteParse(String(args.raw ?? ''), (args.configOverrides ?? {}) as ParseOptions, data.data.categories));
  }
  const target = document.getElementById('app')!;
  if (failure === 'storageFull' || failure === 'cannotOpen') {
    const { default: NotebookUnavailable } = await import('./NotebookUnavailable.svelte');
    mount(NotebookUnavailable, { target, props: { failure } });
  } else {
    mount((await rootRead).default, { target });
  }

  // Hooks for the browser tests, only when served by the test host.
  if (transport.kind === 'testhost') (await import('./lib/testHooks')).installTestHooks();
  document.documentElement.setAttribute('data-started', 'true');
}

void start();
