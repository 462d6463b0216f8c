// Every screen and dialog as an assistive technology, a keyboard user and a mouse user meet it, in Chromium on
// the browser simulator against the ERP stand-in: axe-core (the version pinned in package.json) finds no serious
// or critical violation, every control has an accessible name, a button's text stays readable under the
// pointer, and the control the keyboard reaches always shows where the focus is. axe is evaluated into the page
// through the DevTools protocol, which the page's content security policy does not govern, so the bundle is
// checked under the same policy as every other flow.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { after, before, describe, it } from 'node:test';
import { baseUrl, openBrowser } from './browser.mjs';
import { startErpSim } from './erp-sim.mjs';
import { CENTRO_01, activate, editStateOffline, login, outboxEvent, readState, unexpectedErrors } from './flows.mjs';
import { ARROZ_5KG, cartLine, openCashOnline, saleOfRice, setBrowserOnline } from './sale-flows.mjs';

const require = createRequire(import.meta.url);
const AXE_SOURCE = await readFile(require.resolve('axe-core/axe.min.js'), 'utf8');

/** The rules that say a control has no accessible name, whatever impact axe gives them. */
const NAMING_RULES = new Set([
  'aria-command-name', 'aria-dialog-name', 'aria-input-field-name', 'aria-toggle-field-name', 'button-name',
  'input-button-name', 'label', 'select-name',
]);

/** Evaluates axe into the page unless it is there already (a new page load drops it). */
async function withAxe(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE_SOURCE);
}

/**
 * The violations that fail a screen: serious or critical ones, and any control without a name. One line each,
 * with the elements concerned, so a failure says what to fix.
 */
async function violations(page) {
  await withAxe(page);
  const found = await page.evaluate(async () => {
    const results = await window.axe.run(document, { resultTypes: ['violations'] });
    return results.violations.map(({ id, impact, help, nodes }) => ({
      id,
      impact,
      help,
      targets: nodes.slice(0, 6).map((node) => [node.target.join(' '), node.html.slice(0, 160), ...node.any.map((check) => check.message)]
        .join(' ')),
    }));
  });
  return found
    .filter(({ id, impact }) => impact === 'serious' || impact === 'critical' || NAMING_RULES.has(id))
    .map(({ id, impact, help, targets }) => `${id} (${impact}): ${help} — ${targets.join(', ')}`);
}

/**
 * Walks the focus with Tab through up to `limit` stops and answers the controls that show no outline while
 * focused from the keyboard (where the focus is cannot be seen). Starts from the element focused now.
 */
async function focusWithoutOutline(page, limit = 40) {
  const hidden = [];
  const seen = new Set();
  for (let stop = 0; stop < limit; stop += 1) {
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => {
      const element = document.activeElement;
      if (!element || element === document.body) return null;
      const style = getComputedStyle(element);
      const label = element.getAttribute('aria-label') || element.textContent?.trim().slice(0, 40)
        || element.getAttribute('name') || element.id;
      return {
        key: `${element.tagName}#${element.id}.${element.className}:${label}`,
        visible: element.matches(':focus-visible') && style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
      };
    });
    if (!focused) continue;
    if (seen.has(focused.key)) break;
    seen.add(focused.key);
    if (!focused.visible) hidden.push(focused.key);
  }
  assert.ok(seen.size > 0, 'Tab reached no control');
  return hidden;
}

/**
 * Puts the pointer over every button in view in turn and answers those whose text loses its contrast under it
 * (a hover background meant for another kind of button). The pointer is parked in the window's corner after.
 */
async function hoverWithoutContrast(page) {
  await withAxe(page);
  const centres = await page.evaluate(() => [...document.querySelectorAll('button:not(:disabled)')].map((button, index) => {
    const { x, y, width, height } = button.getBoundingClientRect();
    const centre = { x: x + width / 2, y: y + height / 2 };
    const shown = width > 0 && height > 0 && centre.x < innerWidth && centre.y < innerHeight
      && button.contains(document.elementFromPoint(centre.x, centre.y));
    return shown ? { index, ...centre } : null;
  }).filter(Boolean));
  const unreadable = [];
  for (const { index, x, y } of centres) {
    await page.mouse.move(x, y);
    const failed = await page.evaluate(async (position) => {
      const button = document.querySelectorAll('button:not(:disabled)')[position];
      if (!button) return null;
      const { violations: found } = await window.axe.run(button, { runOnly: ['color-contrast'], resultTypes: ['violations'] });
      return found.length ? `${button.className}:${button.textContent.trim().slice(0, 40)}` : null;
    }, index);
    if (failed) unreadable.push(failed);
  }
  await page.mouse.move(0, 0);
  return unreadable;
}

/** axe, the pointer over each button and the focus walk on what is on screen now; `scope` names it in failures. */
async function checkScreen(page, scope) {
  // Checked with the pointer out of the way first, wherever the last click left it.
  await page.mouse.move(0, 0);
  assert.deepEqual(await violations(page), [], `${scope}: axe`);
  assert.deepEqual(await hoverWithoutContrast(page), [], `${scope}: text under the pointer`);
  assert.deepEqual(await focusWithoutOutline(page), [], `${scope}: focus visible`);
}

describe('accessibility of every screen and dialog', () => {
  let erp;
  let browser;

  before(async () => {
    erp = await startErpSim();
    browser = await openBrowser();
  });

  after(async () => {
    await browser?.close();
    await erp?.stop();
  });

  it('the stylesheet shows the keyboard focus with an outline', async () => {
    const { page } = browser;
    await page.goto(`${baseUrl()}/`);
    await page.getByRole('heading', { name: 'Entrar no terminal' }).waitFor();
    // The outline is written as one shorthand with a colour variable, so the rule keeps it as written.
    const outlines = await page.evaluate(() => [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules])
      .filter((rule) => rule.selectorText?.split(',').some((selector) => selector.trim() === ':focus-visible'))
      .map((rule) => rule.style.getPropertyValue('outline')));
    assert.ok(outlines.some((outline) => /\bsolid\b/.test(outline) && parseFloat(outline.match(/([\d.]+)px/)?.[1] ?? '0') >= 2),
      JSON.stringify(outlines));
  });

  it('access and setup', async () => {
    const { page } = browser;
    await page.getByLabel('E-mail').focus();
    await checkScreen(page, 'access');

    // A refused login: the screen with its error line.
    await page.getByLabel('E-mail').fill('operador@aurora.demo');
    await page.getByLabel('Senha').fill('senha-errada');
    await page.getByLabel('API central').fill(erp.apiBase);
    await page.getByRole('button', { name: 'Entrar' }).click();
    await page.locator('.access-panel .form-error').waitFor();
    assert.deepEqual(await violations(page), [], 'access with its error line: axe');

    await login(page, erp);
    await page.getByRole('heading', { name: 'Onde este terminal opera?' }).waitFor();
    await checkScreen(page, 'setup');
  });

  it('cash, prompt, sale, payment, calculator, discount and customer', async () => {
    const { page } = browser;
    await activate(page);
    await page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();
    await page.keyboard.press('F4');
    await page.locator('form.cash-card').waitFor();
    await checkScreen(page, 'cash, closed');
    await openCashOnline(page, { warehouseName: 'Depósito Loja Centro', amount: '100.00' });
    await checkScreen(page, 'cash, open');
    await page.locator('.cash-actions').getByRole('button', { name: 'Suprimento' }).click();
    const prompt = page.locator('form.prompt-dialog');
    await prompt.waitFor();
    await checkScreen(page, 'prompt');
    await prompt.getByRole('button', { name: 'Cancelar' }).click();
    await prompt.waitFor({ state: 'detached' });

    await page.keyboard.press('F3');
    await page.locator('.sale-layout').waitFor();
    await checkScreen(page, 'sale, empty');
    await saleOfRice(page, 2);
    await page.locator('#pos-search').fill('arroz');
    await page.getByRole('button', { name: 'Buscar' }).click();
    await page.locator('.product-results li').first().waitFor();
    await page.locator('#pos-search').focus();
    await checkScreen(page, 'sale, with lines and search results');

    await page.keyboard.press('F10');
    const payment = page.locator('.payment-dialog');
    await payment.waitFor();
    await checkScreen(page, 'payment');
    await payment.getByRole('button', { name: 'Calculadora' }).click();
    const calculator = page.getByRole('dialog', { name: 'Calculadora' });
    await calculator.waitFor();
    await checkScreen(page, 'calculator');
    await calculator.getByRole('button', { name: 'Fechar calculadora' }).click();
    await calculator.waitFor({ state: 'detached' });
    await payment.locator('.payment-close').click();
    await payment.waitFor({ state: 'detached' });

    await page.locator('.sale-actions').getByRole('button', { name: 'Desconto', exact: true }).click();
    const discount = page.locator('form.discount-dialog');
    await discount.waitFor();
    await checkScreen(page, 'discount');
    await discount.getByRole('button', { name: 'Cancelar' }).click();
    await discount.waitFor({ state: 'detached' });

    await page.locator('.customer-select-row').getByRole('button', { name: '+ Novo' }).click();
    const customer = page.getByRole('dialog', { name: 'Novo cliente' });
    await customer.waitFor();
    await checkScreen(page, 'customer');
    await customer.getByRole('button', { name: 'Fechar' }).click();
    await customer.waitFor({ state: 'detached' });
    assert.equal(await cartLine(page, ARROZ_5KG.name).count(), 1);
  });

  it('history, return and the device centre (F2)', async () => {
    const { page, errors } = browser;
    // The sale on screen, paid in cash, so that the history has an entry to return.
    await page.keyboard.press('F10');
    const payment = page.locator('.payment-dialog');
    await payment.waitFor();
    await payment.locator('button.finalize-payment').click();
    await page.locator('.sale-summary h2', { hasText: 'Nova venda' }).waitFor();

    await page.keyboard.press('F6');
    await page.locator('.history-screen').waitFor();
    const entry = page.locator('.history-list .history-entry').first();
    await entry.waitFor();
    await checkScreen(page, 'history');

    await entry.getByRole('button', { name: 'Trocar/devolver' }).click();
    const returns = page.locator('form.return-dialog');
    await returns.waitFor();
    await checkScreen(page, 'return');
    await returns.getByRole('button', { name: 'Fechar troca ou devolução' }).click();
    await returns.waitFor({ state: 'detached' });

    await page.keyboard.press('F2');
    const panel = page.getByRole('dialog', { name: 'Central de dispositivos' });
    await panel.waitFor();
    await checkScreen(page, 'device centre');
    await panel.getByRole('button', { name: 'Esc · Fechar' }).click();
    await panel.waitFor({ state: 'detached' });
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('the sale offline, with the offline header and notice', async () => {
    const { page } = browser;
    await page.keyboard.press('F3');
    await page.locator('.sale-layout').waitFor();
    await setBrowserOnline(browser, false);
    try {
      await page.locator('.terminal-shell.connectivity-offline .status-pill.offline', { hasText: 'Modo offline' }).waitFor();
      await page.locator('.pos-notice').waitFor();
      await checkScreen(page, 'sale, offline');
    } finally {
      await setBrowserOnline(browser, true);
    }
  });

  it('recovery, offline', async () => {
    const { page } = browser;
    // A terminal taken by another device while its outbox still holds an event: the recovery screen.
    await page.goto(`${baseUrl()}/brand/tavrin-mark.png`);
    await page.evaluate(() => localStorage.clear());
    await browser.context.clearCookies();
    await erp.control('/__sim/reset');
    await page.goto(`${baseUrl()}/`);
    await login(page, erp);
    await activate(page);
    await page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();
    const state = await readState(page);
    const pending = outboxEvent(state, 'CASH_OPENED', {
      cashSessionId: crypto.randomUUID(), warehouseId: CENTRO_01.warehouseId, openingAmount: 100,
    });
    await editStateOffline(page, (s, event) => {
      s.events.push({ ...event, sequence: 1, attempts: 0, status: 'PENDING' });
      s.bootstrap.sync = { pending: 1, failed: 0, deadLetter: 0 };
    }, pending);
    await erp.control(`/__sim/terminals/${CENTRO_01.terminalId}/rebind`, {});
    await page.route('**/health', (route) => route.abort());
    try {
      await page.goto(`${baseUrl()}/`);
      await page.getByRole('heading', { name: 'Preparar este computador para outro terminal' }).waitFor();
      await page.getByText('Conecte este computador à internet para autorizar o reset.').waitFor({ timeout: 20_000 });
      await checkScreen(page, 'recovery');
    } finally {
      await page.unroute('**/health');
    }
  });
});
