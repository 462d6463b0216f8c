// A sale the ERP priced with a promotion, changed and finalised while the ERP is out of reach, in Chromium on
// the browser simulator: the offline total keeps the ERP's promotion per unit (coffee at 14,90 with 10 % off,
// two units are 26,82, not 29,80), the SALE_COMPLETED event carries totals the ERP's own check accepts, and
// once the connection is back the ERP records the sale with that total.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openBrowser } from './browser.mjs';
import { startErpSim } from './erp-sim.mjs';
import { loginAndActivate, readState, unexpectedErrors, waitForState } from './flows.mjs';
import {
  brl,
  cartLine,
  erpReader,
  openCashOnline,
  scan,
  setBrowserOnline,
  textOf,
  textsOf,
  useKeyboardWedge,
} from './sale-flows.mjs';

/** The demo coffee: 14,90 a unit, and the stand-in's promotion gives 10 % off from one unit on. */
const COFFEE = { id: 'prd-00123', name: 'Café Torrado e Moído Bom Dia 250 g', barcode: '7891234011619' };

describe('a sale started online, changed offline', () => {
  let erp;
  let browser;
  let readErp;
  let saleId;
  let event;

  before(async () => {
    erp = await startErpSim();
    readErp = erpReader(erp);
    browser = await openBrowser();
    const { page } = browser;
    await loginAndActivate(page, erp);
    await useKeyboardWedge(page);
    await openCashOnline(page, { warehouseName: 'Depósito Loja Centro', amount: '100.00' });
    await page.keyboard.press('F3');
    await page.locator('.sale-layout').waitFor();
  });

  after(async () => {
    await browser?.close();
    await erp?.stop();
  });

  it('online, the ERP prices the coffee with its promotion', async () => {
    const { page, errors } = browser;
    await scan(page, COFFEE.barcode);
    const coffee = cartLine(page, COFFEE.name);
    await coffee.locator('.cart-quantity span', { hasText: /^1$/ }).waitFor();
    assert.equal(await textOf(coffee.locator('td').nth(3)), brl(13.41));
    assert.deepEqual(await textsOf(page.locator('.sale-totals dd')), [brl(14.9), `− ${brl(1.49)}`, `− ${brl(0)}`]);
    const drafts = (await erp.get('/__sim/state')).sales;
    assert.equal(drafts.length, 1);
    saleId = drafts[0].id;
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('offline, a second unit keeps the promotion per unit: 26,82', async () => {
    const { page, errors } = browser;
    await setBrowserOnline(browser, false);
    await page.locator('.terminal-shell.connectivity-offline .status-pill.offline').waitFor();
    const coffee = cartLine(page, COFFEE.name);
    await coffee.getByRole('button', { name: `Aumentar ${COFFEE.name}` }).click();
    await coffee.locator('.cart-quantity span', { hasText: /^2$/ }).waitFor();
    assert.equal(await textOf(coffee.locator('td').nth(3)), brl(26.82));
    assert.equal(await textOf(page.locator('.sale-total strong')), brl(26.82));
    assert.deepEqual(await textsOf(page.locator('.sale-totals dd')), [brl(29.8), `− ${brl(2.98)}`, `− ${brl(0)}`]);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('the offline finalisation records totals consistent with the lines and the promotion', async () => {
    const { page, errors } = browser;
    await page.keyboard.press('F10');
    const dialog = page.locator('.payment-dialog');
    await dialog.waitFor();
    assert.equal(await textOf(dialog.locator('.payment-total')), brl(26.82));
    await dialog.locator('button.finalize-payment').click();
    await page.locator('.pos-notice', { hasText: 'concluída offline e pendente de sincronização.' }).waitFor();

    const { events } = await readState(page);
    assert.equal(events.length, 1);
    [event] = events;
    assert.equal(event.aggregateId, saleId);
    const { payload } = event;
    assert.deepEqual(
      { originalSubtotal: payload.originalSubtotal, promotionDiscount: payload.promotionDiscount, manualDiscount: payload.manualDiscount, total: payload.total },
      { originalSubtotal: 29.8, promotionDiscount: 2.98, manualDiscount: 0, total: 26.82 },
    );
    assert.deepEqual(
      payload.items.map(({ productId, quantity, unitPrice, discountTotal, finalTotal }) => ({ productId, quantity, unitPrice, discountTotal, finalTotal })),
      [{ productId: COFFEE.id, quantity: 2, unitPrice: 14.9, discountTotal: 2.98, finalTotal: 26.82 }],
    );
    assert.equal('pricedPromotion' in payload.items[0], false);
    assert.deepEqual(payload.payments.map(({ method, amount }) => ({ method, amount })), [{ method: 'CASH', amount: 26.82 }]);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('back online, the ERP accepts the sale with the promotion it priced', async () => {
    const { page, errors } = browser;
    await setBrowserOnline(browser, true);
    await page.locator('.terminal-header .status-pill.online').first().waitFor();
    const settled = await waitForState(page, (state) => state.events[0]?.status !== 'PENDING', {
      what: 'the SALE_COMPLETED event answered',
    });
    assert.equal(settled.events[0].status, 'SYNCED', JSON.stringify(settled.events[0]));

    const erpState = await erp.get('/__sim/state');
    assert.deepEqual(
      erpState.events.map(({ eventId, status }) => ({ eventId, status })),
      [{ eventId: event.eventId, status: 'APPLIED' }],
    );
    const sale = await readErp(`/pos/sales/${saleId}`);
    assert.deepEqual(
      { status: sale.status, origin: sale.origin, originalSubtotal: sale.originalSubtotal, promotionDiscount: sale.promotionDiscount, total: sale.total },
      { status: 'FINALIZED', origin: 'OFFLINE', originalSubtotal: '29.80', promotionDiscount: '2.98', total: '26.82' },
    );
    assert.deepEqual(sale.payments.map(({ method, amount }) => ({ method, amount })), [{ method: 'CASH', amount: '26.82' }]);
    assert.deepEqual(unexpectedErrors(errors), []);
  });
});
