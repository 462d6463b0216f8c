// A sale the ERP priced with promotions, changed and finalised while the ERP is out of reach, in Chromium on
// the browser simulator: each line changed offline carries the promotion the ERP computes at its new
// quantity (its percentage of the line, rounded to cents, nothing under the promotion's minimum quantity),
// the SALE_COMPLETED event carries totals the ERP's own check accepts, and once the connection is back the
// ERP records the sale with that total.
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

/**
 * Demo products with the stand-in's promotions: quantity scanned online with the ERP's promotion, quantity
 * set offline with the promotion the ERP computes for it.
 */
const LINES = [
  // 14,90 at 10 % from one unit: 1,49, then 2,98 for two.
  { id: 'prd-00123', name: 'Café Torrado e Moído Bom Dia 250 g', barcode: '7891234011619', price: 14.9,
    online: { quantity: 1, promotion: 1.49 }, offline: { quantity: 2, promotion: 2.98, promotionId: 'promo-cafe' } },
  // 2,49 at 20 %: 0,50 for one (49,8 cents); three are 1,49 (20 % of 7,47), not three times 0,50.
  { id: 'prd-00267', name: 'Sabonete em Barra Bom Dia 85 g', barcode: '7891234021694', price: 2.49,
    online: { quantity: 1, promotion: 0.5 }, offline: { quantity: 3, promotion: 1.49, promotionId: 'promo-sabonete' } },
  // 4,99 at 15 % from three units: 2,25 for three; two units have no promotion (not two thirds of 2,25).
  { id: 'prd-00194', name: 'Refrigerante Cola Bom Dia 350 ml', barcode: '7891234016584', price: 4.99,
    online: { quantity: 3, promotion: 2.25 }, offline: { quantity: 2, promotion: 0, promotionId: null } },
];

const cents = (amount) => Math.round(amount * 100);
const amount = (total) => total / 100;
/** Subtotal, promotions and total of the lines at one of their stages. */
function totalsAt(stage) {
  const subtotal = LINES.reduce((sum, line) => sum + cents(line.price) * line[stage].quantity, 0);
  const promotions = LINES.reduce((sum, line) => sum + cents(line[stage].promotion), 0);
  return { subtotal: amount(subtotal), promotions: amount(promotions), total: amount(subtotal - promotions) };
}
const quantityShown = (page, line, quantity) => cartLine(page, line.name)
  .locator('.cart-quantity span', { hasText: new RegExp(`^${quantity}$`) });

describe('a sale started online, changed offline', () => {
  let erp;
  let browser;
  let readErp;
  let saleId;
  let event;
  const offline = totalsAt('offline');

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

  it('online, the ERP prices each line with its promotion', async () => {
    const { page, errors } = browser;
    for (const line of LINES) {
      for (let scanned = 1; scanned <= line.online.quantity; scanned += 1) {
        await scan(page, line.barcode);
        await quantityShown(page, line, scanned).waitFor();
      }
      const price = cents(line.price) * line.online.quantity;
      assert.equal(await textOf(cartLine(page, line.name).locator('td').nth(3)), brl(amount(price - cents(line.online.promotion))),
        line.name);
    }
    const online = totalsAt('online');
    assert.deepEqual(await textsOf(page.locator('.sale-totals dd')),
      [brl(online.subtotal), `− ${brl(online.promotions)}`, `− ${brl(0)}`]);
    const drafts = (await erp.get('/__sim/state')).sales;
    assert.equal(drafts.length, 1);
    saleId = drafts[0].id;
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('offline, each changed line carries the promotion the ERP computes at its new quantity', async () => {
    const { page, errors } = browser;
    await setBrowserOnline(browser, false);
    await page.locator('.terminal-shell.connectivity-offline .status-pill.offline').waitFor();
    for (const line of LINES) {
      const row = cartLine(page, line.name);
      for (let quantity = line.online.quantity; quantity !== line.offline.quantity;) {
        const step = line.offline.quantity > quantity ? 1 : -1;
        await row.getByRole('button', { name: `${step > 0 ? 'Aumentar' : 'Diminuir'} ${line.name}` }).click();
        quantity += step;
        await quantityShown(page, line, quantity).waitFor();
      }
      const price = cents(line.price) * line.offline.quantity;
      assert.equal(await textOf(row.locator('td').nth(3)), brl(amount(price - cents(line.offline.promotion))), line.name);
    }
    assert.equal(await textOf(page.locator('.sale-total strong')), brl(offline.total));
    assert.deepEqual(await textsOf(page.locator('.sale-totals dd')),
      [brl(offline.subtotal), `− ${brl(offline.promotions)}`, `− ${brl(0)}`]);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('the offline finalisation records each line with its promotion and totals consistent with them', async () => {
    const { page, errors } = browser;
    await page.keyboard.press('F10');
    const dialog = page.locator('.payment-dialog');
    await dialog.waitFor();
    assert.equal(await textOf(dialog.locator('.payment-total')), brl(offline.total));
    await dialog.locator('button.finalize-payment').click();
    await page.locator('.pos-notice', { hasText: 'concluída offline e pendente de sincronização.' }).waitFor();

    const { events } = await readState(page);
    assert.equal(events.length, 1);
    [event] = events;
    assert.equal(event.aggregateId, saleId);
    const { payload } = event;
    assert.deepEqual(
      { originalSubtotal: payload.originalSubtotal, promotionDiscount: payload.promotionDiscount, manualDiscount: payload.manualDiscount, total: payload.total },
      { originalSubtotal: offline.subtotal, promotionDiscount: offline.promotions, manualDiscount: 0, total: offline.total },
    );
    assert.deepEqual(
      payload.items.map(({ productId, quantity, unitPrice, discountTotal, finalTotal, promotionId }) => ({ productId, quantity, unitPrice, discountTotal, finalTotal, promotionId })),
      LINES.map((line) => ({
        productId: line.id,
        quantity: line.offline.quantity,
        unitPrice: line.price,
        discountTotal: line.offline.promotion,
        finalTotal: amount(cents(line.price) * line.offline.quantity - cents(line.offline.promotion)),
        promotionId: line.offline.promotionId,
      })),
    );
    assert.equal(payload.items.some((item) => 'pricedPromotion' in item), false);
    assert.deepEqual(payload.payments.map(({ method, amount: paid }) => ({ method, amount: paid })), [{ method: 'CASH', amount: offline.total }]);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('back online, the ERP accepts the sale with the promotions it computes', async () => {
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
    const money = (value) => value.toFixed(2);
    assert.deepEqual(
      { status: sale.status, origin: sale.origin, originalSubtotal: sale.originalSubtotal, promotionDiscount: sale.promotionDiscount, total: sale.total },
      { status: 'FINALIZED', origin: 'OFFLINE', originalSubtotal: money(offline.subtotal), promotionDiscount: money(offline.promotions), total: money(offline.total) },
    );
    assert.deepEqual(sale.items.map(({ productId, discountTotal }) => ({ productId, discountTotal })),
      LINES.map((line) => ({ productId: line.id, discountTotal: money(line.offline.promotion) })));
    assert.deepEqual(sale.payments.map(({ method, amount: paid }) => ({ method, amount: paid })), [{ method: 'CASH', amount: money(offline.total) }]);
    assert.deepEqual(unexpectedErrors(errors), []);
  });
});
