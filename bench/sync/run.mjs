#!/usr/bin/env node
// Sync drain: N offline sales (SALE_COMPLETED, after one CASH_OPENED) waiting in the outbox of the built interface
// in Chromium (browser simulator store), delivered by the terminal's own sync loop to the ERP stand-in. Prints
// the total time against the pacing the loop sets (SYNC_BATCH_SIZE events per cycle, one cycle every
// SYNC_LOOP_INTERVAL_MS), the time the terminal itself spends per cycle (cycle duration minus the ERP's answer
// time), and the events lost and duplicated at the ERP. Figures only: it never fails on time.
//
// usage: node bench/sync/run.mjs [--sales N]   (needs ui/dist from `npx vite build` and build/erp-sim)
import { access } from 'node:fs/promises';
import { cpus, loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const { values } = parseArgs({ options: { sales: { type: 'string', default: '2000' } } });
const SALES = Number(values.sales);
// The loop's pacing, as the interface sets it (ui/core/sync): 50 events per cycle, a cycle every 5 s.
const BATCH = 50;
const INTERVAL_MS = 5_000;

await access(join(root, 'ui/dist/index.html')).catch(() => {
  throw new Error('ui/dist/index.html not found: build the interface first (npx vite build)');
});
const { startStaticServer } = await import('../../tests/e2e/static-server.mjs');
const server = await startStaticServer(join(root, 'ui/dist'));
process.env.E2E_BASE_URL = server.url;
const { openBrowser } = await import('../../tests/e2e/browser.mjs');
const { startErpSim } = await import('../../tests/e2e/erp-sim.mjs');
const { CENTRO_01, enqueueEvents, loginAndActivate, outboxEvent, readState } = await import('../../tests/e2e/flows.mjs');

const erp = await startErpSim();
const browser = await openBrowser();
const { page } = browser;
try {
  await loginAndActivate(page, erp);
  // Cycle timings as the page sees them: every POST /sync/events with its start and the ERP's answer time.
  const batches = [];
  page.on('requestfinished', async (request) => {
    if (request.method() !== 'POST' || !request.url().endsWith('/sync/events')) return;
    const timing = request.timing();
    const body = JSON.parse(request.postData() ?? '{}');
    batches.push({ at: timing.startTime, events: body.events?.length ?? 0, erpMs: timing.responseEnd });
  });

  const state = await readState(page);
  const cashSessionId = crypto.randomUUID();
  const events = [outboxEvent(state, 'CASH_OPENED', { cashSessionId, warehouseId: CENTRO_01.warehouseId, openingAmount: 100 })];
  for (let i = 0; i < SALES; i += 1) {
    const saleId = crypto.randomUUID();
    events.push(outboxEvent(state, 'SALE_COMPLETED', {
      saleId,
      number: `OFF-BENCH-${String(i + 1).padStart(5, '0')}`,
      cashSessionId,
      items: [{ productId: 'prd-00102', unitId: 'un', warehouseId: CENTRO_01.warehouseId, quantity: 1, unitPrice: 23.36 }],
      originalSubtotal: 23.36,
      promotionDiscount: 0,
      manualDiscount: 0,
      total: 23.36,
      payments: [{ method: 'CASH', amount: 23.36, tenderedAmount: 30 }],
    }));
  }
  const started = Date.now();
  await enqueueEvents(page, events);
  let drained;
  for (;;) {
    const current = await readState(page);
    const left = current.events.filter((event) => event.status !== 'SYNCED').length;
    if (left === 0) {
      drained = current;
      break;
    }
    if (current.events.some((event) => event.status === 'FAILED' || event.status === 'DEAD_LETTER')) {
      const failed = current.events.find((event) => event.status === 'FAILED' || event.status === 'DEAD_LETTER');
      throw new Error(`an event did not reach the ERP: ${failed.eventType} ${failed.status} ${failed.lastError ?? ''}`);
    }
    await new Promise((next) => setTimeout(next, 250));
  }
  const totalMs = Date.now() - started;

  const erpState = await erp.get('/__sim/state');
  const sent = new Set(events.map((event) => event.eventId));
  const atErp = erpState.events.filter((event) => sent.has(event.eventId));
  const unique = new Set(atErp.map((event) => event.eventId));
  const salesAtErp = erpState.sales.filter((sale) => sale.number.startsWith('OFF-BENCH-'));
  const lost = events.length - unique.size;
  const duplicates = atErp.length - unique.size + (salesAtErp.length - new Set(salesAtErp.map((sale) => sale.id)).size);

  const cycles = Math.ceil(events.length / BATCH);
  // The loop sends at most BATCH events per interval: that is the pacing a drain is measured against.
  const pacingMs = cycles * INTERVAL_MS;
  const delivering = batches.filter((batch) => batch.events > 0);
  const erpMs = delivering.map((batch) => batch.erpMs).sort((a, b) => a - b);
  const median = (sorted) => sorted[Math.floor((sorted.length - 1) / 2)] ?? 0;
  const gaps = delivering.slice(1).map((batch, i) => batch.at - delivering[i].at).sort((a, b) => a - b);
  // A cycle starts an interval after the previous one ended: what a gap holds beyond the interval and the ERP's
  // answer is the terminal's own work in the cycle (reading the due events, storing each result, the counters).
  const terminalMs = delivering
    .slice(1)
    .map((batch, i) => batch.at - delivering[i].at - INTERVAL_MS - delivering[i].erpMs)
    .sort((a, b) => a - b);

  console.log(`machine: ${cpus().length} CPU(s) ${cpus()[0]?.model ?? ''}; load ${loadavg().map((v) => v.toFixed(2)).join(' ')}`);
  console.log(`events: ${events.length} (1 CASH_OPENED + ${SALES} SALE_COMPLETED); batches with events: ${delivering.length} (pacing: ${cycles} of ${BATCH})`);
  console.log(`drain: ${(totalMs / 1000).toFixed(1)} s; pacing floor ${(pacingMs / 1000).toFixed(1)} s; ratio ${(totalMs / pacingMs).toFixed(3)}x`);
  console.log(`between batches: median ${(median(gaps) / 1000).toFixed(2)} s (interval ${INTERVAL_MS / 1000} s); ERP answer per batch: median ${median(erpMs).toFixed(0)} ms, max ${(erpMs.at(-1) ?? 0).toFixed(0)} ms`);
  console.log(`terminal's own work per cycle: median ${median(terminalMs).toFixed(0)} ms, max ${(terminalMs.at(-1) ?? 0).toFixed(0)} ms`);
  console.log(`at the ERP: lost ${lost}, duplicates ${duplicates}; stored SYNCED ${drained.events.filter((e) => e.status === 'SYNCED').length}`);
  console.log(`BENCH sync_drain_over_pacing ${(totalMs / pacingMs).toFixed(3)} x <=1.05`);
  console.log(`BENCH sync_cycle_terminal_work ${median(terminalMs).toFixed(0)} ms <=250`);
  console.log(`BENCH sync_drain_lost ${lost} events =0`);
  console.log(`BENCH sync_drain_duplicates ${duplicates} events =0`);
} finally {
  await browser.close();
  await erp.stop();
  await server.close();
}
