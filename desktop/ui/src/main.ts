// The main window's page. Its root is part of this script, so that with the
// start-up answers the shell delivers with the page the root is drawn in the
// script's first turn; the floating windows have a page of their own
// (card.html), which never loads it.
import './app.css';
import App from './App.svelte';
import { startPage } from './lib/pageStart';

// A floating window's label on this page still gets its own root.
const others: Record<string, () => Promise<{ default: typeof App }>> = {
  quickcapture: () => import('./QuickCapture.svelte'),
  dictation: () => import('./DictationPill.svelte'),
};
startPage((label) => others[label]?.().then((m) => m.default) ?? App);
