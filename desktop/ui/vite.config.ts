import { svelte } from '@sveltejs/vite-plugin-svelte';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Plugin, Rollup } from 'vite';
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

// The window marker (a file the build copies as it is) asks for the main
// window's root and the scripts and style sheets it imports as soon as it
// knows the window is the main one, before the page's script has been read:
// the build writes their names into it.
const MAIN_ROOT_FILES = "[] /* the main window's root and its imports, written in by the build */";
const isMainRoot = (id: string) => /(^|\/)src\/App\.svelte$/.test(id);

function nameMainRootInMarker(): Plugin {
  return {
    name: 'name-main-root-in-marker',
    apply: 'build',
    writeBundle(options, bundle) {
      const root = Object.values(bundle).find((f): f is Rollup.OutputChunk => f.type === 'chunk' && f.moduleIds.some(isMainRoot));
      if (!root) throw new Error("no chunk holds the main window's root");
      const files: string[] = [];
      const add = (file: string) => {
        if (!files.includes(`/${file}`)) files.push(`/${file}`);
      };
      // The root's own script first: the marker names it again. The entry's
      // own scripts and style sheets are in the page already.
      const visit = (chunk: Rollup.OutputChunk) => {
        if (chunk.isEntry || files.includes(`/${chunk.fileName}`)) return;
        add(chunk.fileName);
        for (const css of chunk.viteMetadata?.importedCss ?? []) add(css);
        for (const name of chunk.imports) {
          const dep = bundle[name];
          if (dep?.type === 'chunk') visit(dep);
        }
      };
      visit(root);
      const marker = join(options.dir!, 'window-marker.js');
      const text = readFileSync(marker, 'utf8');
      if (!text.includes(MAIN_ROOT_FILES)) throw new Error(`${marker} has no list of the main root's files to fill in`);
      writeFileSync(marker, text.replace(MAIN_ROOT_FILES, JSON.stringify(files)));
    },
  };
}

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
    nameMainRootInMarker(),
  ],
  build: {
    // Maps are built for debugging; the asset-table generator leaves them
    // out of release builds.
    sourcemap: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 4096,
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    include: ['tests/unit/**/*.test.ts'],
    environment: 'happy-dom',
    env: { TZ: 'America/New_York' },
  },
});
