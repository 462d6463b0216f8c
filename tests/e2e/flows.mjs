// Steps shared by the end-to-end flows: log in through the access screen, activate a terminal on the setup
// screen, read and change the browser simulator's state the way its own operations do.
import { baseUrl } from './browser.mjs';
import { OPERATOR } from './erp-sim.mjs';

export const STATE_KEY = 'vexlor-pdv-browser-state';

/** Demo terminal used by the flows: company, unit and terminal of the stand-in's data. */
export const CENTRO_01 = {
  companyId: 'cmp-aurora',
  businessUnitId: 'bu-centro',
  terminalId: 'trm-centro-01',
  terminalName: 'Caixa 01',
  businessUnitName: 'Loja Centro',
  warehouseId: 'wh-centro-loja',
};

export async function readState(page) {
  return JSON.parse(await page.evaluate((key) => localStorage.getItem(key), STATE_KEY));
}

/**
 * Changes the stored simulator state with `change(state, argument)` (run in the page) while no interface
 * runs: the page is parked on a same-origin image first, so no loop of the app can interleave.
 */
export async function editStateOffline(page, change, argument) {
  await page.goto(`${baseUrl()}/brand/tavrin-mark.png`);
  await page.evaluate(
    ({ key, source, arg }) => {
      const state = JSON.parse(localStorage.getItem(key));
      // eslint-disable-next-line no-new-func
      new Function('state', 'arg', `(${source})(state, arg)`)(state, arg);
      localStorage.setItem(key, JSON.stringify(state));
    },
    { key: STATE_KEY, source: change.toString(), arg: argument },
  );
}

/**
 * Enqueues outbox events into the simulator state as its enqueue does (next sequence, PENDING, attempts 0,
 * counters recomputed). Runs in the live page: simulated operations are synchronous, so nothing interleaves.
 */
export async function enqueueEvents(page, events) {
  return page.evaluate(
    ({ key, events }) => {
      const state = JSON.parse(localStorage.getItem(key));
      const sequences = [];
      for (const event of events) {
        const sequence = state.events.reduce((max, stored) => Math.max(max, stored.sequence ?? 0), 0) + 1;
        state.events.push({ ...event, sequence, attempts: 0, status: 'PENDING' });
        sequences.push(sequence);
      }
      const pending = state.events.filter((e) => e.status === 'PENDING' || e.status === 'PROCESSING').length;
      state.bootstrap.sync = {
        pending,
        failed: state.events.filter((e) => e.status === 'FAILED').length,
        deadLetter: state.events.filter((e) => e.status === 'DEAD_LETTER').length,
      };
      localStorage.setItem(key, JSON.stringify(state));
      return sequences;
    },
    { key: STATE_KEY, events },
  );
}

/** An outbox event of this terminal with fresh ids; `payload` decides what the stand-in applies. */
export function outboxEvent(state, eventType, payload, terminal = CENTRO_01) {
  const now = new Date().toISOString();
  const eventId = crypto.randomUUID();
  return {
    eventId,
    aggregateId: payload.cashSessionId ?? payload.saleId ?? eventId,
    aggregateType: eventType.startsWith('CASH') ? 'CashSession' : 'Sale',
    eventType,
    payload,
    tenantId: state.bootstrap.session.tenantId,
    companyId: terminal.companyId,
    businessUnitId: terminal.businessUnitId,
    terminalId: terminal.terminalId,
    userId: state.bootstrap.session.userId,
    deviceId: state.bootstrap.device.deviceId,
    occurredAt: now,
    createdAt: now,
    idempotencyKey: crypto.randomUUID(),
  };
}

/** Fills and submits the access screen with the stand-in's address. */
export async function login(page, erp, credentials = OPERATOR) {
  await page.getByRole('heading', { name: 'Entrar no terminal' }).waitFor();
  await page.getByLabel('E-mail').fill(credentials.email);
  await page.getByLabel('Senha').fill(credentials.password);
  await page.getByLabel('API central').fill(erp.apiBase);
  await page.getByRole('button', { name: 'Entrar' }).click();
}

/** Chooses company, unit and terminal on the setup screen and activates it. */
export async function activate(page, terminal = CENTRO_01) {
  await page.getByRole('heading', { name: 'Onde este terminal opera?' }).waitFor();
  const selects = page.locator('.setup-steps select');
  await selects.nth(0).selectOption(terminal.companyId);
  await selects.nth(1).selectOption(terminal.businessUnitId);
  await selects.nth(2).selectOption(terminal.terminalId);
  await page.getByRole('button', { name: 'Ativar este terminal' }).click();
}

/** From an empty simulator: open the app, log in and activate; resolves when the shell shows up online. */
export async function loginAndActivate(page, erp, terminal = CENTRO_01, credentials = OPERATOR) {
  await page.goto(`${baseUrl()}/`);
  await login(page, erp, credentials);
  await activate(page, terminal);
  await page.locator('.terminal-shell').waitFor();
  await page.locator('.status-pill.online', { hasText: 'API online' }).waitFor();
}

/** Waits until `predicate(state)` holds for the stored simulator state; answers that state. */
export async function waitForState(page, predicate, { timeoutMs = 20_000, what = 'simulator state' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let state;
  while (Date.now() < deadline) {
    state = await readState(page);
    if (predicate(state)) return state;
    await new Promise((next) => setTimeout(next, 200));
  }
  throw new Error(`timed out waiting for ${what}: ${JSON.stringify(state?.events ?? state)}`);
}

/** Console errors that only say a request failed (the ERP stopped, a refused probe) are expected in some flows. */
export function unexpectedErrors(errors) {
  return errors.filter((text) => !/Failed to load resource|net::ERR_/.test(text));
}
