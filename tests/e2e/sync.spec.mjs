// Offline events in the simulator's outbox reach the ERP stand-in through the root's sync loop: a batch whose
// reply drops its results is retried as PARTIAL_ACK and settles as DUPLICATE; an event held back as
// OUT_OF_ORDER is released once the event before it settles.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { baseUrl, openBrowser } from './browser.mjs';
import { startErpSim } from './erp-sim.mjs';
import {
  CENTRO_01,
  enqueueEvents,
  loginAndActivate,
  outboxEvent,
  readState,
  unexpectedErrors,
  waitForState,
} from './flows.mjs';

const byId = (state, eventId) => state.events.find((event) => event.eventId === eventId);

describe('sync loop against the ERP stand-in', () => {
  let erp;
  let browser;
  let cashSessionId;

  before(async () => {
    erp = await startErpSim();
    browser = await openBrowser();
    await loginAndActivate(browser.page, erp);
  });

  after(async () => {
    await browser?.close();
    await erp?.stop();
  });

  it('delivers a batch whose results were dropped: PARTIAL_ACK first, then settled', async () => {
    const { page } = browser;
    await erp.control('/__sim/sync/drop-results', {});
    const state = await readState(page);
    cashSessionId = crypto.randomUUID();
    const opened = outboxEvent(state, 'CASH_OPENED', {
      cashSessionId, warehouseId: CENTRO_01.warehouseId, openingAmount: 150,
    });
    const supply = outboxEvent(state, 'CASH_SUPPLY_RECORDED', { cashSessionId, amount: 20, reason: 'Troco' });
    assert.deepEqual(await enqueueEvents(page, [opened, supply]), [1, 2]);

    const partial = await waitForState(
      page,
      (s) => byId(s, opened.eventId)?.conflictCode === 'PARTIAL_ACK' && byId(s, supply.eventId)?.conflictCode === 'PARTIAL_ACK',
      { what: 'both events retried as PARTIAL_ACK' },
    );
    for (const eventId of [opened.eventId, supply.eventId]) {
      const event = byId(partial, eventId);
      assert.equal(event.status, 'FAILED');
      assert.equal(event.attempts, 1);
      assert.equal(event.lastError, 'Servidor não confirmou este evento do lote');
      // First attempt: about one second later (1 s within ±25 %).
      const delay = Date.parse(event.nextAttemptAt) - Date.parse(event.lastAttemptAt);
      assert.ok(delay >= 700 && delay <= 1300, `retry delay ${delay} ms`);
    }
    // The stand-in applied the batch although its reply said nothing.
    const applied = (await erp.get('/__sim/state')).events.filter((event) => event.status === 'APPLIED');
    assert.deepEqual(applied.map((event) => event.eventId).sort(), [opened.eventId, supply.eventId].sort());

    // The next delivery is answered DUPLICATE, which settles both.
    const settled = await waitForState(
      page,
      (s) => byId(s, opened.eventId)?.status === 'SYNCED' && byId(s, supply.eventId)?.status === 'SYNCED',
      { what: 'both events SYNCED' },
    );
    assert.equal(byId(settled, supply.eventId).attempts, 2);
    await page.locator('.terminal-header').getByText('0 pendente(s)').waitFor();
  });

  it('releases an event held back as OUT_OF_ORDER once the one before it settles', async () => {
    const { page, errors } = browser;
    const state = await readState(page);
    const first = outboxEvent(state, 'CASH_SUPPLY_RECORDED', { cashSessionId, amount: 5, reason: 'Moedas' });
    const second = outboxEvent(state, 'CASH_WITHDRAWAL_RECORDED', { cashSessionId, amount: 30, reason: 'Sangria' });
    // The ERP asks to retry the first event once; the second then arrives ahead of it.
    await erp.control('/__sim/sync/force', { eventId: first.eventId, status: 'RETRY', message: 'Tente novamente', times: 1 });
    assert.deepEqual(await enqueueEvents(page, [first, second]), [3, 4]);

    const held = await waitForState(page, (s) => byId(s, second.eventId)?.conflictCode === 'OUT_OF_ORDER', {
      what: 'the second event held as OUT_OF_ORDER',
    });
    assert.equal(byId(held, second.eventId).status, 'FAILED');
    assert.equal(byId(held, second.eventId).nextAttemptAt, '9999-12-31T23:59:59.999Z');
    assert.equal(byId(held, first.eventId).status, 'FAILED');
    assert.equal(byId(held, first.eventId).lastError, 'Tente novamente');
    await page.locator('.terminal-header .status-pill.offline', { hasText: '0 pendente(s)' }).waitFor();

    const done = await waitForState(
      page,
      (s) => byId(s, first.eventId)?.status === 'SYNCED' && byId(s, second.eventId)?.status === 'SYNCED',
      { timeoutMs: 25_000, what: 'both events SYNCED after the release' },
    );
    assert.equal(byId(done, second.eventId).attempts, 2);
    const erpState = await erp.get('/__sim/state');
    assert.deepEqual(
      erpState.events.filter((event) => event.status === 'APPLIED').map((event) => event.sequence),
      [1, 2, 3, 4],
    );
    const cash = erpState.cashSessions.find((session) => session.id === cashSessionId);
    assert.ok(cash, 'the offline cash session reached the ERP');
    await page.locator('.terminal-header .status-pill.online', { hasText: '0 pendente(s)' }).waitFor();
    assert.deepEqual(unexpectedErrors(errors), []);
  });

  it('an offline start delivers the outbox once the ERP answers again, renewing the token first', async () => {
    const { page } = browser;
    // The ERP answers nothing but errors: the terminal opens offline with the saved session.
    await erp.control('/__sim/faults', { path: '/*', count: 1000, status: 503, message: 'Fora do ar' });
    await page.goto(`${baseUrl()}/`);
    await page.locator('.status-pill.offline', { hasText: 'Modo offline' }).waitFor();
    const before = await readState(page);
    const supply = outboxEvent(before, 'CASH_SUPPLY_RECORDED', { cashSessionId, amount: 12, reason: 'Offline' });
    assert.deepEqual(await enqueueEvents(page, [supply]), [5]);

    await erp.control('/__sim/faults/clear');
    // F9 checks the ERP at once instead of waiting for the next health check.
    await page.keyboard.press('F9');
    await page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();
    // The first cycle sends the outbox and then fetches a fresh snapshot (none was saved since this start).
    const after = await waitForState(
      page,
      (s) => byId(s, supply.eventId)?.status === 'SYNCED' && s.snapshot.generatedAt !== before.snapshot.generatedAt,
      { what: 'the offline event SYNCED and a new snapshot' },
    );
    assert.equal(byId(after, supply.eventId).attempts, 1);
    assert.equal(Date.parse(after.bootstrap.session.lastOnlineAt) > Date.parse(before.bootstrap.session.lastOnlineAt), true);
  });
});
