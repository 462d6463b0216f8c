// Start-up, login, activation and the online/offline entry, in Chromium on the browser simulator
// against the ERP stand-in.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { baseUrl, openBrowser } from './browser.mjs';
import { OPERATOR, startErpSim } from './erp-sim.mjs';
import { CENTRO_01, login, loginAndActivate, readState, unexpectedErrors } from './flows.mjs';

describe('access, setup and the terminal shell', () => {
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

  it('first start shows LOGIN and asks the ERP for nothing but its health', async () => {
    const { page, errors } = browser;
    const outside = [];
    const listener = (request) => {
      if (!request.url().startsWith(baseUrl())) outside.push(`${request.method()} ${request.url()}`);
    };
    page.on('request', listener);
    await page.goto(`${baseUrl()}/`);
    await page.getByRole('heading', { name: 'Entrar no terminal' }).waitFor();
    await page.waitForTimeout(500);
    page.off('request', listener);

    const state = await readState(page);
    assert.equal(state.bootstrap.session, undefined);
    assert.equal(await page.getByText('Simulador web').count(), 1);
    assert.equal(await page.getByText(`Dispositivo ${state.bootstrap.device.deviceId.slice(0, 12)}`).count(), 1);
    assert.equal(await page.getByLabel('API central').inputValue(), state.bootstrap.configuration.apiBaseUrl);
    // The health loop may probe the configured address; no session, organisation or snapshot request is made.
    for (const request of outside) assert.match(request, /^GET \S+\/health$/);
    assert.equal((await erp.get('/__sim/state')).sessions, 0);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('refuses wrong credentials with the ERP message and keeps the typed address', async () => {
    const { page } = browser;
    await page.getByLabel('E-mail').fill('operador@aurora.demo');
    await page.getByLabel('Senha').fill('senha-errada');
    await page.getByLabel('API central').fill(`  ${erp.apiBase}/ `);
    await page.getByRole('button', { name: 'Entrar' }).click();
    const error = page.locator('.access-panel .form-error');
    await error.waitFor();
    assert.notEqual((await error.innerText()).trim(), '');
    const state = await readState(page);
    assert.equal(state.bootstrap.configuration.apiBaseUrl, erp.apiBase);
    assert.equal(state.logs[0].level, 'ERROR');
    assert.equal(state.logs[0].category, 'session');
    assert.equal(state.logs[0].message, (await error.innerText()).trim());
  });

  it('refuses a user without organisation', async () => {
    const { page } = browser;
    await login(page, erp, { email: 'semorg@aurora.demo', password: 'semorg-demo-2026' });
    await page.locator('.access-panel .form-error', { hasText: 'PDV exige usuário vinculado a uma organização' }).waitFor();
    assert.equal((await readState(page)).bootstrap.session, undefined);
  });

  it('login, setup and activation save the snapshot and open the shell with the notice', async () => {
    const { page, errors } = browser;
    await page.evaluate(() => localStorage.clear());
    await loginAndActivate(page, erp);

    await page.getByText(`${CENTRO_01.terminalName} ativado. 307 produtos foram salvos para operação offline.`).waitFor();
    const state = await readState(page);
    assert.equal(state.snapshot.terminalId, CENTRO_01.terminalId);
    assert.equal(state.snapshot.products.length, 307);
    const configuration = state.bootstrap.configuration;
    assert.equal(configuration.terminalId, CENTRO_01.terminalId);
    assert.equal(configuration.businessUnitName, CENTRO_01.businessUnitName);
    assert.equal(configuration.companyId, CENTRO_01.companyId);
    assert.ok(configuration.configuredAt);
    assert.equal(state.bootstrap.session.userId.length > 0, true);
    assert.ok(state.logs.some((log) => log.message === 'Terminal vinculado ao dispositivo'));

    const header = page.locator('.terminal-header');
    assert.equal(await header.locator('.terminal-context strong').innerText(), CENTRO_01.businessUnitName);
    assert.equal(await header.getByText('0 pendente(s)').count(), 1);
    assert.equal(await page.locator('.terminal-shell.touch-mode').count(), 1);
    assert.equal(await page.getByText('Modo navegador simulado').count(), 1);
    // The sale workspace is mounted: its navigation bar and the cash state read from the ERP.
    await page.locator('.pos-nav').getByRole('button', { name: 'F3 · Venda' }).waitFor();
    assert.equal(await page.locator('.pos-nav .cash-open, .pos-nav .cash-closed').count(), 1);
    // The workspace clears the notice 3 s after it appears.
    await page.getByText(/produtos foram salvos/).waitFor({ state: 'detached', timeout: 6_000 });
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('a reload with a valid session goes back online', async () => {
    const { page, errors } = browser;
    const sessionsBefore = (await erp.get('/__sim/state')).sessions;
    await page.reload();
    await page.locator('.terminal-shell').waitFor();
    await page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();
    assert.equal(await page.locator('.terminal-context span').innerText(), CENTRO_01.terminalName);
    // The saved session was renewed through the cookie, not by a new login.
    assert.equal((await erp.get('/__sim/state')).sessions, sessionsBefore);
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('"Sair" ends the session; logging in again opens the configured terminal directly', async () => {
    const { page, errors } = browser;
    await page.getByRole('button', { name: 'Sair' }).click();
    await page.getByRole('heading', { name: 'Entrar no terminal' }).waitFor();
    const loggedOut = await readState(page);
    assert.equal(loggedOut.bootstrap.session, undefined);
    assert.equal(loggedOut.bootstrap.configuration.terminalId, CENTRO_01.terminalId);
    assert.equal(loggedOut.snapshot.terminalId, CENTRO_01.terminalId);
    // The access screen offers the address saved at the first login.
    assert.equal(await page.getByLabel('API central').inputValue(), erp.apiBase);

    await login(page, erp);
    await page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();
    assert.equal(await page.locator('.terminal-context span').innerText(), CENTRO_01.terminalName);
    assert.ok((await readState(page)).logs.some((log) => log.message === 'Login online concluído'));
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('a session the ERP refuses is said in the shell, and a login there brings it back online', async () => {
    const { page, errors } = browser;
    await erp.control('/__sim/sessions/expire', { scope: 'all' });
    await page.reload();
    await page.locator('.terminal-shell').waitFor();
    await page.locator('.status-pill.offline', { hasText: 'Sessão expirada' }).waitFor();
    const card = page.getByRole('alert', { name: 'Sessão expirada' });
    await card.getByText(/A sessão no ERP expirou/).waitFor();
    // Counted once the refusal is shown: a renewal the terminal tried first removes the expired session at
    // the ERP, and whether one was tried depends on which request met the refusal first.
    const sessionsBefore = (await erp.get('/__sim/state')).sessions;
    assert.equal(await page.locator('.status-pill', { hasText: 'API online' }).count(), 0);
    // The workspace stays mounted under the card.
    await page.locator('.pos-nav').getByRole('button', { name: 'F3 · Venda' }).waitFor();

    await card.getByRole('button', { name: 'Entrar novamente' }).click();
    assert.equal(await card.getByLabel('E-mail').inputValue(), OPERATOR.email);
    await card.getByLabel('Senha').fill('senha-errada');
    await card.getByRole('button', { name: 'Entrar', exact: true }).click();
    await card.locator('.form-error').waitFor();
    await card.getByLabel('Senha').fill(OPERATOR.password);
    await card.getByRole('button', { name: 'Entrar', exact: true }).click();
    await page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();
    await card.waitFor({ state: 'detached' });
    assert.equal((await erp.get('/__sim/state')).sessions, sessionsBefore + 1);
    assert.ok((await readState(page)).logs.some((log) => log.message === 'Sessão renovada no terminal'));
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('with the ERP stopped and a valid session the shell opens in "Modo offline"', async () => {
    const { page } = browser;
    await erp.stop();
    try {
      await page.reload();
      await page.locator('.terminal-shell').waitFor();
      await page.locator('.status-pill.offline', { hasText: 'Modo offline' }).waitFor();
      assert.equal(await page.locator('.operator-button').innerText().then((text) => text.includes('Operador')), true);
    } finally {
      await erp.start();
    }
  });

  it('an expired session with the ERP unreachable shows LOGIN', async () => {
    const { page } = browser;
    await page.goto(`${baseUrl()}/brand/tavrin-mark.png`);
    await page.evaluate((key) => {
      const state = JSON.parse(localStorage.getItem(key));
      state.bootstrap.session.accessExpiresAt = '2020-01-01T00:00:00.000Z';
      localStorage.setItem(key, JSON.stringify(state));
    }, 'vexlor-pdv-browser-state');
    await erp.stop();
    try {
      await page.goto(`${baseUrl()}/`);
      await page.getByRole('heading', { name: 'Entrar no terminal' }).waitFor();
    } finally {
      await erp.start();
    }
  });
});
