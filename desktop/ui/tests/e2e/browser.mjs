// Debian's chromium, driven by playwright-core; never a downloaded browser.
import { existsSync } from 'node:fs';
import { chromium } from 'playwright-core';

// Debian's headless build of the same Chromium when it is there: the same
// engine without the full browser's window machinery, a quarter less
// processor time for the same pages.
const HEADLESS_SHELL = '/usr/bin/chromium-headless-shell';
export const CHROMIUM =
  process.env.QUORVANE_CHROMIUM ?? (existsSync(HEADLESS_SHELL) ? HEADLESS_SHELL : '/usr/bin/chromium');

// A first launch covers the window with onboarding; pages start past it
// unless the test asks for a first launch (`onboarded: false`).
function seedOnboarded() {
  try {
    if (localStorage.getItem('quorvane.settings.v1') === null)
      localStorage.setItem('quorvane.settings.v1', JSON.stringify({ onboardingDone: true }));
  } catch {
    /* a page without storage (about:blank) */
  }
}

export const ARGS = ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
  // Each new window would preload the address bar's two popup pages, each in
  // a renderer of its own: a third of a test page's processor time, for a
  // bar no headless window shows.
  '--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup',
  // Every page comes from the one test host's origin: without this, each new
  // page starts a renderer for its blank first document and another for the
  // host's page.
  '--disable-site-isolation-trials'];

// The suite's runner starts one browser for all its files and names it here;
// a file run alone, or one that needs flags of its own, launches its own.
export const SHARED_BROWSER = 'QUORVANE_E2E_BROWSER';

export function launchServer() {
  return chromium.launchServer({ executablePath: CHROMIUM, headless: true, args: ARGS });
}

export async function launch(extraArgs = [], { onboarded = true } = {}) {
  const shared = extraArgs.length === 0 ? process.env[SHARED_BROWSER] : undefined;
  // Closing a connected browser closes only the contexts this file made.
  const browser = shared
    ? await chromium.connect(shared)
    : await chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...ARGS, ...extraArgs] });
  if (!onboarded) return browser;
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    await context.addInitScript(seedOnboarded);
    return context;
  };
  browser.newPage = async (options) => {
    const context = await browser.newContext(options);
    const page = await context.newPage();
    page.on('close', () => void context.close().catch(() => {}));
    return page;
  };
  return browser;
}

// The content security policy's directives, in the order the pages are served with.
export const DIRECTIVES = ['default-src', 'img-src', 'font-src', 'style-src', 'script-src', 'connect-src', 'object-src', 'base-uri', 'frame-ancestors'];

// Adds an inline script to the page: whether it ran, and the directive the
// policy reported it under.
export function tryInlineScript(page) {
  return page.evaluate(async () => {
    const violation = new Promise((r) => document.addEventListener('securitypolicyviolation', (e) => r(e.violatedDirective), { once: true }));
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.head.appendChild(s);
    return { directive: await violation, ran: window.__inlineRan === true };
  });
}
