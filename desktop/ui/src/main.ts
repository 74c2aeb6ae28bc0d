// Every window's page. Each window loads only the root it shows, a chunk of
// its own picked by the window's label: the hidden capture panel and pill
// never load the application, and the main window's root is read while its
// first reads are answered (the window marker asks for it before this script
// has run).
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
