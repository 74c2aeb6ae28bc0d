import { svelte } from '@sveltejs/vite-plugin-svelte';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// The faces the first screen draws its text in are asked for with the page
// itself, not when the first layout finds them: laid out before they arrive,
// the feed is laid out and drawn twice.
const FIRST_SCREEN_FACES = /^assets\/plus-jakarta-sans-latin-wght-(normal|italic)-[\w-]+\.woff2$/;

function preloadFirstScreenFaces(): Plugin {
  return {
    name: 'preload-first-screen-faces',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        if (!ctx.bundle) return [];
        return Object.keys(ctx.bundle)
          .filter((file) => FIRST_SCREEN_FACES.test(file))
          // The upright face first: every screen draws in it.
          .sort((a, b) => Number(b.includes('-normal-')) - Number(a.includes('-normal-')))
          .map((file) => ({
            tag: 'link',
            attrs: { rel: 'preload', href: `/${file}`, as: 'font', type: 'font/woff2', crossorigin: '' },
            injectTo: 'head' as const,
          }));
      },
    },
  };
}

const isMainRoot = (id: string) => /(^|\/)src\/App\.svelte$/.test(id);

export default defineConfig({
  plugins: [
    svelte({
      // A compiler warning is a fault in the page (a value that never
      // updates, an element a keyboard cannot reach): it fails the build.
      // A capture that is meant is marked where it stands with svelte-ignore.
      onwarn(warning) {
        const at = warning.filename ? `${warning.filename}:${warning.start?.line ?? 0}:${warning.start?.column ?? 0} ` : '';
        throw new Error(`${at}${warning.message} (${warning.code})`);
      },
    }),
    preloadFirstScreenFaces(),
  ],
  build: {
    // Maps are built for debugging; the asset-table generator leaves them
    // out of release builds.
    sourcemap: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      output: {
        // The main window's root keeps one name, so that the window marker
        // (a file the build leaves as it is) can ask for it early.
        chunkFileNames: (chunk) => (chunk.moduleIds.some(isMainRoot) ? 'assets/App.js' : 'assets/[name]-[hash].js'),
        // Its style sheet is named for the chunk.
        assetFileNames: (asset) =>
          asset.names.includes('App.css') ? 'assets/App.css' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    include: ['tests/unit/**/*.test.ts'],
    environment: 'happy-dom',
    env: { TZ: 'America/New_York' },
  },
});
