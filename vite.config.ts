import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The interface is built into ui/dist and embedded into the native executable at build time.
// Relative asset paths: the entry page loads its script and style sheet by relative path.
export default defineConfig({
  root: 'ui/assets',
  base: './',
  publicDir: 'public',
  plugins: [react()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  test: {
    root: '.',
    include: ['ui/**/*.test.{ts,tsx}'],
    environment: 'jsdom',
    globals: true,
  },
});
