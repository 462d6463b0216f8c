// A day that starts with the ERP out of reach: the cash session opened offline, a supply, a sale, and what the
// terminal and the ERP stand-in show once the outbox has been delivered.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openBrowser } from './browser.mjs';
import { startErpSim } from './erp-sim.mjs';
import { loginAndActivate, readState, unexpectedErrors, waitForState } from './flows.mjs';
import { ARROZ_5KG, brl, cartLine, scan, setBrowserOnline, textOf, useKeyboardWedge } from './sale-flows.mjs';

describe('cash session opened offline', () => {
  let erp;
  let browser;
  let session;

  before(async () => {
    erp = await startErpSim();
    browser = await openBrowser();
    await loginAndActivate(browser.page, erp);
    await useKeyboardWedge(browser.page);
  });

  after(async () => {
    await browser?.close();
    await erp?.stop();
  });

  it('opens the session and records a supply offline, as outbox events', async () => {
    const { page, errors } = browser;
    await page.locator('.pos-nav .cash-closed').waitFor();
    await setBrowserOnline(browser, false);
    await page.locator('.status-pill.offline', { hasText: 'Modo offline' }).waitFor();

    await page.keyboard.press('F4');
    const form = page.locator('form.cash-card');
    await form.getByLabel('Depósito').selectOption({ label: 'Estoque Central' });
    await form.getByLabel('Fundo de troco').fill('80.00');
    await form.getByRole('button', { name: 'Confirmar abertura' }).click();
    await page.locator('.pos-notice', { hasText: 'Caixa offline aberto em Estoque Central.' }).waitFor();
    const card = page.locator('.cash-card.open');
    assert.equal(await textOf(card.getByRole('heading')), 'Caixa offline');
    assert.equal(await textOf(card.locator('.cash-opening')), `${brl(80)} de abertura`);
    assert.equal(await textOf(page.locator('.pos-nav .cash-open')), 'Caixa aberto · Operador offline');

    await card.getByRole('button', { name: 'Suprimento' }).click();
    const prompt = page.locator('form.prompt-dialog');
    await prompt.locator('#prompt-title', { hasText: 'Registrar suprimento' }).waitFor();
    await prompt.getByLabel('Valor').fill('20');
    await prompt.getByRole('button', { name: 'Confirmar' }).click();
    await prompt.locator('#prompt-title', { hasText: 'Justificativa da movimentação' }).waitFor();
    await prompt.getByLabel('Motivo').fill('Troco extra');
    await prompt.getByRole('button', { name: 'Confirmar' }).click();
    await page.locator('.pos-notice', { hasText: 'Suprimento registrado offline.' }).waitFor();

    const { events } = await readState(page);
    assert.deepEqual(events.map((event) => [event.eventType, event.aggregateType, event.status]), [
      ['CASH_OPENED', 'CashSession', 'PENDING'],
      ['CASH_SUPPLY_RECORDED', 'CashSession', 'PENDING'],
    ]);
    session = events[0].payload.cashSessionId;
    assert.deepEqual(events[0].payload, { cashSessionId: session, warehouseId: 'wh-centro-estoque', openingAmount: 80 });
    assert.deepEqual(events[1].payload, { cashSessionId: session, amount: 20, reason: 'Troco extra' });
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('sells on that session offline; back online the ERP has the session, its supply and the sale', async () => {
    const { page, errors } = browser;
    await page.keyboard.press('F3');
    await scan(page, ARROZ_5KG.barcode);
    await cartLine(page, ARROZ_5KG.name).waitFor();
    await page.keyboard.press('F10');
    const dialog = page.locator('.payment-dialog');
    await dialog.locator('button.finalize-payment').click();
    await page.locator('.pos-notice', { hasText: /^Venda OFF-[0-9A-Z]+ concluída offline e pendente de sincronização\./ }).waitFor();
    const sale = (await readState(page)).events[2];
    assert.equal(sale.eventType, 'SALE_COMPLETED');
    assert.equal(sale.payload.cashSessionId, session);
    assert.equal(sale.payload.items[0].warehouseId, 'wh-centro-estoque');

    await setBrowserOnline(browser, true);
    await waitForState(page, (state) => state.events.every((event) => event.status === 'SYNCED'), {
      what: 'the three events SYNCED',
    });
    const erpState = await erp.get('/__sim/state');
    assert.deepEqual(erpState.events.map((event) => [event.sequence, event.eventType, event.status]), [
      [1, 'CASH_OPENED', 'APPLIED'],
      [2, 'CASH_SUPPLY_RECORDED', 'APPLIED'],
      [3, 'SALE_COMPLETED', 'APPLIED'],
    ]);
    const [cash] = erpState.cashSessions;
    assert.equal(cash.id, session);
    assert.equal(cash.status, 'OPEN');
    assert.equal(cash.openingAmount, '80.00');
    assert.deepEqual(cash.movements.map(({ type, amount, reason }) => ({ type, amount, reason })), [
      { type: 'SUPPLY', amount: '20.00', reason: 'Troco extra' },
    ]);
    assert.equal(cash.salesCount, 1);
    assert.equal(cash.salesTotal, ARROZ_5KG.price);

    // The terminal goes on selling on the session the ERP now holds.
    await page.locator('.pos-nav .cash-open', { hasText: `Caixa aberto · ${cash.operator.name}` }).waitFor();
    await scan(page, ARROZ_5KG.barcode);
    await page.locator('.pos-notice', { hasText: `${ARROZ_5KG.name} incluído.` }).waitFor();
    const online = (await erp.get('/__sim/state')).sales.filter((entry) => entry.origin === 'ONLINE');
    assert.equal(online.length, 1);
    assert.deepEqual(unexpectedErrors(errors), []);
  });
});
