// The counter by keyboard alone, in Chromium against the ERP stand-in: login, activation and till opening
// typed, then sales made of scanner reads and keys only. A 3-item sale paid in exact cash takes 3 reads,
// F10 and Enter; with a R$ 50 note, 3 reads, F10, "50" and Enter. The mouse is never used and, during the
// sales, neither is Tab: the page records every real key and click it receives, and the flow checks them.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { baseUrl, openBrowser } from './browser.mjs';
import { OPERATOR, startErpSim } from './erp-sim.mjs';
import { CENTRO_01, unexpectedErrors } from './flows.mjs';
import { ARROZ_5KG, brl, cartLine, scan, textOf, useKeyboardWedge } from './sale-flows.mjs';

const FEIJAO = { name: 'Feijão Carioca Bom Dia 1 kg', barcode: '7891234010490' };
/** Three reads whose total stays under a R$ 50 note: rice, beans, beans. */
const THREE_ITEMS = [ARROZ_5KG.barcode, FEIJAO.barcode, FEIJAO.barcode];

/** Reads as cents the "R$ 1.234,56" the interface writes. */
const cents = (text) => Math.round(Number(text.replace(/[^\d,-]/g, '').replace(',', '.')) * 100);

describe('the counter by keyboard', () => {
  let erp;
  let browser;

  before(async () => {
    erp = await startErpSim();
    browser = await openBrowser();
    // Every real (trusted) key press and pointer press the page receives, in order, before any listener
    // of the app may swallow it. Scanner reads are dispatched inside the page (see scan) and are not
    // trusted. (Enter on a form makes a trusted click on its submit button: clicks are not counted.)
    await browser.page.addInitScript(() => {
      window.__input = [];
      for (const type of ['keydown', 'pointerdown', 'mousedown']) {
        window.addEventListener(type, (event) => {
          if (event.isTrusted) window.__input.push(type === 'keydown' ? event.key : type);
        }, { capture: true });
      }
    });
  });

  after(async () => {
    await browser?.close();
    await erp?.stop();
  });

  /** The page's record of real input since the last call. */
  async function takeInput() {
    return browser.page.evaluate(() => window.__input.splice(0));
  }

  /** Tab until the focused element matches `selector` (setup screens only, never during a sale). */
  async function tabTo(selector) {
    const { page } = browser;
    for (let presses = 0; presses < 60; presses += 1) {
      if (await page.evaluate((wanted) => document.activeElement?.matches(wanted) ?? false, selector)) return;
      await page.keyboard.press('Tab');
    }
    throw new Error(`Tab never reached ${selector}`);
  }

  /** Moves a focused list by the arrow keys until it holds `value`. */
  async function arrowTo(value) {
    const { page } = browser;
    for (let presses = 0; presses < 30; presses += 1) {
      if (await page.evaluate(() => document.activeElement.value) === value) return;
      await page.keyboard.press('ArrowDown');
    }
    throw new Error(`no option ${value} in the focused list`);
  }

  it('login, activation and till opening by keys alone', async () => {
    const { page } = browser;
    await page.goto(`${baseUrl()}/`);
    await page.getByRole('heading', { name: 'Entrar no terminal' }).waitFor();
    await takeInput();
    await page.keyboard.type(OPERATOR.email);
    await page.keyboard.press('Tab');
    await page.keyboard.type(OPERATOR.password);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Control+A');
    await page.keyboard.type(erp.apiBase);
    await page.keyboard.press('Enter');

    await page.getByRole('heading', { name: 'Onde este terminal opera?' }).waitFor();
    await tabTo('.setup-steps label:nth-child(1) select');
    await arrowTo(CENTRO_01.companyId);
    await page.keyboard.press('Tab');
    await arrowTo(CENTRO_01.businessUnitId);
    await page.keyboard.press('Tab');
    await arrowTo(CENTRO_01.terminalId);
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Ativar este terminal');
    await page.keyboard.press('Enter');
    await page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();
    await page.locator('.pos-nav').waitFor();
    const typedSetup = await takeInput();
    // The scanner of a counter: the keyboard wedge, set in the stored configuration (the app restarts).
    await useKeyboardWedge(page);

    await page.keyboard.press('F4');
    const form = page.locator('form.cash-card');
    await form.getByRole('heading', { name: 'Abrir caixa' }).waitFor();
    await tabTo('form.cash-card select[name="warehouseId"]');
    const warehouse = await form.locator('select[name="warehouseId"] option', { hasText: 'Depósito Loja Centro' }).getAttribute('value');
    await arrowTo(warehouse);
    await page.keyboard.press('Tab');
    await page.keyboard.type('150.00');
    await page.keyboard.press('Enter');
    await page.locator('.cash-card.open').waitFor();
    await page.keyboard.press('F3');
    await page.locator('#pos-search').waitFor();

    const typed = [...typedSetup, ...await takeInput()];
    assert.deepEqual(typed.filter((input) => input === 'pointerdown' || input === 'mousedown'), []);
  });

  /**
   * One sale: the three reads, F10, what is typed in the tendered amount, Enter. Answers the keys the
   * operator used (a read counts as one) and the total and change shown.
   */
  async function sellByKeys(tendered) {
    const { page } = browser;
    await takeInput();
    const used = [];
    for (const [index, code] of THREE_ITEMS.entries()) {
      await scan(page, code);
      used.push(`leitura ${code}`);
      await page.locator('.cart-table tbody tr:not(.cart-empty)').first().waitFor();
      await page.waitForFunction((count) => {
        const units = [...document.querySelectorAll('.cart-quantity span')].reduce((sum, span) => sum + Number(span.textContent), 0);
        return units === count;
      }, index + 1);
    }
    const total = cents(await textOf(page.locator('.sale-total strong')));
    const saleNumber = (await textOf(page.locator('.sale-summary h2'))).replace(/^Venda /, '');

    await page.keyboard.press('F10');
    used.push('F10');
    const dialog = page.getByRole('dialog', { name: 'Pagamento misto' });
    await dialog.waitFor();
    // The tendered amount has the focus, filled with the total and selected: typing replaces it.
    const focused = await page.evaluate(() => ({
      label: document.activeElement?.getAttribute('aria-label'),
      value: document.activeElement?.value,
    }));
    assert.deepEqual(focused, { label: 'Valor recebido em dinheiro', value: (total / 100).toFixed(2) });
    if (tendered) {
      await page.keyboard.type(tendered);
      used.push(...tendered);
      // The change shows while typing, before anything is confirmed.
      const change = cents(await textOf(dialog.locator('.payment-balance div', { hasText: 'Troco em dinheiro' }).locator('dd')));
      assert.equal(change, cents(tendered) - total);
    }
    await page.keyboard.press('Enter');
    used.push('Enter');
    await dialog.waitFor({ state: 'detached' });
    const notice = page.locator('.pos-notice', { hasText: `Venda ${saleNumber}` });
    await notice.waitFor();
    // The next customer's reads are taken once the finalisation is over (a read during it is refused, said).
    await page.locator('.pos-finalizing').waitFor({ state: 'detached' });
    const input = await takeInput();
    return { used, input, total, notice: await textOf(notice) };
  }

  it('a 3-item sale in exact cash takes 5 keys: 3 reads, F10, Enter', async () => {
    const { used, input, total, notice } = await sellByKeys('');
    console.log(`teclas da venda de 3 itens em dinheiro exato: ${used.length} (${used.join(', ')})`);
    assert.equal(used.length, 5);
    assert.deepEqual(input, ['F10', 'Enter']);
    assert.ok(total > 0);
    assert.match(notice, /finalizada/);
  });

  it('with a R$ 50 note: 3 reads, F10, "50", Enter; the change is on screen and the next read starts a new sale', async () => {
    const { page } = browser;
    const { used, input, total, notice } = await sellByKeys('50');
    console.log(`teclas da venda de 3 itens com nota de R$ 50: ${used.length} (${used.join(', ')})`);
    assert.equal(used.length, 7);
    assert.deepEqual(input, ['F10', '5', '0', 'Enter']);
    assert.ok(notice.includes(`Troco ${brl((5000 - total) / 100)}`), notice);

    // The focus is back on the code field: the next read lands in a new sale.
    await page.waitForFunction(() => document.activeElement?.id === 'pos-search');
    await scan(page, ARROZ_5KG.barcode);
    await cartLine(page, ARROZ_5KG.name).locator('.cart-quantity span', { hasText: /^1$/ }).waitFor();
    assert.equal(await page.locator('.cart-table tbody tr').count(), 1);
    assert.deepEqual(await takeInput(), []);
    assert.deepEqual(unexpectedErrors(browser.errors), []);
  });
});
