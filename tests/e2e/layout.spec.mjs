// Every action of the access, setup and recovery screens and of the terminal header can be reached at the
// smallest counter screens (1024×768) and the common laptop one (1366×768): each button is inside the window,
// or its scroll container brings it there. The recovery screen is checked with the offline line showing,
// its tallest form. A screenshot of it and of the shell at each size is kept in build/test-artifacts/layout/.
// The sale is walked by keys at both sizes: no screen scrolls sideways, the summary holds its content and its
// actions, the newest cart line is in view, the change stays after a cash sale, and no operator screen shows
// English or internals; the screenshots of the sale, the payment and the device centre are refreshed in
// docs/screenshots/.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { baseUrl, openBrowser } from './browser.mjs';
import { startErpSim } from './erp-sim.mjs';
import { CENTRO_01, activate, editStateOffline, login, loginAndActivate, outboxEvent, readState } from './flows.mjs';
import { brl, openCashOnline, squash } from './sale-flows.mjs';

const ARTIFACTS = resolve(dirname(fileURLToPath(import.meta.url)), '../../build/test-artifacts/layout');
const SCREENSHOTS = resolve(dirname(fileURLToPath(import.meta.url)), '../../docs/screenshots');

// What an operator must never read: English, or the program's insides. The device centre's technical details
// (labelled as such) are left out of the check.
const NOT_FOR_OPERATORS = [
  ['an update state in English', /Atualização PREPARED|PREPARED/],
  ['the outbox term', /dead-letter/i],
  ['the time-out in English', /Timeout/],
  ['the engine\'s network error', /Load failed|Failed to fetch|NetworkError/],
  ['an HTTP status', /HTTP \d{3}/],
  ['the database engine', /SQLite/],
  ['the store file', /Banco: |vexlor-pdv\.sqlite3/],
  ['a design term', /offline-first/],
  ['the TEF token in English', /Token local/],
  ['the batch line', /Lote: /],
  ['the print system\'s own line', /lpstat|Scheduler is not running/],
];

/** The forbidden texts the page shows (outside the technical details), one line per finding. */
async function internalsShown(page, where) {
  const text = await page.evaluate(() => {
    const hidden = [...document.querySelectorAll('.technical-details')];
    hidden.forEach((node) => { node.dataset.display = node.style.display; node.style.display = 'none'; });
    const shown = document.body.innerText;
    hidden.forEach((node) => { node.style.display = node.dataset.display; });
    return shown;
  });
  return NOT_FOR_OPERATORS.filter(([, pattern]) => pattern.test(text)).map(([what, pattern]) => `${where}: ${what} (${text.match(pattern)[0]})`);
}

/** How far the page, or any element that clips nothing, runs past the window's width (0 when it fits). */
async function sidewaysOverflow(page) {
  return page.evaluate(() => {
    const root = document.scrollingElement ?? document.documentElement;
    const wide = [];
    if (root.scrollWidth > window.innerWidth) wide.push(`page ${root.scrollWidth} > ${window.innerWidth}`);
    for (const node of document.querySelectorAll('body *')) {
      const style = getComputedStyle(node);
      if (/(auto|scroll)/.test(style.overflowX) && node.scrollWidth > node.clientWidth + 1) {
        // Named by the innermost elements that stick out past its right edge.
        const edge = node.getBoundingClientRect().right;
        const out = [...node.querySelectorAll('*')].filter((inner) => inner.getBoundingClientRect().right > edge + 1
          && ![...inner.children].some((child) => child.getBoundingClientRect().right > edge + 1));
        const names = out.slice(0, 3).map((inner) => `${inner.tagName.toLowerCase()}.${inner.className} "${(inner.textContent || '').trim().slice(0, 20)}"`);
        wide.push(`${node.className || node.tagName} scrolls sideways (${node.scrollWidth} > ${node.clientWidth}): ${names.join(', ')}`);
      }
    }
    return wide;
  });
}

/** Elements of the summary that reach outside its column. */
async function outsideSummary(page) {
  return page.locator('.sale-summary').evaluate((summary) => {
    const box = summary.getBoundingClientRect();
    return [...summary.querySelectorAll('button, select, input, strong, dd, label')].flatMap((node) => {
      const rect = node.getBoundingClientRect();
      if (rect.width === 0) return [];
      return rect.left < box.left - 0.5 || rect.right > box.right + 0.5
        ? [`${node.tagName} "${(node.textContent || node.getAttribute('aria-label') || '').trim()}" ${Math.round(rect.left)}–${Math.round(rect.right)} outside ${Math.round(box.left)}–${Math.round(box.right)}`]
        : [];
    });
  });
}

/** Whether the element is inside the window and inside every ancestor that clips or scrolls it. */
async function inView(locator) {
  return locator.evaluate((element) => {
    const rect = element.getBoundingClientRect();
    if (rect.width === 0 || rect.top < 0 || rect.bottom > window.innerHeight + 0.5 || rect.right > window.innerWidth + 0.5) return false;
    for (let node = element.parentElement; node; node = node.parentElement) {
      const style = getComputedStyle(node);
      if (!/(auto|scroll|hidden|clip)/.test(style.overflowY + style.overflowX)) continue;
      const box = node.getBoundingClientRect();
      if (rect.top < box.top - 0.5 || rect.bottom > box.bottom + 0.5) return false;
    }
    return true;
  });
}

async function shoot(page, name) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await mkdir(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: join(SCREENSHOTS, name) });
}

// Names typed without accents, as a counter operator types them; Enter lists, Enter again adds the first.
const SEARCHED = ['cafe', 'acucar refinado', 'arroz', 'bolo de fuba', 'caderno', 'achocolatado', 'feijao carioca'];

/**
 * Buttons of the page (those rendered at all) that cannot be brought inside the window: outside it with no
 * scrolling ancestor that brings them in, or cut by the edge of the container that scrolls them.
 * Answers one line per unreachable button.
 */
async function unreachableButtons(page, scope = 'body') {
  return page.evaluate((scope) => {
    const width = document.documentElement.clientWidth;
    const height = document.documentElement.clientHeight;
    const inside = (rect, box) => rect.top >= box.top - 0.5 && rect.bottom <= box.bottom + 0.5
      && rect.left >= box.left - 0.5 && rect.right <= box.right + 0.5;
    const viewport = { top: 0, left: 0, bottom: height, right: width };
    const scroller = (element) => {
      for (let node = element.parentElement; node; node = node.parentElement) {
        const style = getComputedStyle(node);
        const scrolls = /(auto|scroll)/.test(style.overflowY + style.overflowX);
        if (scrolls && (node.scrollHeight > node.clientHeight || node.scrollWidth > node.clientWidth)) return node;
      }
      return null;
    };
    // An ancestor that hides what overflows it cuts the button off just as the window edge does.
    const clippedBy = (element, rect) => {
      for (let node = element.parentElement; node; node = node.parentElement) {
        const style = getComputedStyle(node);
        if (/(hidden|clip)/.test(style.overflowX + style.overflowY) && !inside(rect, node.getBoundingClientRect())) {
          return node.className || node.tagName;
        }
      }
      return null;
    };
    const problems = [];
    for (const button of document.querySelector(scope).querySelectorAll('button')) {
      let rect = button.getBoundingClientRect();
      if (rect.width === 0 && rect.height === 0) continue; // not rendered at this size
      const name = (button.textContent || button.getAttribute('aria-label') || '').trim();
      if (!inside(rect, viewport)) {
        const container = scroller(button);
        if (!container) {
          problems.push(`${name}: outside the window (${Math.round(rect.top)}–${Math.round(rect.bottom)} px) and nothing scrolls`);
          continue;
        }
        button.scrollIntoView({ block: 'nearest', inline: 'nearest' });
        rect = button.getBoundingClientRect();
        if (!inside(rect, viewport)) {
          problems.push(`${name}: still outside the window after scrolling (${Math.round(rect.top)}–${Math.round(rect.bottom)} px)`);
          continue;
        }
      }
      const clipper = clippedBy(button, rect);
      if (clipper) problems.push(`${name}: cut off by ${clipper}`);
    }
    for (const node of document.querySelectorAll('*')) node.scrollTop = 0;
    return problems;
  }, scope);
}

for (const viewport of [{ width: 1024, height: 768 }, { width: 1366, height: 768 }]) {
  const size = `${viewport.width}x${viewport.height}`;

  describe(`every action is reachable at ${size}`, () => {
    let erp;
    let browser;

    before(async () => {
      erp = await startErpSim();
      browser = await openBrowser({ viewport });
    });

    after(async () => {
      await browser?.close();
      await erp?.stop();
    });

    it('access, setup and the terminal header', async () => {
      const { page } = browser;
      await page.goto(`${baseUrl()}/`);
      await page.getByRole('heading', { name: 'Entrar no terminal' }).waitFor();
      assert.deepEqual(await unreachableButtons(page), [], 'access screen');

      // A refused login leaves the error line showing: the tallest form of the access screen.
      await page.getByLabel('E-mail').fill('operador@aurora.demo');
      await page.getByLabel('Senha').fill('senha-errada');
      await page.getByLabel('API central').fill(erp.apiBase);
      await page.getByRole('button', { name: 'Entrar' }).click();
      await page.locator('.access-panel .form-error').waitFor();
      assert.deepEqual(await unreachableButtons(page), [], 'access screen with the error line');
      // The refused password is gone and the cursor waits in its field.
      await page.waitForFunction(() => document.activeElement?.getAttribute('name') === 'password');
      assert.equal(await page.getByLabel('Senha').inputValue(), '');

      await login(page, erp);
      await page.getByRole('heading', { name: 'Onde este terminal opera?' }).waitFor();
      assert.deepEqual(await unreachableButtons(page), [], 'setup screen');
      assert.deepEqual(await internalsShown(page, 'setup'), []);
      // The keyboard starts on the first choice, and the lists that cannot be used yet look it.
      await page.waitForFunction(() => document.activeElement === document.querySelector('.setup-steps select'));
      const looks = await page.locator('.setup-steps select').evaluateAll((lists) => lists.map(
        (list) => [list.disabled, Number(getComputedStyle(list).opacity) < 1],
      ));
      assert.deepEqual(looks, [[false, false], [true, true], [true, true]]);

      await activate(page);
      await page.locator('.terminal-shell').waitFor();
      await page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();
      await mkdir(ARTIFACTS, { recursive: true });
      await page.screenshot({ path: join(ARTIFACTS, `shell-${size}.png`) });
      assert.deepEqual(await internalsShown(page, 'shell'), []);
      assert.deepEqual(await sidewaysOverflow(page), [], 'shell');
      // The shell's own header; the workspace below it has its own checks.
      assert.deepEqual(await unreachableButtons(page, '.terminal-header'), [], 'terminal header');
      const header = await page.locator('.terminal-header').boundingBox();
      assert.ok(header.x + header.width <= viewport.width + 0.5, 'the header fits the window width');
      // Below 1,180 px only the fullscreen button (F11 remains) and the operator button (F2 · Dispositivos opens
      // the same panel) give way; every other header action stays.
      const hidden = await page.locator('.terminal-header button').evaluateAll((buttons) => buttons
        .filter((button) => button.getBoundingClientRect().width === 0)
        .map((button) => button.className));
      assert.deepEqual(hidden, viewport.width < 1180 ? ['header-button', 'operator-button'] : []);
      // The browser terminal starts in touch mode: every control of the shell is at least a finger high.
      const small = await page.locator('.terminal-shell.touch-mode').evaluate((shell) => [
        ...shell.querySelectorAll('button, select, textarea, input:not([type=checkbox]):not([type=radio])'),
      ].flatMap((control) => {
        const { width, height } = control.getBoundingClientRect();
        const rendered = width > 0 && height > 0;
        return rendered && height < 43.5 ? [`${control.tagName} ${control.className} ${(control.textContent ?? '').trim()}: ${height}px`] : [];
      }));
      assert.deepEqual(small, []);
    });

    it('the sale by keys: eight lines, the summary, the payment, the change and F2 fit the window', async () => {
      const { page } = browser;
      await erp.control('/__sim/reset');
      await page.goto(`${baseUrl()}/brand/tavrin-mark.png`);
      await page.evaluate(() => localStorage.clear());
      await browser.context.clearCookies();
      await page.goto(`${baseUrl()}/`);
      await page.getByRole('heading', { name: 'Entrar no terminal' }).waitFor();
      const findings = await internalsShown(page, 'access');
      await loginAndActivate(page, erp);
      await page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();
      await openCashOnline(page, { warehouseName: 'Depósito Loja Centro', amount: '100' });
      findings.push(...await internalsShown(page, 'cash (F4)'));
      await page.keyboard.press('F3');
      const field = page.locator('#pos-search');
      await field.focus();

      // "feijao preto": the five Feijão Preto listed, the first chosen; ↓ and Enter add the second.
      await field.fill('feijao preto');
      await page.keyboard.press('Enter');
      const results = page.locator('.product-results li');
      await results.first().locator('xpath=self::li[contains(@class,"chosen")]').waitFor();
      const listed = (await results.locator('strong').allTextContents());
      assert.ok(listed.length >= 2 && listed.every((name) => name.startsWith('Feijão Preto')), listed.join(' | '));
      await page.keyboard.press('ArrowDown');
      assert.equal(await page.locator('.product-results li.chosen strong').textContent(), listed[1]);
      await page.keyboard.press('Enter');
      const lines = page.locator('.cart-table tbody tr');
      await page.locator('.cart-table tbody tr td strong', { hasText: listed[1] }).waitFor();

      for (const [index, text] of SEARCHED.entries()) {
        await field.fill(text);
        await page.keyboard.press('Enter');
        await page.locator('.product-results li.chosen').waitFor();
        await page.keyboard.press('Enter');
        await page.waitForFunction((count) => document.querySelectorAll('.cart-table tbody tr').length === count, index + 2);
        // The newest line is always in view, however long the cart grows.
        assert.ok(await inView(lines.last()), `the newest line (${index + 2}) is in view`);
      }
      assert.equal(await lines.count(), 8);
      await field.focus();
      await shoot(page, `sale-8-lines-${size}.png`);
      assert.deepEqual(await sidewaysOverflow(page), [], 'the sale with eight lines');
      assert.deepEqual(await outsideSummary(page), [], 'the summary holds its content');
      for (const name of ['Desconto', 'Suspender', 'Pré-venda', 'Cancelar']) {
        assert.ok(await inView(page.locator('.sale-actions').getByRole('button', { name, exact: true })), `"${name}" in view`);
      }
      // Tabbing through the cart never shifts the names sideways.
      for (let press = 0; press < 12; press += 1) await page.keyboard.press('Tab');
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('*')].filter((node) => node.scrollLeft > 0)
        .map((node) => node.className || node.tagName)), [], 'nothing scrolled sideways by the focus');
      await field.focus();
      findings.push(...await internalsShown(page, 'sale'));

      // The payment, a R$ 200 note: the change stays after the sale, until the next key.
      const total = squash(await page.locator('.sale-total strong').textContent());
      await page.keyboard.press('F10');
      const dialog = page.locator('.payment-dialog');
      await dialog.waitFor();
      await dialog.getByLabel('Valor recebido em dinheiro').fill('200');
      assert.deepEqual(await sidewaysOverflow(page), [], 'the payment dialog');
      findings.push(...await internalsShown(page, 'payment'));
      await shoot(page, `payment-${size}.png`);
      await dialog.getByRole('button', { name: 'Confirmar pagamento e imprimir' }).click();
      const change = page.locator('.pos-change');
      await change.waitFor();
      const due = (200 * 100 - Math.round(Number(total.replace(/[^\d,]/g, '').replace(',', '.')) * 100)) / 100;
      assert.equal(squash(await change.locator('strong').textContent()), brl(due));
      await page.waitForTimeout(3_500); // past the notice's 3 s
      assert.ok(await change.isVisible(), 'the change outlives the notice');
      assert.deepEqual(await sidewaysOverflow(page), [], 'the sale with the change');
      await page.keyboard.press('Escape');
      await change.waitFor({ state: 'detached' });

      await page.keyboard.press('F6');
      await page.locator('.history-overview').waitFor();
      assert.deepEqual(await sidewaysOverflow(page), [], 'history (F6)');
      findings.push(...await internalsShown(page, 'history (F6)'));
      await page.keyboard.press('F3');

      // The device centre, with the local TEF's fields showing.
      await page.keyboard.press('F2');
      const panel = page.getByRole('dialog', { name: 'Central de dispositivos' });
      await panel.waitFor();
      await panel.getByLabel('Modo do TEF').selectOption('LOCAL_REST');
      assert.deepEqual(await sidewaysOverflow(page), [], 'device centre (F2)');
      findings.push(...await internalsShown(page, 'device centre (F2)'));
      await shoot(page, `f2-${size}.png`);
      await panel.getByLabel('Modo do TEF').selectOption('DISABLED');
      await page.keyboard.press('F2');
      assert.deepEqual(findings, []);
    });

    it('recovery, offline, with its offline line', async () => {
      const { page } = browser;
      await erp.control('/__sim/reset');
      await page.goto(`${baseUrl()}/brand/tavrin-mark.png`);
      await page.evaluate(() => localStorage.clear());
      await browser.context.clearCookies();
      await loginAndActivate(page, erp);
      const state = await readState(page);
      const pending = outboxEvent(state, 'CASH_OPENED', {
        cashSessionId: crypto.randomUUID(),
        warehouseId: CENTRO_01.warehouseId,
        openingAmount: 100,
      });
      await editStateOffline(
        page,
        (s, event) => {
          s.events.push({ ...event, sequence: 1, attempts: 0, status: 'PENDING' });
          s.bootstrap.sync = { pending: 1, failed: 0, deadLetter: 0 };
        },
        pending,
      );
      await erp.control(`/__sim/terminals/${CENTRO_01.terminalId}/rebind`, {});
      // The health probe never answers: the screen stays offline and shows its offline line.
      await page.route('**/health', (route) => route.abort());

      await page.goto(`${baseUrl()}/`);
      await page.getByRole('heading', { name: 'Preparar este computador para outro terminal' }).waitFor();
      await page.getByText('Conecte este computador à internet para autorizar o reset.').waitFor({ timeout: 20_000 });
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      await mkdir(ARTIFACTS, { recursive: true });
      await page.screenshot({ path: join(ARTIFACTS, `recovery-${size}.png`) });

      assert.deepEqual(await unreachableButtons(page), [], 'recovery screen');
      const card = await page.locator('.recovery-card').boundingBox();
      assert.ok(card.height <= viewport.height, `the recovery card (${Math.round(card.height)} px) fits the window`);
      await page.unroute('**/health');
    });
  });
}
