// History, suspension and returns online, in Chromium on the browser simulator against the ERP stand-in: a
// suspended sale continued from the history (F6) with its cart, a partial return that leaves only the rest
// returnable, the exchange's candidate sales of the same customer, and two money operations whose answer is
// lost on the way back (a return and a cancellation): the operator confirms again and the ERP records the
// operation once, because the retry carries the same idempotency key.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openBrowser } from './browser.mjs';
import { startErpSim } from './erp-sim.mjs';
import { loginAndActivate, unexpectedErrors } from './flows.mjs';
import {
  ARROZ_5KG,
  brl,
  cartLine,
  erpReader,
  openCashOnline,
  scan,
  textOf,
  textsOf,
  useKeyboardWedge,
} from './sale-flows.mjs';

/** Demo customers of the stand-in. */
const MARIANA = { id: 'cli-0001', name: 'Mariana Silva' };
const JOAO = { id: 'cli-0002', name: 'João Souza' };
const LOST_ANSWER = 'Resposta perdida (simulada pelo ERP local)';
const UNSETTLED = 'Uma operação anterior ficou sem resposta do servidor.';

/** Errors the flows provoke on purpose: the stand-in's failed and lost answers. */
const expectedErrors = (errors) => unexpectedErrors(errors).filter((text) => !/status of (502|503|504)/.test(text));

describe('history, suspension and returns online', () => {
  let erp;
  let browser;
  let readErp;
  /** Sales made along the flows, by role: { id, number }. */
  const sales = {};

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

  // ---- steps ---------------------------------------------------------------------------------------------

  /** The newest sale the ERP holds (the one on screen after a first scan). */
  async function newestSale() {
    const listed = (await erp.get('/__sim/state')).sales;
    const { id, number } = listed[listed.length - 1];
    return { id, number };
  }

  /** Scans the rice `times` times into the sale on screen (a new one when none) and answers that sale. */
  async function scanRice(page, times) {
    for (let count = 1; count <= times; count += 1) {
      await scan(page, ARROZ_5KG.barcode);
      await cartLine(page, ARROZ_5KG.name).locator('.cart-quantity span', { hasText: new RegExp(`^${count}$`) }).waitFor();
    }
    const sale = await newestSale();
    await page.locator('.sale-summary h2', { hasText: `Venda ${sale.number}` }).waitFor();
    return sale;
  }

  /** The sale's customer chosen in the summary's list; resolves once the ERP's answer is on screen. */
  async function chooseCustomer(page, customer) {
    await page.locator('#sale-customer').selectOption(customer.id);
    await page.waitForFunction((id) => {
      const select = document.querySelector('#sale-customer');
      return select?.value === id && !select.disabled;
    }, customer.id);
  }

  /** "Finalizar", the payment as proposed (cash of the whole total), until the next sale starts. */
  async function finalize(page, sale) {
    await page.locator('.sale-summary button.finalize').click();
    const dialog = page.locator('.payment-overlay .payment-dialog');
    await dialog.waitFor();
    await dialog.locator('button.finalize-payment').click();
    await page.locator('.pos-notice', { hasText: `Venda ${sale.number} finalizada.` }).waitFor();
    await page.locator('.sale-summary h2', { hasText: 'Nova venda' }).waitFor();
  }

  /** A finalised sale of `units` rice, of `customer` when given. */
  async function sell(page, { units = 1, customer } = {}) {
    const sale = await scanRice(page, units);
    if (customer) await chooseCustomer(page, customer);
    await finalize(page, sale);
    return sale;
  }

  /** F6; resolves once the history lists `number`. */
  async function openHistory(page, number) {
    await page.keyboard.press('F6');
    await page.locator('.history-screen').waitFor();
    await historyEntry(page, number).waitFor();
  }

  function historyEntry(page, number) {
    return page.locator('.history-list .history-entry')
      .filter({ has: page.locator('.history-number').getByText(number, { exact: true }) });
  }

  /** "Trocar/devolver" of the sale's entry; resolves with the dialog. */
  async function startReturn(page, sale) {
    await openHistory(page, sale.number);
    await historyEntry(page, sale.number).getByRole('button', { name: 'Trocar/devolver' }).click();
    const dialog = page.locator('form.return-dialog');
    await dialog.waitFor();
    assert.equal(await textOf(dialog.locator('.return-header p')), `Venda ${sale.number} · ${brl(sale.total)}`);
    return dialog;
  }

  /** The dialog's item row: its cells' texts and the "Devolver" field. */
  async function returnRow(dialog, itemId) {
    const input = `input[name="quantity:${itemId}"]`;
    const row = dialog.locator('.return-items tbody tr').filter({ has: dialog.page().locator(input) });
    return { cells: (await textsOf(row.locator('td'))).slice(0, 3), field: row.locator(input) };
  }

  /** Request bodies the page sends to paths matching `pattern`, collected while `work` runs. */
  async function bodiesSentDuring(page, pattern, work) {
    const bodies = [];
    const onRequest = (request) => {
      if (request.method() === 'POST' && pattern.test(new URL(request.url()).pathname)) bodies.push(JSON.parse(request.postData()));
    };
    page.on('request', onRequest);
    try {
      await work();
    } finally {
      page.off('request', onRequest);
    }
    return bodies;
  }

  async function storeCredit(customer) {
    const found = (await readErp('/pos/customers?query=')).find((entry) => entry.id === customer.id);
    return Number(found.storeCreditBalance);
  }

  // ---- flows ---------------------------------------------------------------------------------------------

  it('a suspended sale leaves the screen, waits in the history (F6) and comes back with its cart on "Continuar venda"', async () => {
    const { page, errors } = browser;
    const sale = await scanRice(page, 2);
    await page.locator('.sale-actions').getByRole('button', { name: 'Suspender' }).click();
    const prompt = page.locator('form.prompt-dialog');
    await prompt.waitFor();
    assert.equal(await textOf(prompt.locator('#prompt-title')), 'Suspender venda');
    await prompt.getByLabel('Motivo da suspensão').fill('Cliente foi buscar a carteira');
    await prompt.getByRole('button', { name: 'Confirmar' }).click();

    await page.locator('.sale-summary h2', { hasText: 'Nova venda' }).waitFor();
    assert.equal(await page.locator('.cart-table .cart-empty').count(), 1);
    const suspended = await readErp(`/pos/sales/${sale.id}`);
    assert.equal(suspended.status, 'SUSPENDED');
    assert.equal(suspended.suspendReason, 'Cliente foi buscar a carteira');

    await openHistory(page, sale.number);
    const entry = historyEntry(page, sale.number);
    const pill = entry.locator('.sale-status');
    assert.equal(await pill.getAttribute('class'), 'sale-status status-suspended');
    assert.equal(await textOf(pill), 'Suspensa');
    assert.deepEqual(await textsOf(entry.locator('.history-entry-figures > *')), [brl(46.72), 'Consumidor não identificado']);
    assert.deepEqual(
      await textsOf(entry.getByRole('button')),
      ['Resumo', 'Imprimir venda (não fiscal)', 'Continuar venda'],
    );
    assert.deepEqual(
      await textsOf(page.locator('.history-overview strong')),
      ['0', brl(0), '1'],
    );

    await entry.getByRole('button', { name: 'Continuar venda' }).click();
    await page.locator('.sale-layout').waitFor();
    await page.locator('.sale-summary h2', { hasText: `Venda ${sale.number}` }).waitFor();
    const line = cartLine(page, ARROZ_5KG.name);
    assert.equal(await textOf(line.locator('.cart-quantity span')), '2');
    assert.equal(await textOf(page.locator('.sale-total strong')), brl(46.72));
    assert.equal((await readErp(`/pos/sales/${sale.id}`)).status, 'DRAFT');

    // The continued sale is an ordinary sale again: it is paid and finalised.
    await finalize(page, sale);
    assert.equal((await readErp(`/pos/sales/${sale.id}`)).status, 'FINALIZED');
    sales.withoutCustomer = { ...sale, total: '46.72' };
    assert.deepEqual(expectedErrors(errors), []);
  });

  it('a return of 1 of 2 units credits the customer; the dialog then offers only the remaining unit', async () => {
    const { page, errors } = browser;
    const sale = await sell(page, { units: 2, customer: MARIANA });
    sales.mariana = { ...sale, total: '46.72' };
    const itemId = (await readErp(`/pos/sales/${sale.id}`)).items[0].id;
    const creditBefore = await storeCredit(MARIANA);

    let dialog = await startReturn(page, sales.mariana);
    assert.deepEqual(await textsOf(dialog.locator('.return-type-selector button.active strong')), ['Devolução']);
    assert.equal(await dialog.locator('.pos-error').count(), 0);
    let row = await returnRow(dialog, itemId);
    assert.deepEqual(row.cells, [`${ARROZ_5KG.name}${ARROZ_5KG.sku}`, '2', '0']);
    // Nothing is returned until typed; the value to credit follows the quantity.
    assert.equal(await row.field.inputValue(), '0');
    assert.equal(await textOf(dialog.locator('.return-credit-total')), brl(0));
    assert.equal(await row.field.getAttribute('max'), '2');

    await row.field.fill('1');
    assert.equal(await textOf(dialog.locator('.return-credit-total')), brl(23.36));
    await dialog.getByLabel('Motivo').fill('Embalagem danificada');
    await dialog.locator('button.finalize-payment').click();
    await page.locator('.pos-notice', { hasText: 'Devolução concluída e crédito disponibilizado ao cliente.' }).waitFor();
    await dialog.waitFor({ state: 'detached' });

    const returned = await readErp(`/pos/sales/${sale.id}`);
    assert.deepEqual(
      returned.returns.map(({ type, status, refundMethod, reason, items }) => ({ type, status, refundMethod, reason, items })),
      [{
        type: 'RETURN',
        status: 'COMPLETED',
        refundMethod: 'STORE_CREDIT',
        reason: 'Embalagem danificada',
        items: [{ saleItemId: itemId, quantity: '1' }],
      }],
    );
    assert.equal(Math.round((await storeCredit(MARIANA) - creditBefore) * 100), 2336);

    // A new dialog reads the sale again: one unit already back, one left to return.
    dialog = await startReturn(page, sales.mariana);
    row = await returnRow(dialog, itemId);
    assert.deepEqual(row.cells, [`${ARROZ_5KG.name}${ARROZ_5KG.sku}`, '2', '1']);
    assert.equal(await row.field.inputValue(), '0');
    assert.equal(await row.field.getAttribute('max'), '1');
    assert.equal(await row.field.isEnabled(), true);
    await dialog.getByRole('button', { name: 'Cancelar' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal((await readErp(`/pos/sales/${sale.id}`)).returns.length, 1);
    assert.deepEqual(expectedErrors(errors), []);
  });

  it('an exchange offers only finalised sales of the same customer, and links the one chosen', async () => {
    const { page, errors } = browser;
    // Mariana's second sale is the only fit; João's sale and Mariana's open sale are not.
    await page.keyboard.press('F3');
    sales.marianaSecond = { ...(await sell(page, { units: 1, customer: MARIANA })), total: ARROZ_5KG.price };
    sales.joao = { ...(await sell(page, { units: 1, customer: JOAO })), total: ARROZ_5KG.price };
    const open = await scanRice(page, 1);
    await chooseCustomer(page, MARIANA);
    await page.locator('.sale-actions').getByRole('button', { name: 'Pré-venda' }).click();
    await page.locator('.pos-notice', { hasText: 'Venda marcada como pré-venda.' }).waitFor();
    // The pre-sale stays open at the ERP; the counter moves on to a new sale.
    await page.locator('.sale-search').getByRole('button', { name: 'Nova venda' }).click();
    await page.locator('.sale-summary h2', { hasText: 'Nova venda' }).waitFor();

    let dialog = await startReturn(page, sales.mariana);
    // The list the dialog chooses from holds all of them.
    await historyEntry(page, open.number).locator('.sale-status.status-pre_sale').waitFor();
    await historyEntry(page, sales.joao.number).locator('.sale-status.status-finalized').waitFor();
    await dialog.locator('.return-type-selector').getByRole('button', { name: /^Troca/ }).click();
    assert.deepEqual(await textsOf(dialog.locator('.return-type-selector button.active strong')), ['Troca']);
    assert.deepEqual(
      await textsOf(dialog.getByLabel('Nova venda finalizada').locator('option')),
      ['Selecione', `${sales.marianaSecond.number} · ${brl(ARROZ_5KG.price)}`],
    );
    await dialog.getByRole('button', { name: 'Cancelar' }).click();
    await dialog.waitFor({ state: 'detached' });

    // A sale without customer cannot give credit back, but may be exchanged against any other finalised sale
    // (newest first).
    dialog = await startReturn(page, sales.withoutCustomer);
    assert.equal(
      await textOf(dialog.locator('.pos-error')),
      'A venda precisa ter um cliente identificado para receber o crédito.',
    );
    assert.equal(await dialog.locator('button.finalize-payment').isDisabled(), true);
    await dialog.locator('.return-type-selector').getByRole('button', { name: /^Troca/ }).click();
    assert.equal(await dialog.locator('.pos-error').count(), 0);
    assert.equal(await dialog.locator('button.finalize-payment').isEnabled(), true);
    assert.deepEqual(
      await textsOf(dialog.getByLabel('Nova venda finalizada').locator('option')),
      [
        'Selecione',
        `${sales.joao.number} · ${brl(ARROZ_5KG.price)}`,
        `${sales.marianaSecond.number} · ${brl(ARROZ_5KG.price)}`,
        `${sales.mariana.number} · ${brl(46.72)}`,
      ],
    );
    await dialog.getByRole('button', { name: 'Cancelar' }).click();
    await dialog.waitFor({ state: 'detached' });

    // Exchanging Mariana's remaining unit against her second sale.
    dialog = await startReturn(page, sales.mariana);
    await dialog.locator('.return-type-selector').getByRole('button', { name: /^Troca/ }).click();
    await dialog.getByLabel('Nova venda finalizada').selectOption(sales.marianaSecond.id);
    await (await returnRow(dialog, (await readErp(`/pos/sales/${sales.mariana.id}`)).items[0].id)).field.fill('1');
    await dialog.getByLabel('Motivo').fill('Troca por outro lote');
    await dialog.locator('button.finalize-payment').click();
    await page.locator('.pos-notice', { hasText: 'Troca concluída e vinculada à nova venda.' }).waitFor();
    await dialog.waitFor({ state: 'detached' });
    const exchanged = await readErp(`/pos/sales/${sales.mariana.id}`);
    assert.equal(exchanged.returns.length, 2);
    const exchange = exchanged.returns[1];
    assert.equal(exchange.type, 'EXCHANGE');
    assert.equal(exchange.refundMethod, 'NONE');
    assert.equal(exchange.replacementSaleId, sales.marianaSecond.id);
    assert.equal(exchange.items[0].quantity, '1');
    assert.deepEqual(expectedErrors(errors), []);
  });

  it('a return whose answer is lost is confirmed again in the same dialog and recorded once at the ERP', async () => {
    const { page, errors } = browser;
    const sale = sales.marianaSecond;
    const itemId = (await readErp(`/pos/sales/${sale.id}`)).items[0].id;
    const creditBefore = await storeCredit(MARIANA);
    const dialog = await startReturn(page, sale);
    await (await returnRow(dialog, itemId)).field.fill('1');
    await dialog.getByLabel('Motivo').fill('Produto vencido');
    await erp.control('/__sim/faults', { path: `/pos/sales/${sale.id}/returns`, method: 'POST', dropAnswer: true });

    const confirm = dialog.locator('button.finalize-payment');
    const sent = await bodiesSentDuring(page, /\/returns$/, async () => {
      await confirm.click();
      await dialog.locator('.history-dialog-error', { hasText: LOST_ANSWER }).waitFor();
      // The ERP did record it; the dialog still holds what the operator typed, locked: the outcome is unknown,
      // so this very request is the only one that may go (an exchange now would be answered by the return).
      assert.equal((await readErp(`/pos/sales/${sale.id}`)).returns.length, 1);
      assert.match(await textOf(dialog.locator('.history-dialog-error')), /^Resultado da devolução desconhecido .* A operação ficou travada/);
      const quantity = (await returnRow(dialog, itemId)).field;
      assert.equal(await quantity.inputValue(), '1');
      assert.equal(await dialog.getByLabel('Motivo').inputValue(), 'Produto vencido');
      assert.deepEqual(
        await Promise.all([quantity, dialog.getByLabel('Motivo'), dialog.getByRole('button', { name: /^Troca/ })].map((field) => field.isDisabled())),
        [true, true, true],
      );
      assert.equal(await confirm.isEnabled(), true);

      // Closed and opened again, the dialog comes back on the request sent.
      await dialog.getByRole('button', { name: 'Cancelar' }).click();
      await dialog.waitFor({ state: 'detached' });
      await startReturn(page, sale);
      assert.equal(await (await returnRow(dialog, itemId)).field.inputValue(), '1');
      assert.equal(await dialog.getByLabel('Motivo').inputValue(), 'Produto vencido');
      assert.equal(await dialog.getByRole('button', { name: /^Troca/ }).isDisabled(), true);

      await confirm.click();
      await page.locator('.pos-notice', { hasText: 'Devolução concluída e crédito disponibilizado ao cliente.' }).waitFor();
      await dialog.waitFor({ state: 'detached' });
    });

    assert.equal(await page.locator('.pos-error').count(), 0);
    assert.equal(sent.length, 2);
    assert.equal(sent[1].idempotencyKey, sent[0].idempotencyKey);
    assert.deepEqual(sent[1], sent[0]);
    const recorded = await readErp(`/pos/sales/${sale.id}`);
    assert.equal(recorded.returns.length, 1);
    assert.deepEqual(recorded.returns[0].items, [{ saleItemId: itemId, quantity: '1' }]);
    assert.equal(Math.round((await storeCredit(MARIANA) - creditBefore) * 100), 2336);

    // Nothing is left to return: the field is off at 0.
    const again = await startReturn(page, sale);
    const row = await returnRow(again, itemId);
    assert.deepEqual(row.cells, [`${ARROZ_5KG.name}${ARROZ_5KG.sku}`, '1', '1']);
    assert.equal(await row.field.inputValue(), '0');
    assert.equal(await row.field.isDisabled(), true);
    await again.getByRole('button', { name: 'Cancelar' }).click();
    assert.deepEqual(expectedErrors(errors), []);
  });

  it('a cancellation whose answers fail keeps its reason and key, also when the reason is edited or the prompt reopened; confirming again cancels the sale once', async () => {
    const { page, errors } = browser;
    await page.keyboard.press('F3');
    await page.locator('.sale-layout').waitFor();
    const sale = await scanRice(page, 1);
    // The first request fails before the ERP acts; the second is carried out but its answer is lost.
    const path = `/pos/sales/${sale.id}/cancel`;
    await erp.control('/__sim/faults', { path, method: 'POST', status: 503, message: 'ERP em manutenção' });
    await erp.control('/__sim/faults', { path, method: 'POST', dropAnswer: true });

    const sent = await bodiesSentDuring(page, /\/cancel$/, async () => {
      await page.locator('.sale-actions').getByRole('button', { name: 'Cancelar' }).click();
      const prompt = page.locator('form.prompt-dialog');
      await prompt.waitFor();
      assert.equal(await textOf(prompt.locator('#prompt-title')), 'Cancelar venda');
      const reason = prompt.getByLabel('Motivo do cancelamento');
      assert.equal(await reason.getAttribute('required'), '');
      await reason.fill('Cliente desistiu da compra');
      await prompt.getByRole('button', { name: 'Cancelar venda', exact: true }).click();

      await prompt.locator('.prompt-error', { hasText: 'ERP em manutenção' }).waitFor();
      assert.equal(await reason.inputValue(), 'Cliente desistiu da compra');
      assert.equal((await readErp(`/pos/sales/${sale.id}`)).status, 'DRAFT');
      await prompt.getByRole('button', { name: 'Cancelar venda', exact: true }).click();

      await prompt.locator('.prompt-error', { hasText: LOST_ANSWER }).waitFor();
      assert.equal(await reason.inputValue(), 'Cliente desistiu da compra');
      assert.equal((await readErp(`/pos/sales/${sale.id}`)).status, 'CANCELLED');
      // Still on this cancellation: the sale stays on screen until the ERP's answer arrives.
      assert.equal(await textOf(page.locator('.sale-summary h2')), `Venda ${sale.number}`);
      // The ERP may have cancelled with the reason sent: another reason is refused here, before sending.
      await reason.fill('Produto com defeito');
      await prompt.getByRole('button', { name: 'Cancelar venda', exact: true }).click();
      await prompt.locator('.prompt-error', { hasText: UNSETTLED }).waitFor();
      assert.equal(await reason.inputValue(), 'Cliente desistiu da compra');
      // Given up ("Voltar") and asked again, the cancellation comes back on the reason sent.
      await prompt.getByRole('button', { name: 'Voltar', exact: true }).click();
      await prompt.waitFor({ state: 'detached' });
      await page.locator('.sale-actions').getByRole('button', { name: 'Cancelar' }).click();
      await prompt.locator('.prompt-error', { hasText: UNSETTLED }).waitFor();
      assert.equal(await reason.inputValue(), 'Cliente desistiu da compra');
      await prompt.getByRole('button', { name: 'Cancelar venda', exact: true }).click();

      await page.locator('.pos-notice', { hasText: 'Venda cancelada. O caixa está pronto para uma nova venda.' }).waitFor();
      await prompt.waitFor({ state: 'detached' });
    });

    assert.equal(sent.length, 3);
    assert.ok(sent.every((body) => body.idempotencyKey === sent[0].idempotencyKey), JSON.stringify(sent));
    assert.ok(sent.every((body) => body.reason === 'Cliente desistiu da compra'));
    await page.locator('.sale-summary h2', { hasText: 'Nova venda' }).waitFor();
    assert.equal(await page.locator('.pos-error').count(), 0);
    const cancelled = await readErp(`/pos/sales/${sale.id}`);
    assert.equal(cancelled.status, 'CANCELLED');
    assert.equal(cancelled.cancelReason, 'Cliente desistiu da compra');

    // F6 reads the list again: the entry turns to "Cancelada" once that read is in.
    await openHistory(page, sale.number);
    const pill = historyEntry(page, sale.number).locator('.sale-status');
    await pill.and(page.locator('.status-cancelled')).waitFor({ timeout: 10_000 });
    assert.equal(await pill.getAttribute('class'), 'sale-status status-cancelled');
    assert.equal(await textOf(pill), 'Cancelada');
    assert.deepEqual(expectedErrors(errors), []);
  });
});
