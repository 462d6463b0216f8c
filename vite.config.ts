import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// One source for the version: package.json (CMake's project() carries the same number; a native test checks).
const { version } = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as { version: string };

// The interface is built into ui/dist and embedded into the native executable at build time:
// index.html, one script and one style sheet under assets/ (hashed names) and the brand images.
// Relative asset paths: the entry page loads its script and style sheet by relative path.
export default defineConfig({
  root: 'ui/assets',
  base: './',
  publicDir: 'public',
  plugins: [react()],
  define: { __APP_VERSION__: JSON.stringify(version) },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // One script: dynamic imports are inlined, so the embedded table always holds six files.
    // No preload polyfill: with one chunk there is nothing to preload, and the page never fetches its own files.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: { codeSplitting: false },
    },
  },
  test: {
    root: '.',
    include: ['ui/**/*.test.{ts,tsx}'],
    environment: 'jsdom',
    globals: true,
  },
});
