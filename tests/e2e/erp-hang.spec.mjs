// A hung ERP, in Chromium on the browser simulator against the ERP stand-in holding every request back: a scan
// sent while the header still says "API online" waits on the ERP only until the health probe says offline, then
// it and the scans after it are answered from the local catalogue, long before the ERP would have answered.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openBrowser } from './browser.mjs';
import { startErpSim } from './erp-sim.mjs';
import { loginAndActivate, unexpectedErrors } from './flows.mjs';
import { ARROZ_5KG, cartLine, openCashOnline, scan, textOf, useKeyboardWedge } from './sale-flows.mjs';

const FEIJAO = { name: 'Feijão Carioca Bom Dia 1 kg', barcode: '7891234010490' };
/** How long the stand-in holds each request back: below the client's 30 s time-out, so it would answer. */
const HANG_MS = 25_000;

describe('selling while the ERP hangs', () => {
  let erp;
  let browser;

  before(async () => {
    erp = await startErpSim();
    browser = await openBrowser();
    const { page } = browser;
    await loginAndActivate(page, erp);
    await useKeyboardWedge(page);
    await openCashOnline(page, { warehouseName: 'Depósito Loja Centro', amount: '100.00' });
    await page.keyboard.press('F3');
    await page.locator('.sale-layout').waitFor();
  });

  after(async () => {
    await erp?.control('/__sim/faults/clear').catch(() => {});
    await browser?.close();
    await erp?.stop();
  });

  it('once the header says offline, the scan in flight and the next ones are added from the local catalogue', async () => {
    const { page, errors } = browser;
    await scan(page, ARROZ_5KG.barcode);
    const rice = cartLine(page, ARROZ_5KG.name);
    await rice.locator('.cart-quantity span', { hasText: /^1$/ }).waitFor();
    await page.locator('.pos-notice', { hasText: `${ARROZ_5KG.name} incluído.` }).waitFor();
    const saleNumber = (await textOf(page.locator('.sale-summary h2'))).replace(/^Venda /, '');

    // From here on the ERP holds every request back, the health probe's included.
    await erp.control('/__sim/faults', { path: '/*', delayMs: HANG_MS, count: 500 });
    const hungAt = Date.now();
    const beforeTheErpAnswers = () => ({ timeout: Math.max(1, HANG_MS - (Date.now() - hungAt) - 1_000) });

    // Sent while the header still says online: it waits on the ERP.
    await page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();
    await scan(page, FEIJAO.barcode);
    await page.keyboard.press('F9');
    await page.locator('.terminal-shell.connectivity-offline .status-pill.offline', { hasText: 'Modo offline' })
      .waitFor(beforeTheErpAnswers());

    // The waiting scan gives way to the offline path, and the one after it is not held behind anything.
    const beans = cartLine(page, FEIJAO.name);
    await beans.locator('.cart-quantity span', { hasText: /^1$/ }).waitFor(beforeTheErpAnswers());
    await scan(page, ARROZ_5KG.barcode);
    await rice.locator('.cart-quantity span', { hasText: /^2$/ }).waitFor(beforeTheErpAnswers());
    await page.locator('.pos-notice', { hasText: `${ARROZ_5KG.name} incluído no modo offline.` })
      .waitFor(beforeTheErpAnswers());
    assert.ok(Date.now() - hungAt < HANG_MS, 'the items were added before the ERP answered anything');

    // The same sale goes on, offline, with both lines; nothing says a step failed.
    assert.equal(await textOf(page.locator('.sale-summary h2')), `Venda ${saleNumber}`);
    assert.equal(await page.locator('.cart-table tbody tr').count(), 2);
    assert.equal(await page.locator('.pos-error').count(), 0);
    assert.deepEqual(unexpectedErrors(errors), []);
  });
});
