// The floating windows' page (the quick-capture panel and the dictation
// pill): each loads only the root it shows, a chunk of its own, asked for as
// soon as the window's label is known, beside the start-up reads; neither
// loads the application.
import type { Component } from 'svelte';
import './app.css';
import { startPage } from './lib/pageStart';

// One loader for each root, each its own import: the build then fetches
// every chunk with its own scripts and style sheets (an import chosen inside
// one expression would be given the last one's).
const roots: Record<string, () => Promise<{ default: Component<any> }>> = {
  quickcapture: () => import('./QuickCapture.svelte'),
  dictation: () => import('./DictationPill.svelte'),
  main: () => import('./App.svelte'),
};
startPage((label) => (roots[label] ?? roots.main)().then((m) => m.default));
