// A terminal restarted while the ERP is out of reach, in Chromium on the browser simulator: the till opened
// online is still the open till (the terminal kept it, the stored snapshot predates it), and a sale recorded
// offline before the restart is still listed in the history (F6) while the outbox holds it.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { baseUrl, openBrowser } from './browser.mjs';
import { startErpSim } from './erp-sim.mjs';
import { loginAndActivate, unexpectedErrors, waitForState } from './flows.mjs';
import { ARROZ_5KG, cartLine, openCashOnline, textOf } from './sale-flows.mjs';

/** Reloads the interface (a restart of the terminal) and waits for the workspace. */
async function restart(page) {
  await page.goto(`${baseUrl()}/`);
  await page.locator('.pos-nav').waitFor();
}

describe('a restart with the ERP out of reach', () => {
  let erp;
  let browser;

  before(async () => {
    erp = await startErpSim();
    browser = await openBrowser();
    const { page } = browser;
    await loginAndActivate(page, erp);
    await openCashOnline(page, { warehouseName: 'Depósito Loja Centro', amount: '100.00' });
    await page.keyboard.press('F3');
    await page.locator('.sale-layout').waitFor();
  });

  after(async () => {
    await browser?.close();
    await erp?.stop();
  });

  it('keeps the till opened online as the open till', async () => {
    const { page, errors } = browser;
    await erp.stop();
    await restart(page);
    await page.locator('.status-pill.offline', { hasText: 'Modo offline' }).waitFor();
    assert.equal(await page.locator('.pos-nav .cash-closed').count(), 0);
    assert.equal(await page.locator('.pos-nav .cash-open').count(), 1);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('lists the sale recorded offline in the history after another restart', async () => {
    const { page, errors } = browser;
    await page.locator('#pos-search').fill(ARROZ_5KG.barcode);
    await page.getByRole('button', { name: 'Buscar' }).click();
    await cartLine(page, ARROZ_5KG.name).locator('.cart-quantity span', { hasText: /^1$/ }).waitFor();
    const number = (await textOf(page.locator('.sale-summary h2'))).replace(/^Venda /, '');
    await page.keyboard.press('F10');
    const dialog = page.locator('.payment-dialog');
    await dialog.waitFor();
    await dialog.locator('button.finalize-payment').click();
    await waitForState(page, (state) => state.events.some((event) => event.eventType === 'SALE_COMPLETED'),
      { what: 'the offline sale in the outbox' });
    await page.locator('.sale-summary h2', { hasText: 'Nova venda' }).waitFor();

    await restart(page);
    await page.keyboard.press('F6');
    await page.locator('.history-screen').waitFor();
    await page.locator('.history-list .history-entry')
      .filter({ has: page.locator('.history-number').getByText(number, { exact: true }) })
      .waitFor();
    assert.deepEqual(unexpectedErrors(errors), []);
  });
});
