// The keyboard-wedge scanner and the operator's own typing, in Chromium on the browser simulator against the
// ERP stand-in: a password typed at scanner speed into the real password field logs in with its Enter and is
// never taken for a code; in the sale workspace a scanner read is still taken, and reads that come while the
// ERP is slow to answer an addition wait their turn and are all added, in order.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { baseUrl, openBrowser } from './browser.mjs';
import { OPERATOR, startErpSim } from './erp-sim.mjs';
import { editStateOffline, loginAndActivate, readState, unexpectedErrors } from './flows.mjs';
import { ARROZ_5KG, cartLine, erpReader, openCashOnline, scan, textOf } from './sale-flows.mjs';

/** A second product of the demo catalogue, scanned between two reads of the rice. */
const FEIJAO = { id: 'prd-00107', name: 'Feijão Carioca Bom Dia 1 kg', barcode: '7891234010490' };

/** The wedge's largest gap between two keys of one read, in milliseconds (KeyboardWedgeScanner.ts). */
const WEDGE_BURST_GAP_MS = 120;

const barcodeLogs = (state) => state.logs.filter((log) => log.category === 'hardware.barcode');

describe('keyboard-wedge scanner and typed passwords', () => {
  let erp;
  let browser;

  before(async () => {
    erp = await startErpSim();
    browser = await openBrowser();
    // Every key press the page receives, with its time, heard before any listener of the app (which may
    // swallow a key): whether the typing below was as fast as a scanner, and whether Enter came through.
    await browser.page.addInitScript(() => {
      window.__keyPresses = [];
      window.addEventListener('keydown', (event) => window.__keyPresses.push([event.key, event.timeStamp]), { capture: true });
    });
  });

  after(async () => {
    await browser?.close();
    await erp?.stop();
  });

  it('a password typed at scanner speed and Enter log in; nothing is read, logged or shown as a code', async () => {
    const { page, errors } = browser;
    // A terminal bound on the simulated scanner, then logged out and switched to the keyboard wedge.
    await loginAndActivate(page, erp);
    await page.getByRole('button', { name: 'Sair' }).click();
    await page.getByRole('heading', { name: 'Entrar no terminal' }).waitFor();
    await editStateOffline(page, (state) => {
      state.bootstrap.configuration.simulatorMode = false;
    });
    await page.goto(`${baseUrl()}/`);
    await page.getByRole('heading', { name: 'Entrar no terminal' }).waitFor();

    const password = page.getByLabel('Senha');
    assert.equal(await password.getAttribute('type'), 'password');
    // Typed key by key into the focused field, as fast as the page takes them, and Enter. On a loaded
    // machine a try may come out slower than a scanner and prove nothing: then it starts over from the
    // access screen, so that the try checked below surely looked like a read to the wedge's timing.
    let presses = [];
    let logsBefore = 0;
    for (let attempt = 1; ; attempt += 1) {
      logsBefore = (await readState(page)).logs.length;
      await page.getByLabel('E-mail').fill(OPERATOR.email);
      assert.equal(await page.getByLabel('API central').inputValue(), erp.apiBase);
      await password.fill('');
      await password.focus();
      await page.evaluate(() => { window.__keyPresses = []; });
      await page.keyboard.type(OPERATOR.password);
      await page.keyboard.press('Enter');
      presses = await page.evaluate(() => window.__keyPresses);
      const gaps = presses.slice(1).map(([, at], index) => at - presses[index][1]);
      if (Math.max(...gaps) < WEDGE_BURST_GAP_MS) break;
      assert.ok(attempt < 4, `no try came at scanner speed (last gaps ${gaps.join(', ')} ms)`);
      await page.locator('.pos-nav').waitFor();
      await page.getByRole('button', { name: 'Sair' }).click();
      await page.getByRole('heading', { name: 'Entrar no terminal' }).waitFor();
    }
    assert.deepEqual(presses.map(([key]) => key), [...OPERATOR.password, 'Enter']);

    // The Enter reached the form: the login opens the configured terminal's workspace.
    await page.locator('.pos-nav').waitFor({ timeout: 15_000 }).catch(() => {});
    const state = await readState(page);
    const written = state.logs.slice(0, state.logs.length - logsBefore);
    assert.deepEqual(barcodeLogs(state), []);
    assert.equal(JSON.stringify(state.logs).includes(OPERATOR.password), false, 'the password reached the local log');
    assert.ok(written.some((log) => log.message === 'Login online concluído'), JSON.stringify(written));
    await page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();
    assert.equal(await page.getByText(OPERATOR.password).count(), 0);
    assert.equal(await page.getByText(/recebido pelo leitor/).count(), 0);
    assert.equal(state.bootstrap.session?.email, OPERATOR.email);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('in the workspace a scanner read into the search box is still taken as a code and logged', async () => {
    const { page, errors } = browser;
    await page.locator('.sale-layout').waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'pos-search');
    await scan(page, ARROZ_5KG.barcode);
    await page.waitForFunction(
      ({ key, code }) => JSON.parse(localStorage.getItem(key)).logs
        .some((log) => log.category === 'hardware.barcode' && JSON.parse(log.contextJson ?? '{}').barcode === code),
      { key: 'vexlor-pdv-browser-state', code: ARROZ_5KG.barcode },
    );
    assert.equal(barcodeLogs(await readState(page)).length, 1);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('reads that come while the ERP is slow to answer an addition are all added, in the order read', async () => {
    const { page, errors } = browser;
    await openCashOnline(page, { warehouseName: 'Depósito Loja Centro', amount: '100.00' });
    await page.keyboard.press('F3');
    await page.locator('.sale-layout').waitFor();
    await page.locator('#pos-search').focus();

    // The first addition is held back by the stand-in while two more reads come.
    // The first POST under /pos/sales/ is the addition (the sale itself is created by POST /pos/sales).
    await erp.control('/__sim/faults', { path: '/pos/sales/*', method: 'POST', delayMs: 2500, count: 1 });
    const held = page.waitForRequest((request) => request.method() === 'POST' && /\/pos\/sales\/[^/]+\/items$/.test(request.url()));
    await scan(page, ARROZ_5KG.barcode);
    await held;
    await scan(page, FEIJAO.barcode);
    await page.locator('.pos-notice', { hasText: `Código ${FEIJAO.barcode} aguardando a inclusão em andamento.` }).waitFor();
    await scan(page, ARROZ_5KG.barcode);

    await page.locator('.sale-total small', { hasText: '3 un. no carrinho' }).waitFor({ timeout: 15_000 });
    assert.equal(await textOf(cartLine(page, ARROZ_5KG.name).locator('.cart-quantity span')), '2');
    assert.equal(await textOf(cartLine(page, FEIJAO.name).locator('.cart-quantity span')), '1');
    assert.equal(await page.locator('.pos-error').count(), 0);

    const sales = (await erp.get('/__sim/state')).sales;
    assert.equal(sales.length, 1);
    const sale = await erpReader(erp)(`/pos/sales/${sales[0].id}`);
    const quantities = {};
    for (const item of sale.items) quantities[item.productId] = (quantities[item.productId] ?? 0) + Number(item.quantity);
    assert.deepEqual(quantities, { [ARROZ_5KG.id]: 2, [FEIJAO.id]: 1 });
    assert.equal(barcodeLogs(await readState(page)).length, 4);
    assert.deepEqual(unexpectedErrors(errors), []);
  });
});
