import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vitest/config';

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
