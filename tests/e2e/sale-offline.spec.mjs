// Selling with the ERP out of reach, in Chromium on the browser simulator: scans priced from the local
// catalogue, a typed unit price, the finalisation kept as a SALE_COMPLETED event in the simulator's outbox,
// the header at 1,024 px still showing the offline state and the waiting sale, and the sync loop delivering
// the sale once the connection is back.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openBrowser } from './browser.mjs';
import { startErpSim } from './erp-sim.mjs';
import { loginAndActivate, readState, unexpectedErrors, waitForState } from './flows.mjs';
import {
  ARROZ_5KG,
  DIVERSO,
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

const OFFLINE_NOTICE = 'Modo offline: catálogo local e operações autorizadas permanecem disponíveis.';
/** Two scans of the rice at 23,36 and one item at a typed 12,50. */
const TOTAL = '59.22';

describe('selling offline', () => {
  let erp;
  let browser;
  let readErp;
  let cashSessionId;
  /** The offline sale: its number on screen and the event recorded for it. */
  let saleNumber;
  let event;

  before(async () => {
    erp = await startErpSim();
    readErp = erpReader(erp);
    browser = await openBrowser();
    const { page } = browser;
    await loginAndActivate(page, erp);
    await useKeyboardWedge(page);
    await openCashOnline(page, { warehouseName: 'Depósito Loja Centro', amount: '100.00' });
    cashSessionId = (await erp.get('/__sim/state')).cashSessions[0].id;
    await page.keyboard.press('F3');
    await page.locator('.sale-layout').waitFor();
  });

  after(async () => {
    await browser?.close();
    await erp?.stop();
  });

  it('offline, two scans of one product make one line of 2 and a typed price is marked "Preço informado"', async () => {
    const { page, errors } = browser;
    await setBrowserOnline(browser, false);
    await page.locator('.terminal-shell.connectivity-offline .status-pill.offline', { hasText: 'Modo offline' }).waitFor();
    await page.locator('.pos-notice', { hasText: OFFLINE_NOTICE }).waitFor();
    // The session opened online stays the current one; registering a customer needs the ERP.
    assert.equal(await page.locator('.pos-nav .cash-open').count(), 1);
    const register = page.locator('.customer-select-row').getByRole('button', { name: '+ Novo' });
    assert.equal(await register.isDisabled(), true);
    assert.equal(await register.getAttribute('title'), 'O cadastro de clientes exige conexão com o servidor');

    await scan(page, ARROZ_5KG.barcode);
    const rice = cartLine(page, ARROZ_5KG.name);
    await rice.locator('.cart-quantity span', { hasText: /^1$/ }).waitFor();
    await page.locator('.pos-notice', { hasText: `${ARROZ_5KG.name} incluído no modo offline.` }).waitFor();
    await scan(page, ARROZ_5KG.barcode);
    await rice.locator('.cart-quantity span', { hasText: /^2$/ }).waitFor();
    assert.equal(await page.locator('.cart-table tbody tr').count(), 1);
    assert.equal(await textOf(rice.locator('td').nth(2)), brl(ARROZ_5KG.price));
    assert.equal(await textOf(rice.locator('td').nth(3)), brl(46.72));
    assert.equal(await rice.getByRole('button', { name: `Diminuir ${ARROZ_5KG.name}` }).isEnabled(), true);

    await scan(page, DIVERSO.barcode);
    const prompt = page.locator('form.prompt-dialog');
    await prompt.waitFor();
    assert.equal(await textOf(prompt.locator('#prompt-title')), `${DIVERSO.sku} · ${DIVERSO.name}`);
    assert.equal(await textOf(prompt.locator('.prompt-field')), 'Valor unitário (R$)');
    await prompt.getByLabel('Valor unitário (R$)').fill('12,50');
    await page.keyboard.press('Enter');
    await prompt.waitFor({ state: 'detached' });

    const typed = cartLine(page, DIVERSO.name);
    await typed.waitFor();
    assert.equal(await textOf(typed.locator('small')), `${DIVERSO.sku} · Preço informado`);
    assert.equal(await textOf(typed.locator('td').nth(2)), brl(12.5));
    assert.equal(await textOf(rice.locator('small')), ARROZ_5KG.sku);

    saleNumber = (await textOf(page.locator('.sale-summary h2'))).replace(/^Venda /, '');
    assert.match(saleNumber, /^OFF-[0-9A-Z]+$/);
    assert.equal(await textOf(page.locator('.sale-total small')), '3 un. no carrinho');
    assert.equal(await textOf(page.locator('.sale-total strong')), brl(TOTAL));
    assert.deepEqual(await textsOf(page.locator('.sale-totals dd')), [brl(TOTAL), `− ${brl(0)}`, `− ${brl(0)}`]);

    // Nothing reached the ERP and nothing is recorded until the sale is finalised.
    assert.deepEqual((await erp.get('/__sim/state')).sales, []);
    assert.deepEqual((await readState(page)).events, []);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('the offline finalisation puts SALE_COMPLETED in the outbox', async () => {
    const { page, errors } = browser;
    await page.keyboard.press('F10');
    const dialog = page.locator('.payment-dialog');
    await dialog.waitFor();
    assert.equal(await textOf(dialog.locator('.payment-total')), brl(TOTAL));
    assert.equal(await textOf(dialog.locator('.fiscal-sale-hint')), 'Será enviada automaticamente quando a conexão retornar.');
    await dialog.getByLabel('Valor recebido em dinheiro').fill('60.00');
    assert.deepEqual(
      await textsOf(dialog.locator('.payment-balance').locator('dt, dd')),
      ['Informado', brl(TOTAL), 'Troco em dinheiro', brl(0.78)],
    );
    await dialog.locator('.fiscal-sale-option').getByLabel('Emitir NFC-e').check();
    await dialog.locator('button.finalize-payment').click();

    await page.locator('.pos-notice', {
      hasText: `Venda ${saleNumber} concluída offline. A NFC-e será solicitada após a sincronização.`,
    }).waitFor();
    await dialog.waitFor({ state: 'detached' });
    await page.locator('.sale-summary h2', { hasText: 'Nova venda' }).waitFor();
    assert.equal(await page.locator('.cart-table .cart-empty').count(), 1);

    const { events } = await readState(page);
    assert.equal(events.length, 1);
    [event] = events;
    assert.equal(event.status, 'PENDING');
    assert.equal(event.aggregateType, 'Sale');
    assert.equal(event.eventType, 'SALE_COMPLETED');
    assert.equal(event.terminalId, 'trm-centro-01');
    assert.notEqual(event.idempotencyKey, event.eventId);
    const { payload } = event;
    assert.deepEqual(Object.keys(payload), [
      'saleId', 'cashSessionId', 'salesChannelId', 'sellerIds', 'number', 'currency', 'originalSubtotal',
      'promotionDiscount', 'manualDiscount', 'total', 'priceCapturedAt', 'items', 'payments', 'issueFiscal',
    ]);
    assert.equal(payload.saleId, event.aggregateId);
    assert.equal(payload.cashSessionId, cashSessionId);
    assert.equal(payload.number, saleNumber);
    assert.equal(payload.total, Number(TOTAL));
    assert.equal(payload.issueFiscal, true);
    assert.deepEqual(
      payload.items.map(({ productId, quantity, unitPrice, manualUnitPrice, finalTotal, warehouseId }) => (
        { productId, quantity, unitPrice, manualUnitPrice, finalTotal, warehouseId })),
      [
        { productId: ARROZ_5KG.id, quantity: 2, unitPrice: 23.36, manualUnitPrice: undefined, finalTotal: 46.72, warehouseId: 'wh-centro-loja' },
        { productId: DIVERSO.id, quantity: 1, unitPrice: 12.5, manualUnitPrice: 12.5, finalTotal: 12.5, warehouseId: 'wh-centro-loja' },
      ],
    );
    assert.deepEqual(
      payload.payments.map(({ method, amount, tenderedAmount }) => ({ method, amount, tenderedAmount })),
      [{ method: 'CASH', amount: Number(TOTAL), tenderedAmount: 60 }],
    );
    assert.equal(payload.payments[0].idempotencyKey.length, 36);
    // The ERP has not heard of it.
    assert.deepEqual((await erp.get('/__sim/state')).sales, []);
    const pending = page.locator('.terminal-header .status-pill.attention');
    assert.equal(await pending.getAttribute('title'), '1 pendente(s)');
    await page.locator('.pos-diagnostics', { hasText: '1 sincronizações pendentes' }).waitFor();
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('at 1024×768 the header still shows the connectivity and pending indicators, in their short form', async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1024, height: 768 });
    const header = page.locator('.terminal-header');
    const connectivity = header.locator('.status-pill.offline');
    const pending = header.locator('.status-pill.attention');
    for (const [pill, short, long] of [[connectivity, 'Offline', 'Modo offline'], [pending, '1 pend.', '1 pendente(s)']]) {
      await pill.locator('.status-short', { hasText: short }).waitFor();
      assert.equal(await pill.locator('.status-long').isVisible(), false, `${long} gives way to ${short}`);
      assert.equal(await pill.getAttribute('title'), long);
      // Inside the window and not covered by anything else.
      const box = await pill.boundingBox();
      assert.ok(box && box.x >= 0 && box.y >= 0 && box.x + box.width <= 1024 && box.y + box.height <= 768, JSON.stringify(box));
      const onTop = await pill.evaluate((element) => {
        const { x, y, width, height } = element.getBoundingClientRect();
        return element.contains(document.elementFromPoint(x + width / 2, y + height / 2));
      });
      assert.equal(onTop, true, `${short} is drawn on top`);
    }
    // The header band of an offline terminal.
    const band = await header.evaluate((element) => getComputedStyle(element).borderBottomWidth);
    assert.equal(band, '4px');
  });

  it('back online, the sync loop delivers the sale and the ERP records it with its NFC-e', async () => {
    const { page, errors } = browser;
    await setBrowserOnline(browser, true);
    await page.locator('.terminal-header .status-pill.online').first().waitFor();
    const synced = await waitForState(page, (state) => state.events[0]?.status === 'SYNCED', {
      what: 'the SALE_COMPLETED event SYNCED',
    });
    assert.equal(synced.events[0].attempts, 1);

    const erpState = await erp.get('/__sim/state');
    assert.deepEqual(
      erpState.events.map(({ eventId, eventType, status }) => ({ eventId, eventType, status })),
      [{ eventId: event.eventId, eventType: 'SALE_COMPLETED', status: 'APPLIED' }],
    );
    const listed = erpState.sales.find((sale) => sale.id === event.aggregateId);
    assert.deepEqual(listed, {
      id: event.aggregateId, number: saleNumber, status: 'FINALIZED', origin: 'OFFLINE', total: TOTAL, fiscalStatus: 'AUTHORIZED',
    });
    const cash = erpState.cashSessions.find((session) => session.id === cashSessionId);
    assert.equal(cash.salesCount, 1);
    assert.equal(cash.salesTotal, TOTAL);

    const sale = await readErp(`/pos/sales/${event.aggregateId}`);
    assert.deepEqual(
      sale.items.map(({ productId, quantity, unitPrice, manualUnitPrice }) => ({ productId, quantity, unitPrice, manualUnitPrice })),
      [
        { productId: ARROZ_5KG.id, quantity: '2', unitPrice: ARROZ_5KG.price, manualUnitPrice: undefined },
        { productId: DIVERSO.id, quantity: '1', unitPrice: '12.50', manualUnitPrice: '12.50' },
      ],
    );
    assert.deepEqual(
      sale.payments.map(({ method, amount, tenderedAmount, changeAmount }) => ({ method, amount, tenderedAmount, changeAmount })),
      [{ method: 'CASH', amount: TOTAL, tenderedAmount: '60.00', changeAmount: '0.78' }],
    );
    await page.locator('.terminal-header .status-pill[title="0 pendente(s)"]').waitFor();
    await page.locator('.pos-diagnostics', { hasText: '0 sincronizações pendentes' }).waitFor();
    assert.deepEqual(unexpectedErrors(errors), []);
  });
});
