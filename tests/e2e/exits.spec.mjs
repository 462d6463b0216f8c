// Leaving the workspace with something open, in Chromium against the ERP stand-in and the simulated TEF
// integrator: an approved card that no sale records yet keeps the operator in the workspace ("Sair", the till
// close), an open sale is discarded only when the operator says so, and the sale paid afterwards is recorded
// once with the card charged once.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { baseUrl, openBrowser } from './browser.mjs';
import { startErpSim } from './erp-sim.mjs';
import { editStateOffline, loginAndActivate, unexpectedErrors } from './flows.mjs';
import { ARROZ_5KG, cartLine, openCashOnline, saleOfRice } from './sale-flows.mjs';
import { startTefSim } from './tef-sim.mjs';

/** Answers the next browser dialog (confirm or alert) with `accept`; resolves with its text once shown. */
function answerNextDialog(page, accept) {
  return new Promise((resolve) => {
    page.once('dialog', async (dialog) => {
      const text = dialog.message();
      if (accept) await dialog.accept();
      else await dialog.dismiss();
      resolve(text);
    });
  });
}

describe('every way out of the workspace asks what the sale on screen would lose', () => {
  let erp;
  let tef;
  let browser;

  before(async () => {
    erp = await startErpSim();
    tef = await startTefSim();
    browser = await openBrowser();
    const { page } = browser;
    await loginAndActivate(page, erp);
    await editStateOffline(page, (state, endpoint) => {
      Object.assign(state.bootstrap.configuration, { tefMode: 'LOCAL_REST', tefEndpoint: endpoint, tefTimeoutSeconds: 5 });
    }, tef.origin);
    await page.goto(`${baseUrl()}/`);
    await page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();
    await page.locator('.pos-nav').waitFor();
    await openCashOnline(page, { warehouseName: 'Depósito Loja Centro', amount: '100.00' });
    await page.keyboard.press('F3');
    await page.locator('.sale-layout').waitFor();
  });

  after(async () => {
    await browser?.close();
    await tef?.stop();
    await erp?.stop();
  });

  async function addRice(page, times) {
    // The sale finalised before is replaced by a new one once the workspace refreshed.
    await page.locator('.sale-summary h2', { hasText: 'Nova venda' }).waitFor();
    return saleOfRice(page, times);
  }

  it('an approved card not yet recorded: "Sair" and "Conferir e fechar" are refused; the sale then records the one charge', async () => {
    const { page, errors } = browser;
    const number = await addRice(page, 2);
    await page.keyboard.press('F10');
    const dialog = page.locator('.payment-overlay .payment-dialog');
    await dialog.waitFor();
    const rows = dialog.locator('.payment-row');
    await rows.first().getByLabel('Forma de pagamento').selectOption('CARD_TEF');
    await rows.first().getByLabel('Valor do pagamento').fill('20.00');
    await dialog.getByRole('button', { name: 'Adicionar pagamento' }).click();
    await rows.nth(1).getByLabel('Forma de pagamento').selectOption('CARD_TEF');
    await rows.nth(1).getByLabel('Valor do pagamento').fill('26.72');
    // The first card is approved (answered a moment later); the second is declined.
    await tef.control('/__sim/approve-late', { delayMs: 800 });
    await dialog.locator('button.finalize-payment').click();
    for (let waited = 0; (await tef.state()).transactions.length < 1 && waited < 200; waited += 1) {
      await new Promise((next) => setTimeout(next, 25));
    }
    await tef.control('/__sim/refuse', {});
    await rows.first().locator('.payment-row-status', { hasText: 'Aprovado no TEF' }).waitFor();
    await dialog.getByRole('button', { name: 'Fechar pagamento' }).click();
    await dialog.waitFor({ state: 'detached' });

    // "Sair": refused with the reason; the workspace and its sale stay.
    const refusal = answerNextDialog(page, true);
    await page.locator('.header-logout-button').click();
    assert.match(await refusal, /cartão aprovado e ainda não registrado.*antes de sair/);
    await page.locator('.sale-layout').waitFor();
    assert.equal(await cartLine(page, ARROZ_5KG.name).count(), 1);

    // The till close: refused the same way, before any count is asked.
    await page.keyboard.press('F4');
    await page.getByRole('button', { name: 'Conferir e fechar' }).click();
    await page.locator('.pos-error', { hasText: /cartão aprovado e ainda não registrado.*antes de fechar o caixa/ }).waitFor();
    assert.equal(await page.locator('form.prompt-dialog').count(), 0);
    assert.equal(await page.locator('.pos-nav .cash-open').count(), 1);

    // Back to the sale: paying again charges only what is left.
    await page.keyboard.press('F3');
    await page.keyboard.press('F10');
    await dialog.waitFor();
    await rows.nth(1).getByLabel('Forma de pagamento').selectOption('CASH');
    await dialog.locator('button.finalize-payment').click();
    await page.locator('.pos-notice', { hasText: `Venda ${number} finalizada.` }).waitFor();
    const state = await tef.state();
    assert.deepEqual(state.transactions.map((transaction) => [transaction.amount, transaction.status]), [[20, 'APPROVED']]);
    const sale = (await erp.get('/__sim/state')).sales.find((listed) => listed.number === number);
    assert.equal(sale.status, 'FINALIZED');
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('an open sale: "no" keeps it; "yes" lets the till close go on, and a close not done keeps the sale', async () => {
    const { page, errors } = browser;
    await addRice(page, 1);
    await page.keyboard.press('F4');
    const kept = answerNextDialog(page, false);
    await page.getByRole('button', { name: 'Conferir e fechar' }).click();
    assert.equal(await kept, 'Há uma venda em andamento com itens. Descartar a venda e fechar o caixa?');
    assert.equal(await page.locator('form.prompt-dialog').count(), 0);
    await page.keyboard.press('F3');
    assert.equal(await cartLine(page, ARROZ_5KG.name).count(), 1);

    await page.keyboard.press('F4');
    const discarded = answerNextDialog(page, true);
    await page.getByRole('button', { name: 'Conferir e fechar' }).click();
    await discarded;
    const prompt = page.locator('form.prompt-dialog');
    await prompt.locator('#prompt-title', { hasText: 'Conferência de caixa' }).waitFor();
    // The count cancelled: the till stays open, so the sale the operator agreed to lose is still there.
    await prompt.getByRole('button', { name: 'Cancelar' }).click();
    await page.keyboard.press('F3');
    await page.locator('.sale-layout').waitFor();
    assert.equal(await cartLine(page, ARROZ_5KG.name).count(), 1);

    // "Sair" with the open sale, answered "yes": the access screen.
    const asked = answerNextDialog(page, true);
    await page.locator('.header-logout-button').click();
    assert.equal(await asked, 'Há uma venda em andamento com itens. Descartar a venda e sair?');
    await page.locator('.access-shell').waitFor();
    assert.equal(await page.locator('.sale-layout').count(), 0);
    assert.deepEqual(unexpectedErrors(errors), []);
  });
});
