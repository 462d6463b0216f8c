// Selling online, in Chromium on the browser simulator against the ERP stand-in: the cash opening, a scan by
// the keyboard-wedge scanner, a search with a variant, a customer registered at the counter and a mixed
// payment with change and NFC-e. Each step checks what the operator sees and what the ERP recorded.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openBrowser } from './browser.mjs';
import { startErpSim } from './erp-sim.mjs';
import { loginAndActivate, readState, unexpectedErrors } from './flows.mjs';
import {
  ARROZ_5KG,
  CAMISETA,
  brl,
  cartLine,
  erpReader,
  openCashOnline,
  scan,
  textOf,
  textsOf,
  useKeyboardWedge,
} from './sale-flows.mjs';

const NEW_CUSTOMER = {
  name: 'Beatriz Andrade Lima',
  document: '529.982.247-25',
  phone: '(11) 91234-5678',
  email: 'beatriz.lima@cliente.demo',
};

describe('selling online', () => {
  let erp;
  let browser;
  let readErp;
  /** The sale on screen, as the ERP stand-in lists it. */
  let saleId;
  let saleNumber;

  before(async () => {
    erp = await startErpSim();
    readErp = erpReader(erp);
    browser = await openBrowser();
    await loginAndActivate(browser.page, erp);
    await useKeyboardWedge(browser.page);
  });

  after(async () => {
    await browser?.close();
    await erp?.stop();
  });

  it('opens the cash session online in the cash view (F4) and goes back to the sale view (F3)', async () => {
    const { page, errors } = browser;
    await page.locator('.pos-nav .cash-closed', { hasText: 'Caixa fechado' }).waitFor();
    await openCashOnline(page, { warehouseName: 'Depósito Loja Centro', amount: '150.00' });

    await page.locator('.pos-notice', { hasText: 'Caixa aberto com sucesso.' }).waitFor();
    const card = page.locator('.cash-card.open');
    assert.equal(await textOf(card.locator('.eyebrow')), 'Sessão em andamento');
    assert.equal(await textOf(card.getByRole('heading')), 'Caixa 01 - Centro');
    assert.equal(await textOf(card.locator('.cash-opening')), `${brl(150)} de abertura`);
    assert.deepEqual(
      await textsOf(card.locator('.cash-actions button')),
      ['Suprimento', 'Sangria', 'Conferir e fechar'],
    );
    assert.equal(await textOf(card.locator('.cash-actions button.danger')), 'Conferir e fechar');
    const operator = await textOf(page.locator('.pos-nav .cash-open'));
    assert.match(operator, /^Caixa aberto · \S/);

    const sessions = (await erp.get('/__sim/state')).cashSessions;
    assert.equal(sessions.length, 1);
    assert.equal(sessions[0].status, 'OPEN');
    assert.equal(sessions[0].terminalId, 'trm-centro-01');
    assert.equal(sessions[0].openingAmount, '150.00');
    assert.equal(sessions[0].cashRegister.defaultWarehouseId, 'wh-centro-loja');
    assert.equal(operator, `Caixa aberto · ${sessions[0].operator.name}`);

    await page.keyboard.press('F3');
    await page.locator('.sale-layout').waitFor();
    assert.equal(await page.locator('.cash-screen').count(), 0);
    assert.deepEqual(await textsOf(page.locator('.cart-table .cart-empty td > *')), ['Venda vazia', 'Bipe um produto ou use a busca.']);
    assert.equal(await textOf(page.locator('.sale-summary h2')), 'Nova venda');
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('a keyboard-wedge burst adds the scanned product to a new ERP sale', async () => {
    const { page, errors } = browser;
    await scan(page, ARROZ_5KG.barcode);

    const line = cartLine(page, ARROZ_5KG.name);
    await line.waitFor();
    await page.locator('.pos-notice', { hasText: `${ARROZ_5KG.name} incluído.` }).waitFor();
    assert.equal(await textOf(line.locator('small')), ARROZ_5KG.sku);
    assert.deepEqual(await textsOf(line.locator('td')), [
      `${ARROZ_5KG.name}${ARROZ_5KG.sku}`,
      '−1+',
      brl(ARROZ_5KG.price),
      brl(ARROZ_5KG.price),
      '×',
    ]);
    assert.equal(await line.getByRole('button', { name: `Diminuir ${ARROZ_5KG.name}` }).isDisabled(), true);
    // The burst reached the search field too; the addition empties it.
    assert.equal(await page.locator('#pos-search').inputValue(), '');
    assert.equal(await textOf(page.locator('.sale-total small')), '1 un. no carrinho');
    assert.equal(await textOf(page.locator('.sale-total strong')), brl(ARROZ_5KG.price));

    // The code came from the scanner, not from a typed search.
    const logged = (await readState(page)).logs.find((log) => log.category === 'hardware.barcode');
    assert.deepEqual(JSON.parse(logged.contextJson), { barcode: ARROZ_5KG.barcode });

    const sales = (await erp.get('/__sim/state')).sales;
    assert.equal(sales.length, 1);
    assert.equal(sales[0].status, 'DRAFT');
    assert.equal(sales[0].total, ARROZ_5KG.price);
    ({ id: saleId, number: saleNumber } = sales[0]);
    assert.equal(await textOf(page.locator('.sale-summary h2')), `Venda ${saleNumber}`);
    const sale = await readErp(`/pos/sales/${saleId}`);
    assert.deepEqual(
      sale.items.map(({ productId, variantId, quantity, unitPrice }) => ({ productId, variantId, quantity, unitPrice })),
      [{ productId: ARROZ_5KG.id, variantId: null, quantity: '1', unitPrice: ARROZ_5KG.price }],
    );
    assert.equal(sale.salesChannelId, 'ch-centro-balcao');
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('a typed search lists the product; choosing a variant puts its SKU in the cart', async () => {
    const { page, errors } = browser;
    await page.locator('#pos-search').fill('Camiseta');
    await page.getByRole('button', { name: 'Buscar' }).click();

    const result = page.locator('.product-results li').filter({ hasText: CAMISETA.name });
    await result.waitFor();
    assert.equal(await textOf(result.locator('.product-meta')), `${CAMISETA.sku} · ${brl(CAMISETA.price)}`);
    const variants = result.getByLabel(`Escolher variação de ${CAMISETA.name}`);
    const options = await textsOf(variants.locator('option'));
    assert.equal(options[0], 'Escolher variação');
    assert.ok(options.includes(CAMISETA.variant.name), options.join(', '));
    assert.equal(await result.getByRole('button', { name: /^Adicionar/ }).count(), 0);

    await variants.selectOption({ label: CAMISETA.variant.name });
    const line = cartLine(page, CAMISETA.name);
    await line.waitFor();
    assert.equal(await textOf(line.locator('strong')), `${CAMISETA.name} ${CAMISETA.variant.name}`);
    assert.equal(await textOf(line.locator('small')), CAMISETA.variant.sku);
    assert.equal(await textOf(line.locator('td').nth(2)), brl(CAMISETA.variant.price));
    // The results and the search text go once the product is in.
    assert.equal(await page.locator('.product-results').count(), 0);
    assert.equal(await page.locator('#pos-search').inputValue(), '');
    assert.equal(await textOf(page.locator('.sale-total small')), '2 un. no carrinho');
    assert.equal(await textOf(page.locator('.sale-total strong')), brl(68.26));

    const sale = await readErp(`/pos/sales/${saleId}`);
    assert.deepEqual(
      sale.items.map(({ productId, variantId, sku }) => ({ productId, variantId, sku })),
      [
        { productId: ARROZ_5KG.id, variantId: null, sku: ARROZ_5KG.sku },
        { productId: CAMISETA.id, variantId: CAMISETA.variant.id, sku: CAMISETA.variant.sku },
      ],
    );
    assert.equal(sale.total, '68.26');
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('"+ Novo" registers a customer at the ERP and makes it the customer of the sale', async () => {
    const { page, errors } = browser;
    const row = page.locator('.customer-select-row');
    const open = row.getByRole('button', { name: '+ Novo' });
    assert.equal(await open.getAttribute('title'), 'Cadastrar cliente');
    await open.click();

    const dialog = page.locator('form.customer-dialog');
    await dialog.waitFor();
    assert.equal(await textOf(dialog.locator('#customer-dialog-title')), 'Novo cliente');
    assert.equal(await dialog.getByLabel('Tipo de cliente').inputValue(), 'INDIVIDUAL');
    const name = dialog.getByLabel('Nome completo');
    assert.equal(await name.evaluate((input) => input === document.activeElement), true);
    assert.equal(await name.getAttribute('placeholder'), 'Nome e sobrenome');
    // Keys typed in the dialog stay there: F4 does not leave the sale view under it.
    await page.keyboard.press('F4');
    assert.equal(await page.locator('.sale-layout').count(), 1);

    await name.fill(NEW_CUSTOMER.name);
    await dialog.getByLabel('CPF').fill(NEW_CUSTOMER.document);
    await dialog.getByLabel('WhatsApp').fill(NEW_CUSTOMER.phone);
    await dialog.getByLabel('E-mail').fill(NEW_CUSTOMER.email);
    await dialog.getByRole('button', { name: 'Salvar e selecionar' }).click();

    await dialog.waitFor({ state: 'detached' });
    await page.locator('.pos-notice', { hasText: `Cliente ${NEW_CUSTOMER.name} cadastrado com sucesso.` }).waitFor();
    const registered = (await readErp(`/pos/customers?query=${encodeURIComponent(NEW_CUSTOMER.name)}`))
      .filter((customer) => customer.name === NEW_CUSTOMER.name);
    assert.equal(registered.length, 1);
    const [customer] = registered;
    assert.equal(customer.personType, 'INDIVIDUAL');
    assert.equal(customer.email, NEW_CUSTOMER.email);
    assert.equal(customer.phone, NEW_CUSTOMER.phone);

    const select = page.locator('#sale-customer');
    await page.waitForFunction((id) => document.querySelector('#sale-customer')?.value === id, customer.id);
    assert.equal(
      await textOf(select.locator('option:checked')),
      `${NEW_CUSTOMER.name} · ${customer.document}`,
    );
    assert.equal((await readErp(`/pos/sales/${saleId}`)).customer?.id, customer.id);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('a scan while the payment is open is ignored, also once the payment is closed', async () => {
    const { page, errors } = browser;
    await page.keyboard.press('F10');
    const dialog = page.locator('.payment-overlay .payment-dialog');
    await dialog.waitFor();
    const reads = async () => (await readState(page)).logs.filter((log) => log.category === 'hardware.barcode').length;
    const before = await reads();
    await scan(page, ARROZ_5KG.barcode);
    // The read did arrive from the scanner; the workspace let it go.
    await page.waitForFunction(
      ({ key, count }) => JSON.parse(localStorage.getItem(key)).logs.filter((log) => log.category === 'hardware.barcode').length > count,
      { key: 'vexlor-pdv-browser-state', count: before },
    );
    await dialog.getByRole('button', { name: 'Fechar pagamento' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.waitForTimeout(500);
    assert.equal(await page.locator('.cart-table tbody tr').count(), 2);
    assert.equal(await textOf(cartLine(page, ARROZ_5KG.name).locator('.cart-quantity span')), '1');
    assert.equal((await readErp(`/pos/sales/${saleId}`)).items.length, 2);
    assert.equal(await reads(), before + 1);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('F10 takes a mixed Pix and cash payment with change and finalises the sale with its NFC-e', async () => {
    const { page, errors } = browser;
    const finalize = page.locator('.sale-summary button.finalize');
    assert.equal(await textOf(finalize), 'FinalizarF10');
    assert.equal(await finalize.isEnabled(), true);
    await page.keyboard.press('F10');
    const dialog = page.locator('.payment-overlay .payment-dialog');
    await dialog.waitFor();
    assert.equal(await textOf(dialog.locator('#payment-title')), 'Pagamento misto');
    assert.equal(await textOf(dialog.locator('.payment-total')), brl(68.26));
    // The payment starts as one cash row of the whole total.
    const rows = dialog.locator('.payment-row');
    assert.equal(await rows.count(), 1);
    assert.equal(await rows.first().getByLabel('Forma de pagamento').inputValue(), 'CASH');
    assert.equal(await rows.first().getByLabel('Valor do pagamento').inputValue(), '68.26');
    assert.equal(
      await textOf(dialog.locator('.fiscal-sale-hint')),
      'A nota será enviada ao emissor fiscal configurado para a empresa após a venda ser gravada.',
    );

    await rows.first().getByLabel('Valor do pagamento').fill('40.00');
    await rows.first().getByLabel('Valor recebido em dinheiro').fill('50.00');
    await dialog.getByRole('button', { name: 'Adicionar pagamento' }).click();
    assert.equal(await rows.count(), 2);
    assert.equal(await rows.nth(1).getByLabel('Forma de pagamento').inputValue(), 'PIX_MANUAL');
    await rows.nth(1).getByLabel('Valor do pagamento').fill('28.26');

    const balance = dialog.locator('.payment-balance');
    assert.deepEqual(await textsOf(balance.locator('dt, dd')), ['Informado', brl(68.26), 'Troco em dinheiro', brl(10)]);
    await dialog.locator('.fiscal-sale-option').getByLabel('Emitir NFC-e').check();
    const confirm = dialog.locator('button.finalize-payment');
    assert.equal(await textOf(confirm), 'Confirmar pagamento e imprimir');
    await confirm.click();

    await page.locator('.pos-notice', { hasText: `Venda ${saleNumber} finalizada. Troco ${brl(10)}. NFC-e autorizada.` })
      .waitFor();
    await dialog.waitFor({ state: 'detached' });
    // The finalised sale shows until the workspace has refreshed; then a new sale starts: empty cart, no customer.
    await page.locator('.sale-summary h2', { hasText: 'Nova venda' }).waitFor();
    assert.equal(await page.locator('.cart-table .cart-empty').count(), 1);
    assert.equal(await page.locator('#sale-customer').inputValue(), '');

    const listed = (await erp.get('/__sim/state')).sales.find((sale) => sale.id === saleId);
    assert.deepEqual(listed, {
      id: saleId, number: saleNumber, status: 'FINALIZED', origin: 'ONLINE', total: '68.26', fiscalStatus: 'AUTHORIZED',
    });
    const sale = await readErp(`/pos/sales/${saleId}`);
    assert.equal(sale.changeAmount, '10.00');
    assert.deepEqual(
      sale.payments.map(({ method, amount, tenderedAmount, changeAmount }) => ({ method, amount, tenderedAmount, changeAmount })),
      [
        { method: 'CASH', amount: '40.00', tenderedAmount: '50.00', changeAmount: '10.00' },
        { method: 'PIX_MANUAL', amount: '28.26', tenderedAmount: undefined, changeAmount: '0.00' },
      ],
    );
    assert.equal(sale.fiscalRequest?.requested, true);
    const cash = (await erp.get('/__sim/state')).cashSessions[0];
    assert.equal(cash.salesCount, 1);
    assert.equal(cash.salesTotal, '68.26');
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('with the NFC-e still in processing at the ERP, the notice says the sale is concluded and the NFC-e pending', async () => {
    const { page, errors } = browser;
    await erp.control('/__sim/fiscal', { outcome: 'PENDING' });
    await scan(page, ARROZ_5KG.barcode);
    await cartLine(page, ARROZ_5KG.name).waitFor();
    const number = (await textOf(page.locator('.sale-summary h2'))).replace(/^Venda /, '');
    await page.keyboard.press('F10');
    const dialog = page.locator('.payment-dialog');
    await dialog.locator('.fiscal-sale-option').getByLabel('Emitir NFC-e').check();
    await dialog.locator('button.finalize-payment').click();

    await page.locator('.pos-notice', {
      hasText: `Venda ${number} finalizada. Troco ${brl(0)}. Venda concluída; NFC-e em processamento.`,
    }).waitFor();
    const listed = (await erp.get('/__sim/state')).sales.find((sale) => sale.number === number);
    assert.equal(listed.status, 'FINALIZED');
    assert.equal(listed.fiscalStatus, 'PENDING');
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('a finalisation whose answer is lost locks the payment; confirming again sends the same request and shows what the ERP recorded', async () => {
    const { page, errors } = browser;
    // The sale of the flow before shows until the workspace has refreshed; the scan goes to a new sale.
    await page.locator('.sale-summary h2', { hasText: 'Nova venda' }).waitFor();
    await scan(page, ARROZ_5KG.barcode);
    await cartLine(page, ARROZ_5KG.name).waitFor();
    const number = (await textOf(page.locator('.sale-summary h2'))).replace(/^Venda /, '');
    const { id } = (await erp.get('/__sim/state')).sales.find((sale) => sale.number === number);
    await erp.control('/__sim/faults', { path: `/pos/sales/${id}/finalize`, method: 'POST', dropAnswer: true });
    const bodies = [];
    page.on('request', (request) => {
      if (request.method() === 'POST' && new URL(request.url()).pathname.endsWith(`/pos/sales/${id}/finalize`)) {
        bodies.push(JSON.parse(request.postData()));
      }
    });

    await page.keyboard.press('F10');
    const dialog = page.locator('.payment-dialog');
    await dialog.waitFor();
    const row = dialog.locator('.payment-row').first();
    await row.getByLabel('Valor recebido em dinheiro').fill('50.00');
    const confirm = dialog.locator('button.finalize-payment');
    await confirm.click();
    await dialog.locator('.payment-error', { hasText: 'Resultado da finalização desconhecido (Resposta perdida (simulada pelo ERP local))' })
      .waitFor();
    // The ERP finalised the cash payment; the terminal cannot know it. Paying another way is not possible:
    // the cash row as it was sent is the only payment that may be confirmed again.
    assert.equal((await readErp(`/pos/sales/${id}`)).status, 'FINALIZED');
    assert.deepEqual(
      await Promise.all([
        row.getByLabel('Forma de pagamento'), row.getByLabel('Valor do pagamento'), row.getByLabel('Valor recebido em dinheiro'),
        dialog.getByRole('button', { name: 'Adicionar pagamento' }), dialog.getByLabel('Emitir NFC-e'),
      ].map((control) => control.isDisabled())),
      [true, true, true, true, true],
    );
    await dialog.getByRole('button', { name: 'Fechar pagamento' }).click();
    await page.locator('.sale-actions').getByRole('button', { name: 'Cancelar' }).click();
    await page.locator('.pos-error', { hasText: 'A finalização desta venda ficou sem resposta do servidor.' }).waitFor();
    await page.keyboard.press('F10');
    await dialog.waitFor();
    assert.equal(await dialog.locator('.payment-row').count(), 1);
    assert.equal(await row.getByLabel('Forma de pagamento').isDisabled(), true);
    await confirm.click();

    await page.locator('.pos-notice', { hasText: `Venda ${number} finalizada. Troco ${brl(26.64)}.` }).waitFor();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(bodies.length, 2);
    assert.deepEqual(bodies[1], bodies[0]);
    const sale = await readErp(`/pos/sales/${id}`);
    assert.deepEqual(sale.payments.map(({ method, amount, tenderedAmount }) => ({ method, amount, tenderedAmount })), [
      { method: 'CASH', amount: ARROZ_5KG.price, tenderedAmount: '50.00' },
    ]);
    assert.deepEqual(unexpectedErrors(errors).filter((text) => !/status of 504/.test(text)), []);
  });
});
