// Card payments through the local TEF integrator, in Chromium against the ERP stand-in and the simulated
// integrator (the interface calls it straight from the page, as in any plain browser). A card is never
// charged twice: an approved row stays approved when a later row is refused, and an authorisation whose
// answer never came is asked for again under the same idempotency key.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { baseUrl, openBrowser } from './browser.mjs';
import { startErpSim } from './erp-sim.mjs';
import { editStateOffline, loginAndActivate, unexpectedErrors } from './flows.mjs';
import { ARROZ_5KG, brl, cartLine, erpReader, openCashOnline, saleOfRice, textOf } from './sale-flows.mjs';
import { startTefSim } from './tef-sim.mjs';

/** The client's time allowed for an authorisation (also its minimum). */
const TEF_TIMEOUT_SECONDS = 3;

/**
 * Sets the terminal on the local integrator at `endpoint`, then restarts the app on that configuration
 * (changed while no interface runs).
 */
async function useLocalTef(page, endpoint) {
  await editStateOffline(page, (state, arg) => {
    Object.assign(state.bootstrap.configuration, {
      tefMode: 'LOCAL_REST',
      tefEndpoint: arg.endpoint,
      tefTimeoutSeconds: arg.seconds,
    });
  }, { endpoint, seconds: TEF_TIMEOUT_SECONDS });
  await page.goto(`${baseUrl()}/`);
  await page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();
  await page.locator('.pos-nav').waitFor();
}

/** Polls the integrator's state until `predicate` holds; answers that state. */
async function waitForTef(tef, predicate, what, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  let state;
  while (Date.now() < deadline) {
    state = await tef.state();
    if (predicate(state)) return state;
    await new Promise((next) => setTimeout(next, 25));
  }
  throw new Error(`timed out waiting for ${what}: ${JSON.stringify(state?.transactions)}`);
}

/** The bodies of the authorisations the integrator received, oldest first. */
function authorizationBodies(state) {
  return state.requests
    .filter((request) => request.method === 'POST' && request.path === '/transactions')
    .map((request) => JSON.parse(request.body));
}

describe('card payments through the local TEF integrator', () => {
  let erp;
  let tef;
  let browser;
  let readErp;

  before(async () => {
    erp = await startErpSim();
    tef = await startTefSim();
    readErp = erpReader(erp);
    browser = await openBrowser();
    await loginAndActivate(browser.page, erp);
    await useLocalTef(browser.page, tef.origin);
    await openCashOnline(browser.page, { warehouseName: 'Depósito Loja Centro', amount: '100.00' });
    await browser.page.keyboard.press('F3');
    await browser.page.locator('.sale-layout').waitFor();
  });

  after(async () => {
    await browser?.close();
    await tef?.stop();
    await erp?.stop();
  });

  async function erpSale(number) {
    const listed = (await erp.get('/__sim/state')).sales.find((sale) => sale.number === number);
    return readErp(`/pos/sales/${listed.id}`);
  }

  it('a refusal of the second card row keeps the first approved; confirming again charges only the second', async () => {
    const { page, errors } = browser;
    const number = await saleOfRice(page, 2);
    await page.keyboard.press('F10');
    const dialog = page.locator('.payment-overlay .payment-dialog');
    await dialog.waitFor();
    const rows = dialog.locator('.payment-row');
    await rows.first().getByLabel('Forma de pagamento').selectOption('CARD_TEF');
    await rows.first().getByLabel('Valor do pagamento').fill('20.00');
    await dialog.getByRole('button', { name: 'Adicionar pagamento' }).click();
    await rows.nth(1).getByLabel('Forma de pagamento').selectOption('CARD_TEF');
    await rows.nth(1).getByLabel('Valor do pagamento').fill('26.72');
    const [first, second] = [await rows.first().getAttribute('data-row-id'), await rows.nth(1).getAttribute('data-row-id')];

    // The first authorisation is approved at once but answered a moment later; meanwhile the integrator is
    // told to decline the next new one, which is the second row's.
    await tef.control('/__sim/approve-late', { delayMs: 1500 });
    await dialog.locator('button.finalize-payment').click();
    await waitForTef(tef, (state) => state.transactions.length === 1, 'the first row approved');
    await tef.control('/__sim/refuse', {});

    // The decline in the integrator's own words, not its HTTP status.
    await dialog.locator('.payment-error', { hasText: 'Transação negada pelo emissor (simulador)' }).waitFor();
    assert.equal(await textOf(dialog.locator('button.finalize-payment')), 'Confirmar pagamento e imprimir');
    const approved = rows.first();
    assert.equal(await textOf(approved.locator('.payment-row-status')), 'Aprovado no TEF · TEF-000001');
    for (const control of ['Forma de pagamento', 'Valor do pagamento', 'Remover pagamento']) {
      assert.equal(await approved.getByLabel(control).isDisabled(), true, `${control} of the approved row`);
    }
    // The refused row is the operator's again, with nothing pending on it.
    const refused = rows.nth(1);
    assert.equal(await refused.locator('.payment-row-status').count(), 0);
    assert.equal(await refused.getByLabel('Valor do pagamento').isEnabled(), true);
    assert.equal(await dialog.getByRole('button', { name: 'Cancelar aprovações TEF' }).isVisible(), true);
    assert.equal((await erp.get('/__sim/state')).sales.find((sale) => sale.number === number).status, 'DRAFT');

    await dialog.locator('button.finalize-payment').click();
    await page.locator('.pos-notice', { hasText: `Venda ${number} finalizada. Troco ${brl(0)}.` }).waitFor();
    await dialog.waitFor({ state: 'detached' });

    const state = await tef.state();
    assert.deepEqual(state.requestsByKey, { [first]: 1, [second]: 2 });
    assert.deepEqual(
      state.transactions.map(({ transactionId, idempotencyKey, amount, status }) => ({ transactionId, idempotencyKey, amount, status })),
      [
        { transactionId: 'TEF-000001', idempotencyKey: first, amount: 20, status: 'APPROVED' },
        { transactionId: 'TEF-000002', idempotencyKey: second, amount: 26.72, status: 'APPROVED' },
      ],
    );
    const sale = await erpSale(number);
    assert.equal(sale.status, 'FINALIZED');
    assert.deepEqual(
      sale.payments.map(({ method, amount, reference, idempotencyKey, metadata }) => ({
        method, amount, reference, idempotencyKey, code: metadata.numero_autorizacao, source: metadata.source,
      })),
      state.transactions.map((transaction) => ({
        method: 'CARD_TEF',
        amount: transaction.amount === 20 ? '20.00' : '26.72',
        reference: transaction.transactionId,
        idempotencyKey: transaction.idempotencyKey,
        code: transaction.authorizationCode,
        source: 'TEF',
      })),
    );
    for (const body of authorizationBodies(state)) assert.equal(body.saleId, sale.id);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('an authorisation that times out leaves the result unknown; confirming again asks with the same key', async () => {
    const { page, errors } = browser;
    await page.locator('.sale-summary h2', { hasText: 'Nova venda' }).waitFor();
    const number = await saleOfRice(page, 1);
    await page.keyboard.press('F10');
    const dialog = page.locator('.payment-overlay .payment-dialog');
    await dialog.waitFor();
    const row = dialog.locator('.payment-row');
    await row.getByLabel('Forma de pagamento').selectOption('CARD_TEF');
    assert.equal(await row.getByLabel('Valor do pagamento').inputValue(), ARROZ_5KG.price);
    const key = await row.getAttribute('data-row-id');
    const before = (await tef.state()).transactions.length;

    // Approved and recorded at once, answered only after the client has given up.
    await tef.control('/__sim/approve-late', { delayMs: (TEF_TIMEOUT_SECONDS + 3) * 1000 });
    await dialog.locator('button.finalize-payment').click();
    await dialog.locator('.payment-error', {
      hasText: `Resultado da cobrança de ${brl(ARROZ_5KG.price)} no cartão desconhecido `
        + '(O integrador TEF demorou demais para responder). O pagamento ficou travado; confirme novamente '
        + 'para consultar a mesma transação e não cobre o cliente de outra forma.',
    }).waitFor({ timeout: (TEF_TIMEOUT_SECONDS + 5) * 1000 });
    assert.equal(await textOf(row.locator('.payment-row-status')), 'Resultado desconhecido · confirme novamente para consultar');
    assert.equal(await row.getByLabel('Forma de pagamento').isDisabled(), true);
    assert.equal(await row.getByLabel('Valor do pagamento').isDisabled(), true);
    const charged = await tef.state();
    assert.equal(charged.requestsByKey[key], 1);
    assert.equal(charged.transactions.length, before + 1);
    assert.equal((await erp.get('/__sim/state')).sales.find((sale) => sale.number === number).status, 'DRAFT');

    await dialog.locator('button.finalize-payment').click();
    await page.locator('.pos-notice', { hasText: `Venda ${number} finalizada. Troco ${brl(0)}.` }).waitFor();
    await dialog.waitFor({ state: 'detached' });

    const state = await tef.state();
    assert.equal(state.requestsByKey[key], 2);
    const ofKey = state.transactions.filter((transaction) => transaction.idempotencyKey === key);
    assert.equal(ofKey.length, 1);
    assert.equal(state.transactions.length, before + 1);
    // The second request is the first one again, word for word.
    const bodies = authorizationBodies(state).filter((body) => body.idempotencyKey === key);
    assert.equal(bodies.length, 2);
    assert.deepEqual(bodies[1], bodies[0]);
    assert.equal(bodies[0].amount, Number(ARROZ_5KG.price));

    const sale = await erpSale(number);
    assert.equal(sale.status, 'FINALIZED');
    assert.deepEqual(
      sale.payments.map(({ method, amount, reference, idempotencyKey }) => ({ method, amount, reference, idempotencyKey })),
      [{ method: 'CARD_TEF', amount: ARROZ_5KG.price, reference: ofKey[0].transactionId, idempotencyKey: key }],
    );
    assert.deepEqual(unexpectedErrors(errors), []);
  });
});
