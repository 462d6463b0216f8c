// A configured terminal that the ERP no longer offers to this device: released to the setup screen when the
// outbox is empty, held in recovery when it is not; reset as new from recovery archives the outbox.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { baseUrl, openBrowser } from './browser.mjs';
import { MANAGER, OPERATOR, startErpSim } from './erp-sim.mjs';
import {
  CENTRO_01,
  editStateOffline,
  loginAndActivate,
  outboxEvent,
  readState,
  unexpectedErrors,
} from './flows.mjs';

describe('terminal release, recovery and reset as new', () => {
  let erp;
  let browser;

  before(async () => {
    erp = await startErpSim();
    browser = await openBrowser();
  });

  beforeEach(async () => {
    await erp.control('/__sim/reset');
    await browser.context.clearCookies();
    await browser.page.goto(`${baseUrl()}/brand/tavrin-mark.png`);
    await browser.page.evaluate(() => localStorage.clear());
  });

  after(async () => {
    await browser?.close();
    await erp?.stop();
  });

  it('an inactive terminal with an empty outbox goes to SETUP with the notice', async () => {
    const { page, errors } = browser;
    await loginAndActivate(page, erp);
    await editStateOffline(page, () => {});
    await erp.control(`/__sim/terminals/${CENTRO_01.terminalId}/status`, { status: 'INACTIVE' });

    await page.goto(`${baseUrl()}/`);
    await page.getByRole('heading', { name: 'Onde este terminal opera?' }).waitFor();
    const notice = `O terminal ${CENTRO_01.terminalName} não está mais disponível. Selecione o terminal correto para continuar.`;
    assert.equal(await page.locator('.form-notice').innerText(), notice);

    const state = await readState(page);
    assert.equal(state.bootstrap.configuration.terminalId, undefined);
    assert.equal(state.bootstrap.configuration.apiBaseUrl, erp.apiBase);
    assert.ok(state.bootstrap.session, 'the session is kept: the operator picks another terminal without logging in');
    const removal = state.logs.find((log) => log.message === 'Configuração de terminal removida');
    assert.deepEqual(JSON.parse(removal.contextJson), { previousTerminalId: CENTRO_01.terminalId, reason: notice });
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('a rebound terminal with one pending event goes to RECOVERY; reset as new archives it and returns to LOGIN', async () => {
    const { page, errors } = browser;
    await loginAndActivate(page, erp, CENTRO_01, MANAGER);
    // One unsynced operation, written while the app is not running so the sync loop cannot deliver it first.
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

    await page.goto(`${baseUrl()}/`);
    await page.getByRole('heading', { name: 'Preparar este computador para outro terminal' }).waitFor();
    const lead = await page.locator('.recovery-lead').innerText();
    assert.match(lead, new RegExp(`O vínculo local com ${CENTRO_01.terminalName} não está mais disponível`));
    assert.match(lead, /Existem 1 operação\(ões\) locais que impedem a troca automática\./);
    assert.match(await page.locator('.recovery-summary').innerText(), /1 pendentes\s*0 falhas\s*0 não processadas/);
    const blocked = await readState(page);
    assert.equal(blocked.bootstrap.configuration.terminalId, CENTRO_01.terminalId, 'never released with unsynced events');
    assert.ok(blocked.logs.some((log) => log.level === 'ERROR'
      && log.message === 'Troca automática de terminal bloqueada por operações não sincronizadas'));

    // The reset waits for a reason and the exact confirmation code (case and blanks aside).
    const resetButton = page.getByRole('button', { name: 'Arquivar pendências e trocar cliente' });
    const code = await page.locator('.recovery-card label strong').innerText();
    assert.equal(code, `RESETAR-${blocked.bootstrap.device.deviceId.slice(-6).toUpperCase()}`);
    await page.getByLabel(/Para confirmar, digite/).fill(`  ${code.toLowerCase()}x `);
    assert.equal(await resetButton.isDisabled(), true);
    await page.getByLabel(/Para confirmar, digite/).fill(`  ${code.toLowerCase()} `);
    // Connectivity comes from the health probe; the button opens once the ERP is seen online.
    await page.waitForFunction(() => {
      const button = [...document.querySelectorAll('.recovery-actions button')].at(-1);
      return button && !button.disabled;
    });

    const alert = new Promise((resolve) => {
      page.once('dialog', async (dialog) => {
        resolve(dialog.message());
        await dialog.accept();
      });
    });
    await resetButton.click();
    const message = await alert;
    await page.getByRole('heading', { name: 'Entrar no terminal' }).waitFor();

    const after = await readState(page);
    assert.deepEqual(after.events, []);
    assert.equal(after.resetArchives.length, 1);
    assert.deepEqual(after.resetArchives[0].events.map((event) => event.eventId), [pending.eventId]);
    assert.equal(after.bootstrap.session, undefined);
    assert.equal(after.snapshot, undefined);
    assert.equal(after.bootstrap.configuration.terminalId, undefined);
    assert.equal(after.bootstrap.device.deviceId, blocked.bootstrap.device.deviceId);
    assert.equal(
      message,
      `Dispositivo resetado com segurança. 1 operação(ões) foram preservadas no arquivo local ${after.resetArchives[0].id}. `
        + 'Entre novamente para selecionar o terminal.',
    );
    // The browser simulator has no PIN check (no dialog was answered): the authorisation is granted and logged so.
    const grant = after.logs.find((log) => log.category === 'authorization');
    assert.equal(grant.message, 'Autorizado sem PIN do gestor (modo navegador simulado): Resetar o terminal como novo');
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  // The ERP refuses for its own reasons (a fault here), and refuses a user without the reset permission.
  const refusals = [
    ['the ERP refuses the reset', MANAGER, 'Reset não autorizado pelo ERP', true],
    ['a cashier without the reset permission', OPERATOR, 'Usuário sem permissão para resetar o dispositivo', false],
  ];
  for (const [label, credentials, refusal, fault] of refusals) {
    it(`${label}: the outbox is left untouched and the message shown`, async () => {
      const { page } = browser;
      await loginAndActivate(page, erp, CENTRO_01, credentials);
      const state = await readState(page);
      const pending = outboxEvent(state, 'CASH_OPENED', {
        cashSessionId: crypto.randomUUID(),
        warehouseId: CENTRO_01.warehouseId,
        openingAmount: 50,
      });
      await editStateOffline(page, (s, event) => {
        s.events.push({ ...event, sequence: 1, attempts: 0, status: 'PENDING' });
      }, pending);
      await erp.control(`/__sim/terminals/${CENTRO_01.terminalId}/rebind`, {});
      await page.goto(`${baseUrl()}/`);
      await page.getByRole('heading', { name: 'Preparar este computador para outro terminal' }).waitFor();
      if (fault) {
        await erp.control('/__sim/faults', { path: '/terminals/device-reset', method: 'POST', count: 1, status: 403, message: refusal });
      }
      const code = await page.locator('.recovery-card label strong').innerText();
      await page.getByLabel(/Para confirmar, digite/).fill(code);
      const resetButton = page.getByRole('button', { name: 'Arquivar pendências e trocar cliente' });
      await page.waitForFunction(() => !([...document.querySelectorAll('.recovery-actions button')].at(-1)?.disabled));
      await resetButton.click();
      await page.locator('.recovery-card .form-error', { hasText: refusal }).waitFor();

      const after = await readState(page);
      assert.deepEqual(after.events.map((event) => event.eventId), [pending.eventId]);
      assert.equal(after.resetArchives, undefined);
      assert.equal(after.bootstrap.configuration.terminalId, CENTRO_01.terminalId);
      const logged = after.logs.find((log) => log.message === 'Falha ao resetar terminal como novo');
      assert.deepEqual(JSON.parse(logged.contextJson), { message: refusal });
    });
  }
});
