#!/usr/bin/env node
// What the page itself keeps while selling, measured where the engine can be told to collect first: the built
// interface in Chromium (browser simulator store) against the ERP stand-in. At each checkpoint the page is left
// idle, every unreachable object is collected (twice, through the DevTools protocol), and the JavaScript heap in
// use and the DOM's counters (nodes, event listeners) are read. Checkpoints: the empty sale workspace with the
// cash open, one open sale of LINES lines, that sale finalised, and every 100 of SALES one-line finalised sales.
//
// In the desktop executable (bench/memory/selling.py) the process figures include what the engine's allocator
// keeps after a peak and when its collector last ran; here only live objects count, so a growth is memory the
// page still reaches: the sale history it keeps on purpose (at most 200 sales, read again from the ERP after
// each sale) or a leak. Figures only: it never fails on size.
//
// usage: node bench/memory/heap.mjs [--sales N] [--lines N]   (needs ui/dist from `npx vite build`, build/erp-sim)
import { access, readFile } from 'node:fs/promises';
import { cpus, loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const { values } = parseArgs({
  options: { sales: { type: 'string', default: '300' }, lines: { type: 'string', default: '100' } },
});
const SALES = Number(values.sales);
const LINES = Number(values.lines);
const CHECKPOINT = 100;
const IDLE_MS = 2_000;
// Live objects kept after the sales, against the empty workspace at the start (MB), and DOM nodes.
const TARGET_HEAP_GROWTH_MB = 5;
if (!Number.isInteger(SALES) || SALES < CHECKPOINT || !Number.isInteger(LINES) || LINES < 1) {
  throw new Error(`--sales must be at least ${CHECKPOINT} and --lines at least 1`);
}

await access(join(root, 'ui/dist/index.html')).catch(() => {
  throw new Error('ui/dist/index.html not found: build the interface first (npx vite build)');
});

/**
 * Barcodes of demo products sold as they are (a price, no variant to choose), one per product, with at least
 * `minStock` units in stock at the ERP stand-in.
 */
async function codes(minStock = 0) {
  const data = JSON.parse(await readFile(join(root, 'erp-sim/demo-data.json'), 'utf8'));
  const stock = data.stock ?? {};
  return data.products
    .filter((p) => p.barcodes?.length && !p.variants?.length && Number(p.price ?? 0) > 0)
    .filter((p) => Number(stock.overrides?.[p.id] ?? stock.default ?? 0) >= minStock)
    .map((p) => p.barcodes[0].code);
}

const lineCodes = (await codes()).slice(0, LINES);
if (lineCodes.length < LINES) throw new Error(`the demo catalogue has ${lineCodes.length} products sold as they are`);
const rotation = await codes(10);

const { startStaticServer } = await import('../../tests/e2e/static-server.mjs');
const server = await startStaticServer(join(root, 'ui/dist'));
process.env.E2E_BASE_URL = server.url;
const { openBrowser } = await import('../../tests/e2e/browser.mjs');
const { startErpSim } = await import('../../tests/e2e/erp-sim.mjs');
const { loginAndActivate, unexpectedErrors } = await import('../../tests/e2e/flows.mjs');
const { openCashOnline, scan, textOf, useKeyboardWedge } = await import('../../tests/e2e/sale-flows.mjs');

const erp = await startErpSim();
const browser = await openBrowser();
const { page, errors } = browser;
const rows = [];
let took = 0;
try {
  await loginAndActivate(page, erp);
  await useKeyboardWedge(page);
  await openCashOnline(page, { warehouseName: 'Depósito Loja Centro', amount: '150.00' });
  await page.keyboard.press('F3');
  await page.locator('.sale-layout').waitFor();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Memory.enable').catch(() => {});

  const cartLines = () => page.locator('.cart-table tbody tr:not(.cart-empty)').count();
  const figure = async (label) => {
    await page.waitForTimeout(IDLE_MS);
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    const { nodes, jsEventListeners } = await cdp.send('Memory.getDOMCounters');
    const row = { label, heapMb: usedSize / 1048576, nodes, listeners: jsEventListeners };
    rows.push(row);
    console.log(`${label.padEnd(40)} heap in use ${row.heapMb.toFixed(2).padStart(7)} MB   DOM nodes ${String(nodes).padStart(6)}   listeners ${String(jsEventListeners).padStart(5)}`);
    return row;
  };
  const add = async (code, before) => {
    await scan(page, code);
    await page.waitForFunction(
      (n) => document.querySelectorAll('.cart-table tbody tr:not(.cart-empty)').length > n,
      before,
      { timeout: 15_000 },
    ).catch(async () => {
      throw new Error(`product ${code} did not reach the cart; the workspace says: ${await textOf(page.locator('.pos-error')).catch(() => '(nothing)')}`);
    });
  };
  const finalise = async () => {
    await page.keyboard.press('F10');
    const dialog = page.locator('.payment-dialog');
    await dialog.locator('button.finalize-payment').click();
    await page.locator('.sale-summary h2', { hasText: 'Nova venda' }).waitFor({ timeout: 60_000 });
    await page.waitForFunction(() => !document.querySelector('.payment-dialog')
      && document.querySelectorAll('.cart-table tbody tr:not(.cart-empty)').length === 0);
  };

  const start = await figure('sale workspace, cash open, empty sale');
  for (let i = 0; i < lineCodes.length; i += 1) await add(lineCodes[i], i);
  if ((await cartLines()) !== LINES) throw new Error(`the open sale has ${await cartLines()} lines, not ${LINES}`);
  await figure(`one open sale of ${LINES} lines`);
  await finalise();
  await figure('that sale finalised (new empty sale)');
  const checkpoints = [];
  const began = Date.now();
  for (let i = 0; i < SALES; i += 1) {
    await add(rotation[i % rotation.length], 0);
    await finalise();
    if ((i + 1) % CHECKPOINT === 0) {
      const paused = Date.now();
      checkpoints.push({ done: i + 1, ...(await figure(`after ${i + 1} more finalised sales`)) });
      took -= Date.now() - paused;
    }
  }
  took += Date.now() - began;
  const unexpected = unexpectedErrors(errors);
  if (unexpected.length) throw new Error(`the page reported errors: ${unexpected.join('; ')}`);

  const last = checkpoints.at(-1);
  console.log();
  console.log(`${SALES} one-line sales finalised online in ${(took / 1000).toFixed(0)} s`);
  console.log(`after ${SALES + 1} finalised sales, against the empty workspace: heap in use ${(last.heapMb - start.heapMb).toFixed(2)} MB, `
    + `DOM nodes ${last.nodes - start.nodes}, listeners ${last.listeners - start.listeners}`);
  for (const [before, after] of checkpoints.slice(0, -1).map((c, i) => [c, checkpoints[i + 1]])) {
    console.log(`from ${before.done} to ${after.done} more sales: heap in use ${(after.heapMb - before.heapMb).toFixed(2)} MB, `
      + `DOM nodes ${after.nodes - before.nodes}`);
  }
  console.log(`machine: ${cpus().length} cores, load average ${loadavg()[0].toFixed(2)}`);
  console.log(`BENCH selling_heap_growth_after_sales_chromium ${(last.heapMb - start.heapMb).toFixed(2)} MB <=${TARGET_HEAP_GROWTH_MB}`);
  console.log(`BENCH selling_dom_nodes_growth_after_sales_chromium ${last.nodes - start.nodes} nodes <=0`);
} finally {
  await browser.close();
  await erp.stop();
  await server.close?.();
}
