// Every action of the access, setup and recovery screens and of the terminal header can be reached at the
// smallest counter screens (1024×768) and the common laptop one (1366×768): each button is inside the window,
// or its scroll container brings it there. The recovery screen is checked with the offline line showing,
// its tallest form. A screenshot of it and of the shell at each size is kept in build/test-artifacts/layout/.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { baseUrl, openBrowser } from './browser.mjs';
import { startErpSim } from './erp-sim.mjs';
import { CENTRO_01, activate, editStateOffline, login, loginAndActivate, outboxEvent, readState } from './flows.mjs';

const ARTIFACTS = resolve(dirname(fileURLToPath(import.meta.url)), '../../build/test-artifacts/layout');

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
