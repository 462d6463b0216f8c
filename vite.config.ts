import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// One source for the version: package.json (CMake's project() carries the same number; a native test checks).
const { version } = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as { version: string };

// The interface is built into ui/dist and embedded into the native executable at build time (every file
// under ui/dist): index.html, the brand images and under assets/ (hashed names) the entry's small script and
// its style sheet, plus the files loaded later: the interface itself (after the loading screen is painted),
// the sale workspace and the settings panel, with their style sheets.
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
    // No preload polyfill: the desktop engine knows modulepreload.
    modulePreload: { polyfill: false },
  },
  test: {
    root: '.',
    include: ['ui/**/*.test.{ts,tsx}'],
    environment: 'jsdom',
    globals: true,
    setupFiles: ['ui/vitest.setup.ts'],
  },
});
