#!/usr/bin/env node
// Offline catalogue search at scale: a generated 100,000-product snapshot searched in Debian's Chromium.
// Prints medians and p95 of the scan lookup (exact code) and of the name search, each with the index and
// with the literal scan, their ratios, and the index build. Figures only: it never fails on time.
//
// With --paint-samples N (default 100; 0 skips it) it also mounts the sale view on that snapshot in a
// second page and times scanner reads from the code to the frame after the new cart line was painted.
//
// usage: node bench/search/run.mjs [--products N] [--samples N] [--literal-samples N] [--paint-samples N]
import { mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import react from '@vitejs/plugin-react';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const { values } = parseArgs({
  options: {
    products: { type: 'string', default: '100000' },
    samples: { type: 'string', default: '1000' },
    'literal-samples': { type: 'string', default: '40' },
    'paint-samples': { type: 'string', default: '100' },
    // Writes the search page's bundle to this file and stops (bench/search/webkit.py runs it in the desktop window).
    'emit-bundle': { type: 'string' },
  },
});
const PRODUCTS = Number(values.products);
const SAMPLES = Number(values.samples);
const LITERAL_SAMPLES = Number(values['literal-samples']);
const PAINT_SAMPLES = Number(values['paint-samples']);
const TARGETS = { scan: 5, name: 30 };
const CHROMIUM_PATH = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
const CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
// A page served (by the route below, never the network) from localhost with these headers is cross-origin isolated, so performance.now() has its finer resolution.
const ORIGIN = 'http://localhost:9';
const ISOLATION = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };

/** One page script (and its style sheet, if any) bundled from an entry of this folder. */
async function bundle(entry) {
  const outDir = await mkdtemp(join(tmpdir(), 'tavrin-search-bench-'));
  try {
    await build({
      configFile: false,
      root,
      logLevel: 'warn',
      plugins: [react()],
      define: { 'process.env.NODE_ENV': JSON.stringify('production') },
      build: {
        outDir,
        emptyOutDir: true,
        minify: true,
        lib: { entry: join(here, entry), formats: ['iife'], name: 'SearchBenchBundle', fileName: () => 'bundle.js' },
      },
    });
    const files = await readdir(outDir);
    const css = files.find((file) => file.endsWith('.css'));
    return {
      script: await readFile(join(outDir, 'bundle.js'), 'utf8'),
      style: css ? await readFile(join(outDir, css), 'utf8') : '',
    };
  } finally {
    await rm(outDir, { recursive: true, force: true });
  }
}

function stats(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  return { n: sorted.length, median: at(0.5), p95: at(0.95), mean: sorted.reduce((s, v) => s + v, 0) / sorted.length };
}

const ms = (value) => (value < 10 ? value.toFixed(3) : value.toFixed(1)).padStart(9);
const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(1)}x` : 'n/a (below timer resolution)');

const search = await bundle('page.ts');
if (values['emit-bundle']) {
  await writeFile(values['emit-bundle'], search.script);
  process.exit(0);
}
const paint = PAINT_SAMPLES > 0 ? await bundle('paint.tsx') : undefined;
const userDataDir = await mkdtemp(join(tmpdir(), 'tavrin-search-bench-profile-'));
const context = await chromium.launchPersistentContext(userDataDir, { executablePath: CHROMIUM_PATH, headless: true, args: CHROMIUM_FLAGS });
try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.route(`${ORIGIN}/**`, (route) => route.fulfill({
    status: 200,
    headers: { 'Content-Type': 'text/html; charset=utf-8', ...ISOLATION },
    body: '<!doctype html><meta charset="utf-8"><title>search bench</title>',
  }));
  await page.goto(`${ORIGIN}/`);
  await page.addScriptTag({ content: search.script });
  const isolated = await page.evaluate(() => globalThis.crossOriginIsolated === true);
  const setup = await page.evaluate(([count]) => globalThis.SearchBench.setup(count, 20261215), [PRODUCTS]);
  const build = stats(await page.evaluate(() => globalThis.SearchBench.indexBuild(5)));
  const agree = await page.evaluate(() => globalThis.SearchBench.agree(20));
  const run = async (kind, samples) => {
    // A short warm-up so the figures are the steady state of an open terminal, not the first compile.
    await page.evaluate(([k]) => globalThis.SearchBench.measure(k, 5), [kind]);
    const result = await page.evaluate(([k, n]) => globalThis.SearchBench.measure(k, n), [kind, samples]);
    return { ...stats(result.ms), found: result.found };
  };
  const rows = [
    ['scan lookup', 'indexed', await run('scan-indexed', SAMPLES), TARGETS.scan],
    ['scan lookup', 'literal', await run('scan-literal', LITERAL_SAMPLES), TARGETS.scan],
    ['name search', 'indexed', await run('name-indexed', SAMPLES), TARGETS.name],
    ['name search', 'literal', await run('name-literal', LITERAL_SAMPLES), TARGETS.name],
  ];
  const version = context.browser()?.version() ?? (await page.evaluate(() => navigator.userAgent));

  console.log(`Offline catalogue search: ${setup.products.toLocaleString('en')} products, ${setup.codes.toLocaleString('en')} codes`
    + ` (generated in ${setup.generateMs.toFixed(0)} ms), Chromium ${version}, timer ${isolated ? 'fine (cross-origin isolated)' : 'coarse (~0.1 ms)'}`);
  console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(1)).join(' ')} (other work inflates every figure)`);
  console.log(`indexed and literal answers agree on the sampled texts: ${agree ? 'yes' : 'NO'}`);
  console.log(`index build (once per snapshot): median ${build.median.toFixed(1)} ms, max ${Math.max(build.p95, build.median).toFixed(1)} ms over ${build.n} builds`);
  console.log('');
  console.log('operation     search    samples   median ms    p95 ms   mean ms   target p95   p95/target');
  for (const [operation, kind, s, target] of rows) {
    console.log(`${operation.padEnd(13)} ${kind.padEnd(8)} ${String(s.n).padStart(8)} ${ms(s.median)}   ${ms(s.p95)} ${ms(s.mean)}   < ${String(target).padStart(3)} ms   ${(s.p95 / target).toFixed(3).padStart(9)}`);
  }
  for (const [operation, kind, s, target] of rows.filter((row) => row[1] === 'indexed')) {
    console.log(`BENCH search_${operation.replace(' ', '_')}_p95_chromium ${s.p95.toFixed(3)} ms <${target}`);
  }
  console.log('');
  for (const operation of ['scan lookup', 'name search']) {
    const [indexed, literal] = rows.filter((row) => row[0] === operation).map((row) => row[2]);
    console.log(`${operation}: literal/indexed median ${ratio(literal.median, indexed.median)}, p95 ${ratio(literal.p95, indexed.p95)}, mean ${ratio(literal.mean, indexed.mean)}`);
  }

  if (paint) {
    const view = context.pages().length > 1 ? context.pages()[1] : await context.newPage();
    await view.route(`${ORIGIN}/**`, (route) => route.fulfill({
      status: 200,
      headers: { 'Content-Type': 'text/html; charset=utf-8', ...ISOLATION },
      body: '<!doctype html><meta charset="utf-8"><title>paint bench</title>',
    }));
    await view.goto(`${ORIGIN}/`);
    if (paint.style) await view.addStyleTag({ content: paint.style });
    await view.addScriptTag({ content: paint.script });
    await view.evaluate(([count]) => globalThis.PaintBench.mount(count, 20261215), [PRODUCTS]);
    await view.evaluate(() => globalThis.PaintBench.scans(5, 5));
    const s = stats(await view.evaluate(([n]) => globalThis.PaintBench.scans(n, 10), [PAINT_SAMPLES]));
    console.log('');
    console.log(`scan to painted line (sale view, offline, a new sale every 10 reads; includes waiting for the next frame):`);
    console.log(`  ${s.n} reads: median ${s.median.toFixed(1)} ms, p95 ${s.p95.toFixed(1)} ms, mean ${s.mean.toFixed(1)} ms`);
  }
} finally {
  await context.close().catch(() => {});
  await rm(userDataDir, { recursive: true, force: true });
}
