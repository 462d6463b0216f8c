// What a Brazilian counter expects, in Chromium on the browser simulator against the ERP stand-in: "3*"
// before a scanner read, a scale label, "CPF na nota" for a customer the ERP knows and for a new one, the
// price check that leaves the sale alone, the reprint of the last receipt, the cash report, and "CPF na nota"
// given before the first item. Each step checks the screen and what the ERP recorded.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openBrowser } from './browser.mjs';
import { startErpSim } from './erp-sim.mjs';
import { loginAndActivate, unexpectedErrors } from './flows.mjs';
import { ARROZ_5KG, brl, cartLine, erpReader, openCashOnline, scan, textOf, useKeyboardWedge } from './sale-flows.mjs';

/** Sold by weight; its SKU is the code the shop's scales print on their labels. */
const BANANA = { id: 'prd-00406', sku: '1001', name: 'Banana Prata (kg)', price: '5.99' };
/** A price label of the usual layout: "2", product code 001001, R$ 12,34, check digit. */
const BANANA_LABEL = '2001001012342';
/** A customer of the demo data, with her CPF. */
const MARIANA = { id: 'cli-0001', name: 'Mariana Silva', document: '123.456.000-39' };

describe('at the counter', () => {
  let erp;
  let browser;
  let readErp;
  let saleId;
  let saleNumber;
  const erpSale = () => readErp(`/pos/sales/${saleId}`);

  before(async () => {
    erp = await startErpSim();
    readErp = erpReader(erp);
    browser = await openBrowser();
    await loginAndActivate(browser.page, erp);
    await useKeyboardWedge(browser.page);
    await openCashOnline(browser.page, { warehouseName: 'Depósito Loja Centro', amount: '100.00' });
    await browser.page.keyboard.press('F3');
    await browser.page.locator('.sale-layout').waitFor();
  });

  after(async () => {
    await browser?.close();
    await erp?.stop();
  });

  it('"3*" typed and a scan add 3 units in one add-item call', async () => {
    const { page, errors } = browser;
    await page.locator('#pos-search').fill('3*');
    await page.locator('#pos-search').press('Enter');
    await page.locator('.sale-multiplier', { hasText: 'Quantidade 3 × · leia ou digite o código' }).waitFor();
    assert.equal(await page.locator('.cart-table .cart-empty').count(), 1);

    await scan(page, ARROZ_5KG.barcode);
    const line = cartLine(page, ARROZ_5KG.name);
    await line.locator('.cart-quantity span', { hasText: /^3$/u }).waitFor();
    assert.equal(await page.locator('.sale-multiplier').count(), 0);
    assert.equal(await page.locator('#pos-search').inputValue(), '');
    assert.equal(await textOf(line.locator('td').nth(3)), brl(3 * Number(ARROZ_5KG.price)));

    const [listed] = (await erp.get('/__sim/state')).sales;
    ({ id: saleId, number: saleNumber } = listed);
    const sale = await erpSale();
    assert.deepEqual(sale.items.map(({ productId, quantity }) => ({ productId, quantity })), [{ productId: ARROZ_5KG.id, quantity: '3' }]);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('a scale label adds its product with the quantity its price buys', async () => {
    const { page, errors } = browser;
    await scan(page, BANANA_LABEL);
    const line = cartLine(page, BANANA.name);
    await line.waitFor();
    // R$ 12,34 at R$ 5,99 the kg: 2,06 kg.
    assert.equal(await textOf(line.locator('.cart-quantity span')), '2,06');
    assert.equal(await textOf(line.locator('td').nth(3)), brl(12.34));
    const item = (await erpSale()).items.find((entry) => entry.productId === BANANA.id);
    assert.deepEqual([item.quantity, item.unitPrice], ['2.06', BANANA.price]);

    // A label whose check digit does not hold adds nothing and says why.
    await scan(page, '2001001012343');
    await page.locator('.pos-error', { hasText: 'Etiqueta de balança inválida: o dígito verificador não confere.' }).waitFor();
    assert.equal((await erpSale()).items.length, 2);
    await page.getByRole('button', { name: 'Fechar erro' }).click();
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('F7 puts the CPF of a known customer on the sale', async () => {
    const { page, errors } = browser;
    await page.keyboard.press('F7');
    const dialog = page.getByRole('dialog', { name: 'CPF na nota' });
    const field = dialog.getByLabel('CPF ou CNPJ');
    await field.pressSequentially('12345600038');
    // Punctuated as typed; the wrong check digit is refused.
    assert.equal(await field.inputValue(), '123.456.000-38');
    await field.press('Enter');
    await dialog.getByRole('alert').filter({ hasText: 'CPF inválido: confira os dígitos.' }).waitFor();
    await field.fill('12345600039');
    await field.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await page.locator('.pos-notice', { hasText: `CPF/CNPJ na nota: ${MARIANA.document} (${MARIANA.name}).` }).waitFor();
    assert.equal((await erpSale()).customer?.id, MARIANA.id);
    assert.equal(await page.locator('#sale-customer').inputValue(), MARIANA.id);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('F7 with a CPF nobody has registers the customer under the name the operator gives', async () => {
    const { page, errors } = browser;
    await page.keyboard.press('F7');
    const dialog = page.getByRole('dialog', { name: 'CPF na nota' });
    await dialog.getByLabel('CPF ou CNPJ').fill('111.444.777-35');
    await dialog.getByLabel('CPF ou CNPJ').press('Enter');
    const name = dialog.getByLabel('Nome do cliente');
    await name.waitFor();
    assert.equal(await name.inputValue(), 'Cliente CPF 111.444.777-35');
    await name.fill('Carlos Pereira');
    await dialog.getByRole('button', { name: 'Cadastrar e usar na venda' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.locator('.pos-notice', { hasText: 'CPF/CNPJ na nota: 111.444.777-35 (Carlos Pereira).' }).waitFor();
    const customer = (await erpSale()).customer;
    assert.deepEqual([customer?.name, customer?.document], ['Carlos Pereira', '111.444.777-35']);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('F8 shows the price and stock of a code without adding it', async () => {
    const { page, errors } = browser;
    await page.keyboard.press('F8');
    const dialog = page.getByRole('dialog', { name: 'Consulta de preço' });
    await dialog.getByLabel('Código do produto').fill(ARROZ_5KG.barcode);
    await dialog.getByLabel('Código do produto').press('Enter');
    const answer = dialog.getByRole('definition');
    await dialog.locator('.price-check-answer').waitFor();
    const texts = (await answer.allTextContents()).map((text) => text.replace(/\s+/gu, ' '));
    assert.equal(texts[0], ARROZ_5KG.name);
    assert.equal(texts[1], ARROZ_5KG.sku);
    assert.equal(texts[2], brl(ARROZ_5KG.price));
    // The demo stock of the cash session's warehouse, from the snapshot taken at activation.
    assert.match(texts[3], /^40 \(catálogo de \d\d\/\d\d\/\d{4}/u);
    // A scale label ("2" + product code 001001 + R$ 12,34 + check digit): the product by the label's code,
    // its price per kg and what the label charges.
    await dialog.getByLabel('Código do produto').fill('2001001012342');
    await dialog.getByLabel('Código do produto').press('Enter');
    await dialog.locator('.price-check-label').waitFor();
    const labelled = (await answer.allTextContents()).map((text) => text.replace(/\s+/gu, ' '));
    assert.deepEqual([labelled[0], labelled[1], labelled[2], labelled[3]], ['Banana Prata (kg)', '1001', brl(5.99), brl(12.34)]);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await textOf(cartLine(page, ARROZ_5KG.name).locator('.cart-quantity span')), '3');
    assert.equal((await erpSale()).items.length, 2);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('F12 reprints the receipt of the sale just finalised', async () => {
    const { page, errors } = browser;
    await page.keyboard.press('F10');
    const payment = page.locator('.payment-dialog');
    await payment.waitFor();
    await payment.locator('button.finalize-payment').click();
    await page.locator('.sale-summary h2', { hasText: 'Nova venda' }).waitFor();
    assert.equal((await erpSale()).status, 'FINALIZED');

    await page.keyboard.press('F12');
    await page.locator('.pos-notice', { hasText: `Segunda via da venda ${saleNumber} enviada para impressão.` }).waitFor();
    assert.equal(await page.locator('.pos-error').count(), 0);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('the cash report shows the session figures on screen, its expected cash as the ERP counts it', async () => {
    const { page, errors } = browser;
    await page.keyboard.press('F4');
    await page.getByRole('button', { name: 'Relatório do caixa' }).click();
    const report = page.locator('.cash-report');
    await report.waitFor();
    const lines = (await report.locator('li').allTextContents()).map((text) => text.replace(/\s+/gu, ' '));
    const [session] = (await erp.get('/__sim/state')).cashSessions;
    assert.equal(lines[0], 'RELATÓRIO DE CAIXA');
    assert.ok(lines.includes(`Abertura: ${brl(100)}`));
    assert.ok(lines.includes('Vendas concluídas: 1'));
    assert.ok(lines.includes(`Dinheiro esperado: ${brl(session.expectedAmount)}`), lines.join(' | '));
    assert.equal(await report.getByRole('button', { name: 'Imprimir relatório' }).isEnabled(), true);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('F7 before the first item keeps the CPF for the sale the next scan creates, and its receipt prints it', async () => {
    const { page, errors } = browser;
    await page.keyboard.press('F3');
    await page.locator('.sale-layout').waitFor();
    assert.equal(await page.locator('.cart-table .cart-empty').count(), 1);
    await page.keyboard.press('F7');
    const dialog = page.getByRole('dialog', { name: 'CPF na nota' });
    await dialog.getByLabel('CPF ou CNPJ').fill('12345600039');
    await dialog.getByLabel('CPF ou CNPJ').press('Enter');
    await dialog.waitFor({ state: 'detached' });
    const pending = page.locator('.pending-document');
    await pending.filter({ hasText: `CPF/CNPJ na nota: ${MARIANA.document} (${MARIANA.name})` }).waitFor();
    const salesBefore = (await erp.get('/__sim/state')).sales.length;
    assert.equal(salesBefore, 1, 'no sale is created for the document alone');

    await scan(page, ARROZ_5KG.barcode);
    await cartLine(page, ARROZ_5KG.name).waitFor();
    await pending.waitFor({ state: 'detached' });
    const created = (await erp.get('/__sim/state')).sales.at(-1);
    const sale = await readErp(`/pos/sales/${created.id}`);
    assert.equal(sale.customer?.id, MARIANA.id);
    assert.equal(await page.locator('#sale-customer').inputValue(), MARIANA.id);

    await page.keyboard.press('F10');
    await page.locator('.payment-dialog button.finalize-payment').click();
    await page.locator('.sale-summary h2', { hasText: 'Nova venda' }).waitFor();
    const receipt = await readErp(`/pos/sales/${created.id}/receipt`);
    const lines = receipt.lines.map((line) => line.text);
    assert.ok(lines.includes(`CPF/CNPJ do consumidor: ${MARIANA.document}`), lines.join(' | '));
    assert.deepEqual(unexpectedErrors(errors), []);
  });
});
