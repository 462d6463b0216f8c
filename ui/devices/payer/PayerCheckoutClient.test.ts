import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PayerAttempt } from '../../bridge/types';
import type { TefRequest } from '../types';
import {
  PAYER_ABORTED,
  PAYER_ALREADY_PROCESSING,
  PAYER_BUSY,
  PAYER_CHECK_SALE,
  PAYER_HEALTH_FAILED,
  PAYER_HEALTH_READY,
  PAYER_LOGIN,
  PAYER_NEEDS_NATIVE_MESSAGE,
  PAYER_NO_REVERSALS,
  PAYER_NOT_CONFIRMED,
  PAYER_NOT_PROVEN,
  PAYER_OTHER_ORIGIN,
  PAYER_REJECTED,
  PAYER_UNEXPECTED_ANSWER,
  PayerCheckoutClient,
  PayerHttpError,
  hostPayerPorts,
  payerOrderNotHeldMessage,
  payerOtherSaleMessage,
  payerScope,
  readPayerAnswer,
  readUnsettledPayerAttempt,
  type PayerPorts,
} from './PayerCheckoutClient';
import { FakeCheckout, FakeLedger, fakePayerPorts } from './payerTestKit';

const SCOPE = 'c-1:bu-1:t-1';
const ENDPOINT = 'http://127.0.0.1:6060';
const REQUEST: TefRequest = { amount: 10.5, paymentMethod: 'CARD', idempotencyKey: 'pay-1', saleId: 'sale-1', cardType: 'DEBIT' };

const attempt = (change: Partial<PayerAttempt> = {}): PayerAttempt => ({
  id: 'pay-1', saleId: 'sale-1', scope: SCOPE, endpoint: ENDPOINT, amount: 10.5, paymentType: 'DEBIT', status: 'PENDING', ...change,
});

/** A client over the fakes; `timeoutSeconds` 5 keeps the polling at ten queries. */
function setup(options: { timeoutSeconds?: number; scope?: string; ports?: Partial<PayerPorts> } = {}) {
  const fakes = fakePayerPorts();
  const client = new PayerCheckoutClient(
    { endpoint: ' http://127.0.0.1:6060/ ', scope: options.scope ?? SCOPE, timeoutSeconds: options.timeoutSeconds ?? 5 },
    { ...fakes.ports, ...options.ports },
  );
  return { client, ...fakes };
}

const ordersOf = (checkout: FakeCheckout) => checkout.calls.filter((call) => call === 'POST /Client/request').length;

afterEach(() => {
  delete (globalThis as { __TAVRIN_IPC__?: unknown }).__TAVRIN_IPC__;
});

describe('acceptResponse', () => {
  const approval = (change: Record<string, unknown> = {}, request: Record<string, unknown> = {}) => ({
    request: { documentNumber: 'TAVRIN-pay-1', command: 'PAYMENT', value: 10.5, ...request },
    statusTransaction: 'APPROVED', idPayer: ' PAY-77 ', authorizerId: 'A1B2', operationType: 'PAYMENT', value: 10.5,
    paymentMethod: 'CARD', paymentType: 'DEBIT', paymentProvider: 'CIELO', acquirerCNPJ: '01027058000191', flag: 'ELO',
    ...change,
  });

  it.each<[string, unknown, 'ignored' | 'refused' | PayerAttempt['status']]>([
    ['a proven approval', approval(), 'APPROVED'],
    ['another order\'s document number', approval({}, { documentNumber: 'TAVRIN-pay-0' }), 'ignored'],
    ['an echo of another command', approval({}, { command: 'REFUND' }), 'ignored'],
    ['an echo of another amount', approval({}, { value: 10.51 }), 'ignored'],
    ['an echo whose amount is text', approval({}, { value: '10.5' }), 'ignored'],
    ['no echo at all', { ...approval(), request: null }, 'ignored'],
    ['a result still pending', approval({ statusTransaction: 'PENDING' }), 'ignored'],
    ['an unknown status', approval({ statusTransaction: 'CANCELLED' }), 'ignored'],
    ['a refusal', approval({ statusTransaction: 'REJECTED', idPayer: null }), 'REJECTED'],
    ['an interruption', approval({ statusTransaction: 'ABORTED' }), 'ABORTED'],
    ['the checkout\'s own SIMULATOR provider', approval({ paymentProvider: 'SIMULATOR' }), 'refused'],
    ['CREDIT for a DEBIT attempt', approval({ paymentType: 'CREDIT' }), 'refused'],
    ['a blank idPayer', approval({ idPayer: '   ' }), 'refused'],
    ['no authorizerId', approval({ authorizerId: undefined }), 'refused'],
    ['a charged value one cent off', approval({ value: 10.49 }), 'refused'],
    ['another operation', approval({ operationType: 'REFUND' }), 'refused'],
    ['another payment method', approval({ paymentMethod: 'PIX' }), 'refused'],
  ])('%s: %s', async (_case, result, expected) => {
    const { client, ledger } = setup();
    ledger.claim(attempt());
    const accepting = client.acceptResponse(attempt(), result);
    if (expected === 'refused') {
      await expect(accepting).rejects.toThrow(PAYER_NOT_PROVEN);
    } else {
      const answer = await accepting;
      expect(answer?.status ?? 'ignored').toBe(expected);
    }
    const stored = ledger.rows.get('pay-1')!;
    expect(stored.status).toBe(expected === 'ignored' || expected === 'refused' ? 'PENDING' : expected);
  });

  it('records the approval with the authorisation read from the answer, in the ledger\'s key order', async () => {
    const { client, ledger } = setup();
    ledger.claim(attempt());
    const approved = await client.acceptResponse(attempt(), approval({ acquirerCNPJ: '', flag: undefined }));
    expect(approved).toEqual({
      ...attempt(), status: 'APPROVED',
      authorization: { transactionId: 'PAY-77', authorizationCode: 'A1B2', acquirerDocument: null, cardBrand: null },
    });
    expect(Object.keys(approved!)).toEqual(['id', 'saleId', 'scope', 'endpoint', 'amount', 'paymentType', 'status', 'authorization']);
    expect(ledger.rows.get('pay-1')).toEqual(approved);
  });
});

describe('authorize', () => {
  it('a new charge: login, result query (the null pair counts as empty), claim, then one order; polls to the approval', async () => {
    const { client, ledger, checkout } = setup();
    const authorization = await client.authorize(REQUEST);
    expect(authorization).toEqual({
      transactionId: 'PAYER-1', authorizationCode: 'AUT1', acquirerDocument: '01027058000191', cardBrand: 'MASTERCARD',
    });
    expect(checkout.calls).toEqual([
      'GET /Client/login', 'GET /Client/response', 'POST /Client/request', 'GET /Client/response', 'GET /Client/response',
    ]);
    expect(checkout.orders).toEqual([{
      command: 'PAYMENT', value: 10.5, paymentMethod: 'CARD', paymentType: 'DEBIT', paymentMethodSubType: 'FULL_PAYMENT',
      documentNumber: 'TAVRIN-pay-1',
    }]);
    expect(Object.keys(checkout.orders[0])).toEqual(['command', 'value', 'paymentMethod', 'paymentType', 'paymentMethodSubType', 'documentNumber']);
    expect(ledger.rows.get('pay-1')).toMatchObject({ endpoint: ENDPOINT, status: 'APPROVED' });
  });

  it('a time-out leaves the attempt pending; the same row again sends no second order and gets the late approval', async () => {
    const { client, ledger, checkout, clock } = setup();
    checkout.next({ pendingQueries: Infinity });
    await expect(client.authorize(REQUEST)).rejects.toThrow(PAYER_NOT_CONFIRMED);
    expect(clock.now).toBe(5_000);
    expect(ledger.unsettledAttempt()).toMatchObject({ id: 'pay-1', status: 'PENDING' });

    checkout.settle();
    const calls = checkout.calls.length;
    await expect(client.authorize(REQUEST)).resolves.toMatchObject({ transactionId: 'PAYER-1' });
    expect(checkout.calls.slice(calls)).toEqual(['GET /Client/response']);
    expect(ordersOf(checkout)).toBe(1);
  });

  it('an approval recorded meanwhile (by a query) is answered at once, without calling the checkout', async () => {
    const { client, checkout } = setup();
    checkout.next({ pendingQueries: Infinity });
    await expect(client.authorize(REQUEST)).rejects.toThrow(PAYER_NOT_CONFIRMED);
    checkout.settle();
    await expect(client.reconcilePending()).resolves.toMatchObject({ status: 'APPROVED' });

    const calls = checkout.calls.length;
    await expect(client.authorize(REQUEST)).resolves.toMatchObject({ transactionId: 'PAYER-1', authorizationCode: 'AUT1' });
    expect(checkout.calls.length).toBe(calls);
  });

  it('an order whose answer was lost is still polled to its approval, sent once', async () => {
    const { client, checkout } = setup();
    checkout.next({ loseAnswer: true });
    await expect(client.authorize(REQUEST)).resolves.toMatchObject({ transactionId: 'PAYER-1' });
    expect(ordersOf(checkout)).toBe(1);
  });

  it('failed queries while polling are skipped', async () => {
    const fakes = fakePayerPorts();
    let failures = 3;
    const client = new PayerCheckoutClient({ scope: SCOPE, timeoutSeconds: 5 }, {
      ...fakes.ports,
      request: async (endpoint, path, body) => {
        if (path === '/Client/response' && fakes.checkout.orders.length > 0 && failures-- > 0) throw 'O integrador não respondeu';
        return fakes.ports.request(endpoint, path, body);
      },
    });
    await expect(client.authorize(REQUEST)).resolves.toMatchObject({ transactionId: 'PAYER-1' });
    expect(failures).toBeLessThan(0);
  });

  it.each<[string, Partial<TefRequest>, string | undefined]>([
    ['more than two decimals (10.005)', { amount: 10.005 }, undefined],
    ['zero', { amount: 0 }, undefined],
    ['a negative amount', { amount: -5 }, undefined],
    ['an amount that is not a number', { amount: Number.NaN }, undefined],
    ['no sale', { saleId: '' }, undefined],
    ['no idempotency key', { idempotencyKey: '' }, undefined],
    ['a terminal without scope', {}, ''],
  ])('refuses %s before any call', async (_case, change, scope) => {
    const { client, ledger, checkout } = setup({ scope });
    await expect(client.authorize({ ...REQUEST, ...change })).rejects.toThrow(PAYER_CHECK_SALE);
    expect(checkout.calls).toEqual([]);
    expect(ledger.rows.size).toBe(0);
  });

  it('10.5 is charged as the JSON number 10.5; 0.1 + 0.2 passes the two-decimal rule', async () => {
    const { client, checkout } = setup();
    await client.authorize({ ...REQUEST, amount: 0.1 + 0.2 });
    expect(checkout.orders[0].value).toBe(0.1 + 0.2);
  });

  it.each<[string, (checkout: FakeCheckout, ledger: FakeLedger) => void, string]>([
    ['no operator logged in', (checkout) => { checkout.loggedIn = false; }, PAYER_LOGIN],
    ['an order in progress at the checkout', (checkout) => checkout.placeOutsideOrder('BALCAO-9', 20), PAYER_ALREADY_PROCESSING],
    ['the result query failing', (checkout) => checkout.failNext.set('/Client/response', 'Tempo esgotado'), 'Tempo esgotado'],
    ['the attempt id used before for this very order', (_checkout, ledger) => {
      ledger.rows.set('pay-1', attempt({ status: 'REJECTED' }));
    }, 'Esta tentativa já foi utilizada. Reabra o pagamento para consultar ou iniciar uma nova tentativa.'],
    ['the attempt id used before for another amount', (_checkout, ledger) => {
      ledger.rows.set('pay-1', attempt({ amount: 99, status: 'ABORTED' }));
    }, 'Esta tentativa Payer já pertence a outro pagamento'],
  ])('%s: refused without sending an order', async (_case, arrange, message) => {
    const { client, ledger, checkout } = setup();
    arrange(checkout, ledger);
    const failure = await client.authorize(REQUEST).catch((error: unknown) => error);
    expect(failure instanceof Error ? failure.message : failure).toBe(message);
    expect(ordersOf(checkout)).toBe(0);
    expect(ledger.unsettledAttempt()).toBeNull();
  });

  it('a 400 with any other body than the null pair ends the charge with the HTTP message', async () => {
    const { client, ledger } = setup({
      ports: {
        request: async (_endpoint, path) => readPayerAnswer(path, path === '/Client/login'
          ? { status: 200, body: 'true' }
          : { status: 400, body: '{"request":null,"statusTransaction":null,"message":"x"}' }),
      },
    });
    await expect(client.authorize(REQUEST)).rejects.toThrow('Payer indisponível (HTTP 400). Verifique o Checkout no Windows.');
    expect(ledger.rows.size).toBe(0);
  });

  it('another sale\'s unsettled attempt blocks a new charge before any call, and so does its id with another card type', async () => {
    const { client, ledger, checkout } = setup();
    ledger.claim(attempt({ id: 'pay-0', saleId: 'sale-0', amount: 20 }));
    await expect(client.authorize(REQUEST)).rejects.toThrow(payerOtherSaleMessage('sale-0'));
    await expect(client.authorize({ ...REQUEST, idempotencyKey: 'pay-0', saleId: 'sale-0', amount: 20, cardType: 'CREDIT' }))
      .rejects.toThrow(payerOtherSaleMessage('sale-0'));
    expect(checkout.calls).toEqual([]);
  });

  it.each<[string, 'REJECTED' | 'ABORTED', string]>([
    ['a refusal', 'REJECTED', PAYER_REJECTED],
    ['an interruption', 'ABORTED', PAYER_ABORTED],
  ])('%s is recorded and frees the ledger for the next attempt', async (_case, outcome, message) => {
    const { client, ledger, checkout } = setup();
    checkout.next({ outcome });
    await expect(client.authorize(REQUEST)).rejects.toThrow(message);
    expect(ledger.rows.get('pay-1')?.status).toBe(outcome);
    await expect(client.authorize({ ...REQUEST, idempotencyKey: 'pay-2' })).resolves.toMatchObject({ transactionId: 'PAYER-2' });
  });

  it('an approval by the checkout\'s own simulator is refused and the attempt stays pending', async () => {
    const { client, ledger, checkout } = setup();
    checkout.next({ fields: { paymentProvider: 'SIMULATOR' } });
    await expect(client.authorize(REQUEST)).rejects.toThrow(PAYER_NOT_PROVEN);
    expect(ledger.unsettledAttempt()?.status).toBe('PENDING');
  });

  it('results about an earlier order are ignored: the charge times out when its own order never arrived', async () => {
    const { client, ledger, checkout } = setup();
    checkout.placeOutsideOrder('TAVRIN-antiga', 10.5);
    checkout.settle();
    checkout.failNext.set('/Client/request', 'Falha ao executar o diagnóstico do integrador TEF');
    await expect(client.authorize(REQUEST)).rejects.toThrow(PAYER_NOT_CONFIRMED);
    expect(ledger.unsettledAttempt()?.status).toBe('PENDING');
    await expect(client.inspectPending()).resolves.toEqual({ attempt: attempt(), supervision: payerOrderNotHeldMessage(attempt()) });
  });

  it.each<[number | null, number]>([[1, 5], [45, 45], [600, 180], [0, 180], [null, 180]])(
    'timeoutSeconds %s waits %s s for the result',
    async (timeoutSeconds, seconds) => {
      const fakes = fakePayerPorts();
      fakes.checkout.next({ pendingQueries: Infinity });
      const client = new PayerCheckoutClient({ scope: SCOPE, timeoutSeconds }, fakes.ports);
      await expect(client.authorize(REQUEST)).rejects.toThrow(PAYER_NOT_CONFIRMED);
      expect(fakes.clock.now).toBe(seconds * 1000);
    },
  );

  it('outside the native host it refuses with the Payer message', async () => {
    const client = new PayerCheckoutClient({ scope: SCOPE });
    await expect(client.authorize(REQUEST)).rejects.toThrow(PAYER_NEEDS_NATIVE_MESSAGE);
    await expect(readUnsettledPayerAttempt()).resolves.toBeNull();
  });
});

describe('one Payer operation at a time in the page', () => {
  it('a query while another client polls is refused, and so is a second charge', async () => {
    const fakes = fakePayerPorts();
    let release: (() => void) | undefined;
    let held = true;
    const polling = new PayerCheckoutClient({ scope: SCOPE, timeoutSeconds: 5 }, {
      ...fakes.ports,
      wait: () => (held ? new Promise<void>((done) => { release = done; }) : fakes.ports.wait()),
    });
    const charge = polling.authorize(REQUEST);
    await vi.waitFor(() => expect(release).toBeDefined());
    expect(fakes.checkout.orders).toHaveLength(1);

    const other = new PayerCheckoutClient({ scope: SCOPE }, fakes.ports);
    await expect(other.reconcilePending()).rejects.toThrow(PAYER_BUSY);
    await expect(other.authorize({ ...REQUEST, idempotencyKey: 'pay-2' })).rejects.toThrow(PAYER_BUSY);

    held = false;
    release!();
    await expect(charge).resolves.toMatchObject({ transactionId: 'PAYER-1' });
    await expect(other.reconcilePending()).resolves.toMatchObject({ status: 'APPROVED' });
  });
});

describe('reconcilePending', () => {
  it('answers null without an unsettled attempt, and an approved one as it is', async () => {
    const { client, ledger, checkout } = setup();
    await expect(client.reconcilePending()).resolves.toBeNull();
    const approved = attempt({ status: 'APPROVED', authorization: { transactionId: 'T', authorizationCode: 'A' } });
    ledger.rows.set('pay-1', approved);
    await expect(client.reconcilePending()).resolves.toEqual(approved);
    expect(checkout.calls).toEqual([]);
  });

  it.each<[string, Partial<PayerAttempt>]>([
    ['another terminal\'s scope', { scope: 'c-1:bu-1:t-2' }],
    ['another endpoint', { endpoint: 'http://127.0.0.1:7070' }],
  ])('refuses an attempt of %s', async (_case, change) => {
    const { client, ledger } = setup();
    ledger.claim(attempt(change));
    await expect(client.reconcilePending()).rejects.toThrow(PAYER_OTHER_ORIGIN);
  });

  it('settles a pending attempt with the checkout\'s final answer; a pending answer leaves it as it was', async () => {
    const { client, ledger, checkout } = setup();
    checkout.next({ pendingQueries: Infinity, outcome: 'REJECTED' });
    await expect(client.authorize(REQUEST)).rejects.toThrow(PAYER_NOT_CONFIRMED);
    await expect(client.reconcilePending()).resolves.toEqual(attempt());
    checkout.settle();
    await expect(client.reconcilePending()).resolves.toEqual(attempt({ status: 'REJECTED' }));
    expect(ledger.unsettledAttempt()).toBeNull();
  });

  it('a failed query ends the call with its failure (the null pair too); the inspection calls that order lost', async () => {
    const { client, ledger } = setup();
    ledger.claim(attempt());
    await expect(client.reconcilePending()).rejects.toBeInstanceOf(PayerHttpError);
    await expect(client.inspectPending()).resolves.toEqual({ attempt: attempt(), supervision: payerOrderNotHeldMessage(attempt()) });
  });
});

describe('health', () => {
  it.each<[string, (fakes: ReturnType<typeof fakePayerPorts>) => void, string, string]>([
    ['nothing unsettled', () => {}, 'READY', PAYER_HEALTH_READY],
    ['no operator logged in', ({ checkout }) => { checkout.loggedIn = false; }, 'DISCONNECTED', PAYER_LOGIN],
    ['the relay refusing with a plain text', ({ checkout }) => checkout.failNext.set('/Client/login', 'O conector TEF nativo está disponível no PDV para Windows'),
      'DISCONNECTED', PAYER_HEALTH_FAILED],
    ['an approved attempt not yet bound', ({ ledger }) => ledger.rows.set('pay-1', attempt({ status: 'APPROVED', authorization: { transactionId: 'T', authorizationCode: 'A' } })),
      'ERROR', 'Pagamento aprovado, ainda não vinculado da venda sale-1. Retome essa venda; não cobre novamente.'],
    ['a pending attempt whose order the checkout holds', ({ ledger, checkout }) => {
      ledger.claim(attempt());
      checkout.next({ pendingQueries: Infinity });
      checkout.handle('/Client/request', { command: 'PAYMENT', value: 10.5, documentNumber: 'TAVRIN-pay-1' });
    }, 'ERROR', 'Pagamento sem resultado confirmado da venda sale-1. Retome essa venda; não cobre novamente.'],
    ['a pending attempt the checkout never received', ({ ledger }) => ledger.claim(attempt()), 'ERROR', payerOrderNotHeldMessage(attempt())],
    ['a pending attempt replaced by a later order at the checkout', ({ ledger, checkout }) => {
      ledger.claim(attempt());
      checkout.placeOutsideOrder('BALCAO-9', 20);
    }, 'ERROR', payerOrderNotHeldMessage(attempt())],
  ])('%s', async (_case, arrange, status, message) => {
    const fakes = fakePayerPorts();
    arrange(fakes);
    const client = new PayerCheckoutClient({ scope: SCOPE }, fakes.ports);
    await expect(client.health()).resolves.toEqual({ kind: 'TEF', name: 'Checkout Payer', status, message });
  });

  it('an address of another computer is reported with the address check\'s message', async () => {
    const client = new PayerCheckoutClient({ endpoint: 'http://192.168.0.9:6060', scope: SCOPE }, fakePayerPorts().ports);
    await expect(client.health()).resolves.toMatchObject({
      status: 'DISCONNECTED', message: 'Por segurança, o integrador TEF deve estar instalado neste computador.',
    });
  });
});

describe('the checkout\'s answers', () => {
  it.each<[string, number, string, boolean]>([
    ['/Client/response', 400, '{"request":null,"statusTransaction":null}', true],
    ['/Client/response', 400, '{"statusTransaction":null,"request":null}', true],
    ['/Client/response', 400, '{"request":null,"statusTransaction":"PENDING"}', false],
    ['/Client/response', 400, '{"request":null}', false],
    ['/Client/response', 400, '[null,null]', false],
    ['/Client/response', 500, '{"request":null,"statusTransaction":null}', false],
    ['/Client/login', 400, '{"request":null,"statusTransaction":null}', false],
  ])('%s %s %s: noPreviousOrder %s', (path, status, body, noPreviousOrder) => {
    let error: unknown;
    try {
      readPayerAnswer(path, { status, body });
    } catch (failure) {
      error = failure;
    }
    expect(error).toBeInstanceOf(PayerHttpError);
    expect(error).toMatchObject({ name: 'PayerHttpError', noPreviousOrder, message: `Payer indisponível (HTTP ${status}). Verifique o Checkout no Windows.` });
  });

  it.each<[string, unknown]>([['  ', null], ['false', false], ['{"a":1}', { a: 1 }]])('a 2xx body %j reads as %j', (body, value) => {
    expect(readPayerAnswer('/Client/login', { status: 200, body })).toEqual(value);
  });

  it('a 2xx body that is not JSON fails with the format message', () => {
    expect(() => readPayerAnswer('/Client/login', { status: 204, body: '<html>' })).toThrow(PAYER_UNEXPECTED_ANSWER);
  });

  it('inside the host the order goes through the relay as a POST with its JSON text and 5 s', async () => {
    const invoke = vi.fn(async () => ({ status: 200, body: '' }));
    (globalThis as { __TAVRIN_IPC__?: unknown }).__TAVRIN_IPC__ = { invoke };
    await expect(hostPayerPorts.request(ENDPOINT, '/Client/request', { command: 'PAYMENT', value: 1 })).resolves.toBeNull();
    await hostPayerPorts.request(ENDPOINT, '/Client/login');
    expect(invoke.mock.calls.map((call) => (call as unknown[]).slice(0, 2))).toEqual([
      ['local_tef_request', { endpoint: ENDPOINT, path: '/Client/request', method: 'POST', timeoutSeconds: 5, payloadJson: '{"command":"PAYMENT","value":1}' }],
      ['local_tef_request', { endpoint: ENDPOINT, path: '/Client/login', method: 'GET', timeoutSeconds: 5 }],
    ]);
  });
});

describe('the client\'s other operations', () => {
  it('never sends reversals', async () => {
    await expect(setup().client.cancel('PAYER-1')).rejects.toThrow(PAYER_NO_REVERSALS);
  });

  it('completes the sale of an approved attempt with its own scope', async () => {
    const { client, ledger } = setup();
    ledger.rows.set('pay-1', attempt({ status: 'APPROVED', authorization: { transactionId: 'T', authorizationCode: 'A' } }));
    await expect(setup({ scope: 'c-1:bu-1:t-9', ports: fakePayerPorts(ledger).ports }).client.completeSale('sale-1'))
      .rejects.toBe('A venda não corresponde ao pagamento Payer aprovado');
    await client.completeSale('sale-1');
    expect(ledger.rows.get('pay-1')?.status).toBe('COMPLETED');
    await expect(client.unsettled()).resolves.toBeNull();
  });

  it.each<[Parameters<typeof payerScope>[0], string]>([
    [{ companyId: 'c-1', businessUnitId: 'bu-1', terminalId: 't-1' }, 'c-1:bu-1:t-1'],
    [{ companyId: 'c-1', businessUnitId: 'bu-1', terminalId: null }, ''],
    [{}, ''],
  ])('scope of %o is %j', (configuration, scope) => {
    expect(payerScope(configuration)).toBe(scope);
  });
});
