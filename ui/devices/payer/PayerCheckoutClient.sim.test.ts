// @vitest-environment node
// The Payer client against the simulated checkout (build/payer-sim, or PAYER_SIM_BIN) over real HTTP, as the
// host's relay forwards it; the ledger is the in-memory one and the clock is fake, so a 180-second wait is
// a few dozen queries. Skipped when the simulator is not built, except on CI.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { TefRequest } from '../types';
import {
  PAYER_NOT_CONFIRMED,
  PAYER_NOT_PROVEN,
  PAYER_REJECTED,
  PayerCheckoutClient,
  payerOrderNotHeldMessage,
  readPayerAnswer,
} from './PayerCheckoutClient';
import { fakePayerPorts } from './payerTestKit';

const BIN = resolve(process.env.PAYER_SIM_BIN || 'build/payer-sim');
const built = existsSync(BIN);
if (!built && process.env.CI) throw new Error(`payer-sim not found at ${BIN}: build the payer-sim target`);

const SCOPE = 'c-1:bu-1:t-1';
const REQUEST: TefRequest = { amount: 10.5, paymentMethod: 'CARD', idempotencyKey: 'pay-1', saleId: 'sale-1', cardType: 'DEBIT' };

let sim: ChildProcess | undefined;
let origin = '';

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => done(typeof address === 'object' && address ? address.port : 0));
    });
  });
}

async function control(path: string, body: object = {}): Promise<Record<string, unknown>> {
  const response = await fetch(`${origin}${path}`, { method: path === '/__sim/state' ? 'GET' : 'POST', ...(path === '/__sim/state' ? {} : { body: JSON.stringify(body) }) });
  if (!response.ok) throw new Error(`${path}: ${response.status} ${await response.text()}`);
  return response.json() as Promise<Record<string, unknown>>;
}

/** The relay's forwarding: the answer for any status, a transport failure as the host's plain message. */
async function relay(endpoint: string, path: string, body?: object): Promise<unknown> {
  let answer: { status: number; body: string };
  try {
    const response = await fetch(`${endpoint}${path}`, {
      method: body === undefined ? 'GET' : 'POST',
      headers: { accept: 'application/json', ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
      signal: AbortSignal.timeout(5_000),
    });
    answer = { status: response.status, body: await response.text() };
  } catch {
    throw 'Falha ao falar com o Checkout Payer';
  }
  return readPayerAnswer(path, answer);
}

function client() {
  const fakes = fakePayerPorts();
  const payer = new PayerCheckoutClient({ endpoint: origin, scope: SCOPE, timeoutSeconds: 5 }, { ...fakes.ports, request: relay });
  return { payer, ...fakes };
}

const ordersFor = async (documentNumber: string) =>
  ((await control('/__sim/state')).ordersByDocument as Record<string, number>)[documentNumber] ?? 0;

describe.skipIf(!built)('the Payer client against the simulated checkout', () => {
  beforeAll(async () => {
    const port = await freePort();
    origin = `http://127.0.0.1:${port}`;
    sim = spawn(BIN, ['--port', String(port)], { stdio: 'ignore' });
    for (let i = 0; i < 200; i += 1) {
      try {
        await control('/__sim/state');
        return;
      } catch {
        await new Promise((next) => setTimeout(next, 50));
      }
    }
    throw new Error('payer-sim did not start');
  });

  afterAll(() => {
    sim?.kill('SIGTERM');
  });

  beforeEach(async () => {
    await control('/__sim/reset');
  });

  it('a first charge on a fresh checkout (400 with the null pair) is claimed, ordered once and approved', async () => {
    const { payer, ledger } = client();
    await expect(payer.authorize(REQUEST)).resolves.toMatchObject({ transactionId: 'PAYER-SIM-000001', cardBrand: 'MASTERCARD' });
    expect(ledger.rows.get('pay-1')?.status).toBe('APPROVED');
    expect(await ordersFor('TAVRIN-pay-1')).toBe(1);
  });

  it('time-out, then the same row: no second order, and the late approval is taken', async () => {
    const { payer, ledger, ports } = client();
    await control('/__sim/next', { pendingQueries: -1 });
    await expect(payer.authorize(REQUEST)).rejects.toThrow(PAYER_NOT_CONFIRMED);
    expect(ledger.unsettledAttempt()?.status).toBe('PENDING');

    await control('/__sim/settle');
    const again = new PayerCheckoutClient({ endpoint: origin, scope: SCOPE }, { ...ports, request: relay });
    await expect(again.authorize(REQUEST)).resolves.toMatchObject({ transactionId: 'PAYER-SIM-000001' });
    expect(await ordersFor('TAVRIN-pay-1')).toBe(1);
  });

  it('an approval recorded meanwhile answers at once, with no call to the checkout', async () => {
    const { payer } = client();
    await control('/__sim/next', { pendingQueries: -1 });
    await expect(payer.authorize(REQUEST)).rejects.toThrow(PAYER_NOT_CONFIRMED);
    await control('/__sim/settle');
    await expect(payer.reconcilePending()).resolves.toMatchObject({ status: 'APPROVED' });

    const calls = ((await control('/__sim/state')).requests as unknown[]).length;
    await expect(payer.authorize(REQUEST)).resolves.toMatchObject({ transactionId: 'PAYER-SIM-000001' });
    expect(((await control('/__sim/state')).requests as unknown[]).length).toBe(calls);
  });

  it('an order whose answer is lost is polled to its approval, never sent twice', async () => {
    const { payer } = client();
    await control('/__sim/next', { loseAnswer: true });
    await expect(payer.authorize(REQUEST)).resolves.toMatchObject({ transactionId: 'PAYER-SIM-000001' });
    expect(await ordersFor('TAVRIN-pay-1')).toBe(1);
  });

  it.each<[string, object, string, string]>([
    ['a refusal', { outcome: 'REJECTED' }, PAYER_REJECTED, 'REJECTED'],
    ['an approval by the SIMULATOR provider', { provider: 'SIMULATOR' }, PAYER_NOT_PROVEN, 'PENDING'],
    ['an approval of CREDIT for a DEBIT order', { fields: { paymentType: 'CREDIT' } }, PAYER_NOT_PROVEN, 'PENDING'],
  ])('%s', async (_case, plan, message, status) => {
    const { payer, ledger } = client();
    await control('/__sim/next', plan);
    await expect(payer.authorize(REQUEST)).rejects.toThrow(message);
    expect(ledger.rows.get('pay-1')?.status).toBe(status);
  });

  it('a pending attempt whose order was replaced at the checkout is reported for supervision', async () => {
    const { payer, ports } = client();
    await control('/__sim/next', { pendingQueries: -1 });
    await expect(payer.authorize(REQUEST)).rejects.toThrow(PAYER_NOT_CONFIRMED);
    await relay(origin, '/Client/request', {
      command: 'PAYMENT', value: 3, paymentMethod: 'CARD', paymentType: 'DEBIT', paymentMethodSubType: 'FULL_PAYMENT', documentNumber: 'TAVRIN-balcao',
    });
    const attempt = (await ports.unsettled())!;
    await expect(payer.inspectPending()).resolves.toEqual({ attempt, supervision: payerOrderNotHeldMessage(attempt) });
    await expect(payer.health()).resolves.toMatchObject({ status: 'ERROR', message: payerOrderNotHeldMessage(attempt) });
  });
});
