// Debian's chromium, driven by playwright-core; never a downloaded browser.
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.QUORVANE_CHROMIUM ?? '/usr/bin/chromium';

export function launch(extraArgs = []) {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...extraArgs],
  });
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
