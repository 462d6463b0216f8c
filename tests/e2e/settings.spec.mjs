// The device centre ("Central de dispositivos") in a plain browser against the ERP stand-in: the queue list is
// empty there, so opening it shows the no-printer notice; a dead letter can be sent again only when it used up
// its attempts (MAX_ATTEMPTS), and a reprocessed event reaches the ERP on the next sync cycle.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { baseUrl, openBrowser } from './browser.mjs';
import { MANAGER, startErpSim } from './erp-sim.mjs';
import { CENTRO_01, activate, login, outboxEvent, readState, unexpectedErrors, waitForState } from './flows.mjs';

const NO_PRINTER_NOTICE =
  'Nenhuma impressora foi encontrada. Instale o driver, confirme que ela aparece em Impressoras e scanners do '
  + 'Windows e tente novamente.';

const byId = (state, eventId) => state.events.find((event) => event.eventId === eventId);

/** Adds one event to the live simulator outbox as its enqueue does, with `fields` over the defaults. */
async function enqueue(page, event, fields = {}) {
  return page.evaluate(
    ({ key, event, fields }) => {
      const state = JSON.parse(localStorage.getItem(key));
      const sequence = state.events.reduce((max, stored) => Math.max(max, stored.sequence ?? 0), 0) + 1;
      state.events.push({ ...event, sequence, attempts: 0, status: 'PENDING', ...fields });
      localStorage.setItem(key, JSON.stringify(state));
      return sequence;
    },
    { key: 'vexlor-pdv-browser-state', event, fields },
  );
}

/** The failure row of an event in the open panel (its detail line starts with "#sequence ·"). */
const failureRow = (page, sequence) => page.locator('.sync-failure', { hasText: `#${sequence} ·` });

const waitOnline = (page) => page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();

/** The panel's outcome line once it appears, compared whole so that a refusal shows its own text. */
async function expectPanelMessage(panel, text) {
  const message = panel.locator('.settings-message');
  await message.waitFor();
  assert.equal((await message.innerText()).trim(), text);
}

describe('device centre', () => {
  let erp;
  let browser;

  before(async () => {
    erp = await startErpSim();
    browser = await openBrowser();
    const { page } = browser;
    await page.goto(`${baseUrl()}/`);
    await login(page, erp, MANAGER);
    await activate(page);
    await waitOnline(page);
  });

  after(async () => {
    await browser?.close();
    await erp?.stop();
  });

  it('opens from the header; in a plain browser it finds no print queue and says so', async () => {
    const { page, errors } = browser;
    await page.getByRole('button', { name: 'F2 · Dispositivos' }).click();
    const panel = page.getByRole('dialog', { name: 'Central de dispositivos' });
    await panel.waitFor();
    const notice = panel.locator('.hardware-notice');
    await notice.filter({ hasText: NO_PRINTER_NOTICE }).waitFor();
    assert.equal(await notice.getAttribute('class'), 'hardware-notice error');
    assert.ok(await panel.getByText('Recuperação e reset').isVisible());

    // Detection in a plain browser: no queue at all.
    await panel.getByRole('button', { name: 'Detectar e configurar' }).click();
    await notice.filter({ hasText: 'O Windows não encontrou uma impressora. Instale primeiro o driver do fabricante.' }).waitFor();
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('a dead letter can be reprocessed only when it used up its attempts; once authorised it is sent on the next cycle', async () => {
    const { page, errors } = browser;
    const state = await readState(page);
    const cashSessionId = crypto.randomUUID();

    // #1: refused by the ERP (an invalid event) → dead letter without MAX_ATTEMPTS.
    const refused = outboxEvent(state, 'CASH_SUPPLY_RECORDED', { cashSessionId: crypto.randomUUID(), amount: 1, reason: 'x' });
    await erp.control('/__sim/sync/force', { eventId: refused.eventId, status: 'REJECTED', message: 'Caixa inexistente', times: 1 });
    assert.equal(await enqueue(page, refused), 1);
    await waitForState(page, (s) => byId(s, refused.eventId)?.status === 'DEAD_LETTER', { what: 'the refused event dead-lettered' });

    // #2: a valid event at its tenth attempt meets a failing sync endpoint (the health check still passes): the
    // failed batches say nothing about it and do not count; the ERP's own retry answer then uses up its attempts.
    await erp.control('/__sim/faults', { path: '/sync/events', count: 2, status: 503, message: 'Sincronização indisponível' });
    const opened = outboxEvent(state, 'CASH_OPENED', { cashSessionId, warehouseId: CENTRO_01.warehouseId, openingAmount: 80 });
    await erp.control('/__sim/sync/force', { eventId: opened.eventId, status: 'RETRY', message: 'Estoque em recontagem', times: 1 });
    assert.equal(await enqueue(page, opened, { attempts: 9 }), 2);
    const exhausted = await waitForState(page, (s) => byId(s, opened.eventId)?.status === 'DEAD_LETTER', {
      what: 'the valid event dead-lettered after its tenth attempt',
    });
    assert.equal(byId(exhausted, opened.eventId).conflictCode, 'MAX_ATTEMPTS');
    assert.equal(byId(exhausted, opened.eventId).lastError, 'Dead-letter após 10 tentativas: Estoque em recontagem');

    await page.getByRole('button', { name: 'F2 · Dispositivos' }).click();
    const panel = page.getByRole('dialog', { name: 'Central de dispositivos' });
    await panel.waitFor();
    const refusedButton = failureRow(page, 1).getByRole('button', { name: 'Reprocessar' });
    const exhaustedButton = failureRow(page, 2).getByRole('button', { name: 'Reprocessar' });
    await exhaustedButton.waitFor();
    assert.equal(await refusedButton.isDisabled(), true);
    assert.equal(await refusedButton.getAttribute('title'), 'Evento inválido preservado para diagnóstico');
    assert.equal(await exhaustedButton.isDisabled(), false);
    assert.equal(await exhaustedButton.getAttribute('title'), 'Tentar novamente');
    assert.match(await failureRow(page, 2).innerText(), /Falha definitiva[\s\S]*CASH_OPENED[\s\S]*#2 · MAX_ATTEMPTS/);

    await exhaustedButton.click();
    await expectPanelMessage(panel, 'Evento liberado para uma nova tentativa.');
    const synced = await waitForState(page, (s) => byId(s, opened.eventId)?.status === 'SYNCED', {
      what: 'the reprocessed event SYNCED on the next cycle',
    });
    assert.equal(byId(synced, refused.eventId).status, 'DEAD_LETTER');
    const erpState = await erp.get('/__sim/state');
    assert.ok(erpState.cashSessions.some((session) => session.id === cashSessionId), 'the cash session reached the ERP');
    await failureRow(page, 2).waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('a failed event held by the ERP is sent again once reprocessed', async () => {
    const { page, errors } = browser;
    const state = await readState(page);
    const cash = state.events.find((event) => event.eventType === 'CASH_OPENED').payload.cashSessionId;
    const supply = outboxEvent(state, 'CASH_SUPPLY_RECORDED', { cashSessionId: cash, amount: 25, reason: 'Troco' });
    // The ERP asks for a person: a conflict is parked until someone retries it by hand.
    await erp.control('/__sim/sync/force', {
      eventId: supply.eventId, status: 'CONFLICT', conflictCode: 'REVISAO_MANUAL', message: 'Revisar suprimento', times: 1,
    });
    const sequence = await enqueue(page, supply);
    await waitForState(page, (s) => byId(s, supply.eventId)?.conflictCode === 'REVISAO_MANUAL', { what: 'the event parked' });
    assert.equal(byId(await readState(page), supply.eventId).nextAttemptAt, '9999-12-31T23:59:59.999Z');

    await page.getByRole('button', { name: 'F2 · Dispositivos' }).click();
    const button = failureRow(page, sequence).getByRole('button', { name: 'Reprocessar' });
    await button.waitFor();
    assert.match(await failureRow(page, sequence).innerText(), new RegExp(`Failed[\\s\\S]*#${sequence} · REVISAO_MANUAL`));
    await button.click();
    await expectPanelMessage(page.getByRole('dialog', { name: 'Central de dispositivos' }), 'Evento liberado para uma nova tentativa.');
    const synced = await waitForState(page, (s) => byId(s, supply.eventId)?.status === 'SYNCED', {
      what: 'the reprocessed failed event SYNCED',
    });
    assert.equal(byId(synced, supply.eventId).attempts, 2);
    assert.deepEqual(unexpectedErrors(errors), []);
  });
});
