// A manual discount asked for offline in a plain browser, and the cash closing online, in Chromium against
// the ERP stand-in. Offline the manager's PIN is checked by the installed application only: the browser
// says so and the sale goes on without a discount. Closing the cash counts the drawer against what the ERP
// expects and tells the operator the difference.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openBrowser } from './browser.mjs';
import { startErpSim } from './erp-sim.mjs';
import { loginAndActivate, readState, unexpectedErrors, waitForState } from './flows.mjs';
import { ARROZ_5KG, brl, cartLine, openCashOnline, setBrowserOnline, textOf, textsOf } from './sale-flows.mjs';

const OPENING = '100.00';
const COUNTED = '120.00';

/** The prompt dialog (not the discount dialog, which shares its look) once it shows `title`. */
async function promptTitled(page, title) {
  const prompt = page.locator('form.prompt-dialog:not(.discount-dialog)');
  await prompt.locator('#prompt-title', { hasText: title }).waitFor();
  return prompt;
}

describe('discount offline and cash closing', () => {
  let erp;
  let browser;
  let saleNumber;

  before(async () => {
    erp = await startErpSim();
    browser = await openBrowser();
    await loginAndActivate(browser.page, erp);
    await openCashOnline(browser.page, { warehouseName: 'Depósito Loja Centro', amount: OPENING });
    await browser.page.keyboard.press('F3');
    await browser.page.locator('.sale-layout').waitFor();
  });

  after(async () => {
    await browser?.close();
    await erp?.stop();
  });

  it('offline, the PIN check the browser cannot make is refused with its message and the sale keeps no discount', async () => {
    const { page, errors } = browser;
    await setBrowserOnline(browser, false);
    await page.locator('.status-pill.offline', { hasText: 'Modo offline' }).waitFor();
    await page.locator('#pos-search').fill(ARROZ_5KG.barcode);
    await page.getByRole('button', { name: 'Buscar' }).click();
    await cartLine(page, ARROZ_5KG.name).waitFor();
    saleNumber = (await textOf(page.locator('.sale-summary h2'))).replace(/^Venda /, '');
    assert.match(saleNumber, /^OFF-/);

    await page.locator('.sale-actions').getByRole('button', { name: 'Desconto', exact: true }).click();
    const dialog = page.locator('form.discount-dialog');
    await dialog.getByRole('heading', { name: 'Aplicar desconto' }).waitFor();
    // 5 % of the rice is within the unit's offline ceiling (10 %), so only the PIN stands in the way.
    await dialog.getByLabel('Percentual de desconto').fill('5');
    assert.deepEqual(await textsOf(dialog.locator('.discount-preview dd')), [brl(ARROZ_5KG.price), `− ${brl(1.17)}`, brl(22.19)]);
    await dialog.getByRole('button', { name: 'Continuar' }).click();

    const reason = await promptTitled(page, 'Justificativa do desconto');
    await reason.getByLabel('Motivo').fill('Embalagem amassada');
    await reason.getByRole('button', { name: 'Confirmar' }).click();
    const pin = await promptTitled(page, 'Autorização do gestor');
    const pinField = pin.getByLabel('PIN administrativo de 8 dígitos');
    assert.equal(await pinField.getAttribute('type'), 'password');
    await pinField.fill('12345678');
    await pin.getByRole('button', { name: 'Confirmar' }).click();

    await page.locator('.pos-error', { hasText: 'A autorização offline por PIN exige o aplicativo instalado.' }).waitFor();
    // The discount form comes back as typed, with the refusal; given up, nothing is left open.
    await dialog.getByRole('alert').filter({ hasText: 'A autorização offline por PIN exige o aplicativo instalado.' }).waitFor();
    assert.equal(await dialog.getByLabel('Percentual de desconto').inputValue(), '5');
    await dialog.getByRole('button', { name: 'Cancelar' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await page.locator('form.prompt-dialog').count(), 0);
    assert.deepEqual(await textsOf(page.locator('.sale-totals dd')), [brl(ARROZ_5KG.price), `− ${brl(0)}`, `− ${brl(0)}`]);
    assert.equal(await textOf(page.locator('.sale-total strong')), brl(ARROZ_5KG.price));

    // Finalised as it stands, the sale goes to the outbox at full price and without an authorisation.
    await page.keyboard.press('F10');
    const payment = page.locator('.payment-dialog');
    await payment.waitFor();
    assert.equal(await textOf(payment.locator('.payment-total')), brl(ARROZ_5KG.price));
    await payment.locator('button.finalize-payment').click();
    await page.locator('.pos-notice', { hasText: `Venda ${saleNumber} concluída offline e pendente de sincronização.` }).waitFor();
    const [event] = (await readState(page)).events;
    assert.equal(event.eventType, 'SALE_COMPLETED');
    assert.equal(event.payload.manualDiscount, 0);
    assert.equal(event.payload.total, Number(ARROZ_5KG.price));
    assert.equal('discountAuthorization' in event.payload, false);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('"Conferir e fechar" closes the session online and tells the difference the ERP found', async () => {
    const { page, errors } = browser;
    await setBrowserOnline(browser, true);
    await page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();
    // The ERP expects the offline sale's cash only once it has it.
    await waitForState(page, (state) => state.events.every((event) => event.status === 'SYNCED'), {
      what: 'the offline sale SYNCED',
    });
    const [open] = (await erp.get('/__sim/state')).cashSessions;
    assert.equal(open.expectedAmount, '123.36');

    await page.keyboard.press('F4');
    const card = page.locator('.cash-card.open');
    await card.getByRole('button', { name: 'Conferir e fechar' }).click();
    const counted = await promptTitled(page, 'Conferência de caixa');
    await counted.getByLabel('Valor contado').fill(COUNTED);
    await counted.getByRole('button', { name: 'Confirmar' }).click();
    const note = await promptTitled(page, 'Fechamento de caixa');
    await note.getByLabel('Observação do fechamento').fill('Diferença conferida com o gerente');
    await note.getByRole('button', { name: 'Confirmar' }).click();

    // A shortage is said in red: in the notice and in the session's line.
    await page.locator('.pos-notice.tone-error', { hasText: `Caixa fechado. Diferença: ${brl(-3.36)}` }).waitFor();
    await page.locator('form.cash-card').getByRole('heading', { name: 'Abrir caixa' }).waitFor();
    assert.equal(await textOf(page.locator('.pos-nav .cash-closed')), 'Caixa fechado');
    await page.locator('.cash-history-mini li.tone-error', { hasText: `Fechado · diferença ${brl(-3.36)}` }).first().waitFor();

    const [closed] = (await erp.get('/__sim/state')).cashSessions;
    assert.equal(closed.id, open.id);
    assert.deepEqual(
      { status: closed.status, countedAmount: closed.countedAmount, differenceAmount: closed.differenceAmount, note: closed.note },
      { status: 'CLOSED', countedAmount: COUNTED, differenceAmount: '-3.36', note: 'Diferença conferida com o gerente' },
    );
    assert.deepEqual(unexpectedErrors(errors), []);
  });
});
