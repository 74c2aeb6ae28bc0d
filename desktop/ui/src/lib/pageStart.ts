// The page's start, once per window: error reporting first, then the OS's
// clock and languages (with the language's wording), this window's label and
// the notebook's state, asked for together and all awaited, then the root
// this window shows. The main window, given those answers with its page,
// draws its root as soon as the root's chunk is in instead (see
// startAnswers.ts).
import { mount, unmount, type Component } from 'svelte';
import { afterFirstPaint } from './afterFirstPaint';
import { currentTransport, invoke, windowLabel } from './bridge/client';
import type { FakeTransport } from './bridge/fake';
import type { NotebookOpenFailure, ParseOptions } from './bridge/records';
import { loadWording, setDeviceLanguages, wordingLoaded } from './copy';
import { installErrorHandlers, placeOf, report, setDiagWindow } from './diag';
import { setClockLocale, warmFormatters } from './format';
import { takeStartAnswers } from './startAnswers';
import { FIRST_PAGE_WAIT_MS, followOsClock, followOsLanguages, withCap } from './startup-reads';
import * as data from './stores/data.svelte';
import { followNotebookClosed } from './stores/notebookClosed.svelte';
import * as settings from './stores/settings.svelte';

type Root = Component<any>;

/** The root each label shows, a chunk of its own. */
export type RootOf = (label: string) => Promise<Root>;

const onboardingFlow = () => import('./views/onboarding/OnboardingFlow.svelte');

const release = () => document.documentElement.removeAttribute('data-held');

export function startPage(rootOf: RootOf): void {
  installErrorHandlers();
  const delivered = startNow(rootOf);
  if (delivered) return;
  release();
  void start(rootOf);
}

// The main window with its start-up answers delivered: they are applied as
// the reads below would apply them, and the root is mounted once its chunk
// (and on a first launch the first-run flow's) is in. Null (nothing done
// beyond reading them) when the page must ask instead: a window other than
// the main one, no answers, a notebook that did not open, or a device
// language whose wording is a chunk still to load. The document is let go
// whatever happens; a root that fails to load sends the page down the
// asking road, where it is asked for again.
function startNow(rootOf: RootOf): Promise<void> | null {
  if (currentTransport().kind !== 'webview' || window.__QUORVANE__?.label !== 'main') return null;
  const answers = takeStartAnswers();
  if (!answers || answers.openFailure !== null) return null;
  settings.initSettings();
  const sort = settings.prefs.timelineSort === 'updated' ? 'updated' : 'created';
  const rows = answers.firstPages[sort];
  if (!rows) return null;
  setDeviceLanguages(answers.languages);
  if (!wordingLoaded()) return null;
  const rootRead = rootOf('main');
  // A failed load is tried again when the root shows the flow.
  const flowRead = settings.onboarding.done ? null : onboardingFlow().catch(() => {});
  setClockLocale(answers.clockLocale);
  data.adoptFirstPage(sort, rows);
  setDiagWindow('main');
  return (async () => {
    let root: Root;
    try {
      root = await rootRead;
      await flowRead;
    } catch {
      release();
      return start(rootOf);
    }
    try {
      const target = document.getElementById('app')!;
      followClose('main', target, mount(root, { target }));
      document.documentElement.setAttribute('data-started', 'true');
    } finally {
      // A mount that throws leaves what it drew in sight (the error is reported).
      release();
    }
  })();
}

async function showUnavailable(target: HTMLElement, failure: NotebookOpenFailure): Promise<void> {
  const { default: NotebookUnavailable } = await import('../NotebookUnavailable.svelte');
  mount(NotebookUnavailable, { target, props: { failure } });
}

// At the latest, for a window never drawn (the hidden quick-capture panel).
const FOLLOW_CLOSE_AT_THE_LATEST_MS = 500;

// A window that shows the notebook follows its closing while the program
// runs, from its first frame on (that frame waits on no question): the main
// window then shows the cannot-open screen in place of its root, the
// quick-capture window says it in place of its card (and still hides as it
// does). The dictation pill shows no notes and is left as it is.
function followClose(label: string, target: HTMLElement, shown: Record<string, any>): void {
  if (label !== 'main' && label !== 'quickcapture') return;
  const swap = async (failure: NotebookOpenFailure) => {
    try {
      await unmount(shown);
    } catch (e) {
      // Whatever it left is cleared below; the error is reported.
      report(e, placeOf(undefined, undefined, undefined, e instanceof Error ? e.stack : undefined));
    }
    target.replaceChildren();
    await showUnavailable(target, failure);
  };
  afterFirstPaint(() => {
    void followNotebookClosed(label === 'main' ? (failure) => void swap(failure) : undefined);
  }, FOLLOW_CLOSE_AT_THE_LATEST_MS);
}

async function start(rootOf: RootOf): Promise<void> {
  // None of these reads waits on another: they go out at once, and the root
  // is mounted only once all have settled.
  const labelRead = windowLabel();
  const rootRead = labelRead.then(rootOf);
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
    if (!settings.onboarding.done) void onboardingFlow();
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
    const { substituteParse } = await import('./overlays/substituteParser');
    (transport as FakeTransport).on('parse_capture', (args) =>
      substituteParse(String(args.raw ?? ''), (args.configOverrides ?? {}) as ParseOptions, data.data.categories));
  }
  const target = document.getElementById('app')!;
  if (failure === 'storageFull' || failure === 'cannotOpen') {
    await showUnavailable(target, failure);
  } else {
    followClose(label, target, mount(await rootRead, { target }));
  }

  // Hooks for the browser tests, only when served by the test host.
  if (transport.kind === 'testhost') (await import('./testHooks')).installTestHooks();
  document.documentElement.setAttribute('data-started', 'true');
}
