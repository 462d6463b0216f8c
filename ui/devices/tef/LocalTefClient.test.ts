import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LocalTefHttpResponse, LocalTefRequest } from '../../bridge/types';
import type { TefRequest } from '../types';
import {
  TEF_ENDPOINT_NOT_BASE,
  TEF_ENDPOINT_NOT_HTTP,
} from './checkTefEndpoint';
import {
  LocalTefClient,
  TEF_ANSWER_INCOMPLETE,
  TEF_ANSWER_INVALID,
  TEF_CANCEL_NO_TRANSACTION,
  TEF_FAILED,
  TEF_HEALTH_NO_ANSWER,
  TEF_HEALTH_NO_ENDPOINT,
  TEF_HEALTH_READY,
  TEF_NO_ENDPOINT,
  TEF_TIMED_OUT,
  TEF_UNREACHABLE,
  tefStatusMessage,
  type LocalTefSettings,
} from './LocalTefClient';

const ENDPOINT = ' http://127.0.0.1:9090/ ';
const BASE = 'http://127.0.0.1:9090';
const CONNECTOR_MISSING = 'O conector TEF nativo está disponível no PDV para Windows';
const REQUEST: TefRequest = {
  amount: 25.9, paymentMethod: 'CARD', idempotencyKey: 'pay-1', saleId: 'sale-1', cardType: 'CREDIT',
};
const REQUEST_JSON = '{"amount":25.9,"paymentMethod":"CARD","idempotencyKey":"pay-1","saleId":"sale-1","cardType":"CREDIT"';
const APPROVED = JSON.stringify({
  transactionId: 'TX-77', authorizationCode: 'A1B2C3', acquirerDocument: '01027058000191', cardBrand: 'VISA',
});

type Answer = LocalTefHttpResponse | string | Error;

/** A client inside the native host whose relay answers (or rejects with) `answer`. */
function native(settings: LocalTefSettings, answer: Answer = { status: 200, body: APPROVED }) {
  const relay = vi.fn(async (_request: LocalTefRequest): Promise<LocalTefHttpResponse> => {
    if (typeof answer === 'string' || answer instanceof Error) throw answer;
    return answer;
  });
  const fetch = vi.fn(async () => new Response(''));
  const client = new LocalTefClient(settings, { isNativeHost: () => true, relay, fetch });
  return { client, relay, fetch };
}

/**
 * A client in a plain browser. `respond` plays the integrator; timers are held so a test can fire the time
 * limit itself.
 */
function browser(settings: LocalTefSettings, respond: (init: RequestInit) => Promise<Response>) {
  const timers: { ms: number; fire: () => void; cleared: boolean }[] = [];
  const fetch = vi.fn(async (_url: string, init: RequestInit) => respond(init));
  const relay = vi.fn(async () => ({ status: 200, body: '' }));
  const client = new LocalTefClient(settings, {
    isNativeHost: () => false,
    relay,
    fetch,
    setTimeout: (fire, ms) => {
      const timer = { ms, fire, cleared: false };
      timers.push(timer);
      return timer;
    },
    clearTimeout: (timer) => {
      (timer as { cleared: boolean }).cleared = true;
    },
  });
  return { client, fetch, relay, timers };
}

/** An integrator that never answers; the request ends only when its signal aborts. */
function hangs(init: RequestInit): Promise<Response> {
  return new Promise((_resolve, reject) => {
    init.signal?.addEventListener('abort', () => reject(new DOMException('The operation was aborted.', 'AbortError')));
  });
}

describe('tefStatusMessage', () => {
  it.each([
    [401, 'O integrador TEF respondeu, mas recusou a credencial (401).'],
    [403, 'O integrador TEF respondeu, mas recusou a credencial (403).'],
    [404, 'O serviço respondeu, mas não oferece a rota TEF solicitada pelo TAVRIN (404).'],
    [302, 'O integrador TEF respondeu com erro HTTP 302.'],
    [500, 'O integrador TEF respondeu com erro HTTP 500.'],
  ])('%i', (status, message) => {
    expect(tefStatusMessage(status)).toBe(message);
  });
});

describe('LocalTefClient inside the native host', () => {
  it.each<[string, LocalTefSettings, (client: LocalTefClient) => Promise<unknown>, LocalTefRequest]>([
    [
      'diagnosis: 3 s, no body, the token when configured',
      { endpoint: ENDPOINT, token: 'tok-1', timeoutSeconds: 60 },
      (client) => client.health(),
      { endpoint: BASE, path: '/health', method: 'GET', token: 'tok-1', timeoutSeconds: 3 },
    ],
    [
      'authorisation with merchant and token; a time-out of 1 s is sent as 3',
      { endpoint: ENDPOINT, merchantId: 'LOJA-9', token: 'tok-1', timeoutSeconds: 1 },
      (client) => client.authorize(REQUEST),
      { endpoint: BASE, path: '/transactions', method: 'POST', token: 'tok-1', payloadJson: `${REQUEST_JSON},"merchantId":"LOJA-9"}`, timeoutSeconds: 3 },
    ],
    [
      'authorisation without merchant, token or time-out: no merchantId key, 45 s',
      { endpoint: ENDPOINT, merchantId: '', token: '' },
      (client) => client.authorize(REQUEST),
      { endpoint: BASE, path: '/transactions', method: 'POST', payloadJson: `${REQUEST_JSON}}`, timeoutSeconds: 45 },
    ],
    [
      'cancellation: the id is URI-component encoded, the body is {}',
      { endpoint: ENDPOINT, timeoutSeconds: 60 },
      (client) => client.cancel('NSU 12/34'),
      { endpoint: BASE, path: '/transactions/NSU%2012%2F34/cancel', method: 'POST', payloadJson: '{}', timeoutSeconds: 60 },
    ],
  ])('%s', async (_case, settings, operate, sent) => {
    const { client, relay, fetch } = native(settings);
    await operate(client);
    expect(relay).toHaveBeenCalledTimes(1);
    expect(relay.mock.calls[0][0]).toStrictEqual(sent);
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe('LocalTefClient with its default ports', () => {
  afterEach(() => {
    delete window.__TAVRIN_IPC__;
  });

  it('inside the host sends local_tef_request over the bridge and reads its plain-text refusal', async () => {
    const invoke = vi.fn(async () => {
      throw CONNECTOR_MISSING;
    });
    window.__TAVRIN_IPC__ = { invoke };
    const client = new LocalTefClient({ endpoint: ENDPOINT, token: 'tok-1', timeoutSeconds: 10 });
    await expect(client.cancel('TX-77')).rejects.toThrow(new Error(CONNECTOR_MISSING));
    expect(invoke).toHaveBeenCalledWith('local_tef_request', {
      endpoint: BASE, path: '/transactions/TX-77/cancel', method: 'POST', timeoutSeconds: 10, token: 'tok-1', payloadJson: '{}',
    }, undefined);
  });
});

describe('LocalTefClient in a plain browser', () => {
  it.each<[string, LocalTefSettings, (client: LocalTefClient) => Promise<unknown>, string, RequestInit, number]>([
    [
      'diagnosis: accept only, 3 s',
      { endpoint: ENDPOINT, timeoutSeconds: 60 },
      (client) => client.health(),
      `${BASE}/health`,
      { method: 'GET', headers: { accept: 'application/json' }, redirect: 'error' },
      3000,
    ],
    [
      'authorisation: JSON body and bearer token, the configured seconds',
      { endpoint: ENDPOINT, token: 'tok-1', merchantId: 'LOJA-9', timeoutSeconds: 20 },
      (client) => client.authorize(REQUEST),
      `${BASE}/transactions`,
      {
        method: 'POST',
        headers: { accept: 'application/json', 'content-type': 'application/json', authorization: 'Bearer tok-1' },
        body: `${REQUEST_JSON},"merchantId":"LOJA-9"}`,
        redirect: 'error',
      },
      20000,
    ],
    [
      'cancellation: never less than 3 s',
      { endpoint: ENDPOINT, timeoutSeconds: 2 },
      (client) => client.cancel('TX-77'),
      `${BASE}/transactions/TX-77/cancel`,
      { method: 'POST', headers: { accept: 'application/json', 'content-type': 'application/json' }, body: '{}', redirect: 'error' },
      3000,
    ],
  ])('%s', async (_case, settings, operate, url, init, ms) => {
    const { client, fetch, relay, timers } = browser(settings, async () => new Response(APPROVED, { status: 200 }));
    await operate(client);
    expect(fetch).toHaveBeenCalledTimes(1);
    const [sentUrl, sentInit] = fetch.mock.calls[0];
    expect(sentUrl).toBe(url);
    const { signal, ...rest } = sentInit;
    expect(rest).toStrictEqual(init);
    expect(signal).toBeInstanceOf(AbortSignal);
    expect(timers.map((timer) => [timer.ms, timer.cleared])).toEqual([[ms, true]]);
    expect(relay).not.toHaveBeenCalled();
  });

  // An emptied time-out field is saved as 0; authorisations must then get the default, not the 3-second floor.
  it.each<[string, number | null | undefined]>([
    ['0', 0],
    ['absent', undefined],
    ['null', null],
    ['negative', -5],
    ['not a number', Number.NaN],
  ])('a time-out of %s means 45 s for authorise and cancel', async (_case, timeoutSeconds) => {
    const { client, timers } = browser({ endpoint: ENDPOINT, timeoutSeconds }, async () => new Response(APPROVED, { status: 200 }));
    await client.authorize(REQUEST);
    await client.cancel('TX-77');
    expect(timers.map((timer) => timer.ms)).toEqual([45000, 45000]);
  });

  it('aborts a silent integrator at the time limit and says it took too long', async () => {
    const { client, fetch, timers } = browser({ endpoint: ENDPOINT, timeoutSeconds: 30 }, hangs);
    const charge = client.authorize(REQUEST);
    await vi.waitFor(() => expect(fetch).toHaveBeenCalled());
    expect(timers[0].ms).toBe(30000);
    timers[0].fire();
    await expect(charge).rejects.toThrow(new Error(TEF_TIMED_OUT));
    expect((fetch.mock.calls[0][1].signal as AbortSignal).aborted).toBe(true);
  });

  it('a diagnosis that times out reports the integrator as disconnected', async () => {
    const { client, timers } = browser({ endpoint: ENDPOINT }, hangs);
    const health = client.health();
    await vi.waitFor(() => expect(timers).toHaveLength(1));
    timers[0].fire();
    await expect(health).resolves.toEqual({ kind: 'TEF', name: 'TEF local', status: 'DISCONNECTED', message: TEF_TIMED_OUT });
  });

  it.each([
    ['refused connection', new TypeError('Failed to fetch')],
    ['redirect refused by fetch', new TypeError('unexpected redirect')],
  ])('a transport failure (%s) names the address as the suspect', async (_case, failure) => {
    const { client, timers } = browser({ endpoint: ENDPOINT }, async () => {
      throw failure;
    });
    await expect(client.cancel('TX-77')).rejects.toThrow(new Error(TEF_UNREACHABLE));
    expect(timers[0].cleared).toBe(true);
  });
});

describe('LocalTefClient health', () => {
  const report = (status: string, message: string) => ({ kind: 'TEF', name: 'TEF local', status, message });

  it.each<[string, LocalTefSettings, Answer, ReturnType<typeof report>]>([
    ['any 2xx', { endpoint: ENDPOINT }, { status: 204, body: '' }, report('READY', TEF_HEALTH_READY)],
    ['credential refused', { endpoint: ENDPOINT }, { status: 403, body: '' }, report('ERROR', tefStatusMessage(403))],
    ['no TEF route', { endpoint: ENDPOINT }, { status: 404, body: '' }, report('ERROR', tefStatusMessage(404))],
    ['host without the connector', { endpoint: ENDPOINT }, CONNECTOR_MISSING, report('DISCONNECTED', CONNECTOR_MISSING)],
    ['host failure without text', { endpoint: ENDPOINT }, '', report('DISCONNECTED', TEF_HEALTH_NO_ANSWER)],
    ['no endpoint', { endpoint: null }, { status: 200, body: '' }, report('NOT_CONFIGURED', TEF_HEALTH_NO_ENDPOINT)],
    ['an https endpoint', { endpoint: 'https://127.0.0.1:9090' }, { status: 200, body: '' }, report('DISCONNECTED', TEF_ENDPOINT_NOT_HTTP)],
  ])('%s', async (_case, settings, answer, expected) => {
    const { client } = native(settings, answer);
    await expect(client.health()).resolves.toEqual(expected);
  });
});

describe('LocalTefClient authorize', () => {
  it.each<[string, string, object]>([
    ['every field', APPROVED, { transactionId: 'TX-77', authorizationCode: 'A1B2C3', acquirerDocument: '01027058000191', cardBrand: 'VISA' }],
    ['only the two required fields', '{"transactionId":"TX-1","authorizationCode":"0042","cardBrand":null}', { transactionId: 'TX-1', authorizationCode: '0042' }],
  ])('reads the authorisation: %s', async (_case, body, authorization) => {
    const { client } = native({ endpoint: ENDPOINT }, { status: 201, body });
    await expect(client.authorize(REQUEST)).resolves.toStrictEqual(authorization);
  });

  it.each<[string, LocalTefSettings, Answer, string]>([
    ['empty transaction id', { endpoint: ENDPOINT }, { status: 200, body: '{"transactionId":"","authorizationCode":"1"}' }, TEF_ANSWER_INCOMPLETE],
    ['no authorisation code', { endpoint: ENDPOINT }, { status: 200, body: '{"transactionId":"TX-1"}' }, TEF_ANSWER_INCOMPLETE],
    ['a body that is not JSON', { endpoint: ENDPOINT }, { status: 200, body: '<html>ok</html>' }, TEF_ANSWER_INVALID],
    ['a JSON null', { endpoint: ENDPOINT }, { status: 200, body: 'null' }, TEF_ANSWER_INVALID],
    ['a numeric transaction id', { endpoint: ENDPOINT }, { status: 200, body: '{"transactionId":7,"authorizationCode":"1"}' }, TEF_ANSWER_INVALID],
    ['a decline without a message of its own', { endpoint: ENDPOINT }, { status: 402, body: APPROVED }, tefStatusMessage(402)],
    ['a decline in the integrator\'s words', { endpoint: ENDPOINT },
      { status: 402, body: '{"message":" Transação negada: saldo insuficiente "}' }, 'Transação negada: saldo insuficiente'],
    ['a decline whose body is not JSON', { endpoint: ENDPOINT }, { status: 422, body: 'negada' }, tefStatusMessage(422)],
    // These keep their fixed texts: the payment reads an unknown outcome or a request never sent from them.
    ['credential refused, whatever it says', { endpoint: ENDPOINT }, { status: 401, body: '{"message":"Token inválido"}' }, tefStatusMessage(401)],
    ['a server error, whatever it says', { endpoint: ENDPOINT }, { status: 503, body: '{"message":"Negada"}' }, tefStatusMessage(503)],
    ['a host refusal as plain text', { endpoint: ENDPOINT }, 'Operação TEF local não permitida', 'Operação TEF local não permitida'],
    ['a host failure without text', { endpoint: ENDPOINT }, '', TEF_FAILED],
    ['a malformed host answer', { endpoint: ENDPOINT }, { status: '200', body: APPROVED } as unknown as LocalTefHttpResponse, TEF_ANSWER_INVALID],
    ['no endpoint', { endpoint: '' }, { status: 200, body: APPROVED }, TEF_NO_ENDPOINT],
    ['an address with a lone "?"', { endpoint: 'http://127.0.0.1:9090?' }, { status: 200, body: APPROVED }, TEF_ENDPOINT_NOT_BASE],
  ])('fails on %s', async (_case, settings, answer, message) => {
    const { client } = native(settings, answer);
    await expect(client.authorize(REQUEST)).rejects.toThrow(new Error(message));
  });
});

describe('LocalTefClient cancel', () => {
  it.each<[string, Answer, string | null]>([
    ['2xx completes', { status: 202, body: '' }, null],
    ['404 fails with the route message', { status: 404, body: '' }, tefStatusMessage(404)],
    ['500 fails with the status', { status: 500, body: '' }, tefStatusMessage(500)],
    ['a host refusal passes through', CONNECTOR_MISSING, CONNECTOR_MISSING],
  ])('%s', async (_case, answer, message) => {
    const { client } = native({ endpoint: ENDPOINT }, answer);
    const cancel = client.cancel('TX-77');
    if (message === null) await expect(cancel).resolves.toBeUndefined();
    else await expect(cancel).rejects.toThrow(new Error(message));
  });

  it('an empty transaction id is refused before anything is sent', async () => {
    const { client, relay } = native({ endpoint: ENDPOINT });
    await expect(client.cancel('')).rejects.toThrow(new Error(TEF_CANCEL_NO_TRANSACTION));
    expect(relay).not.toHaveBeenCalled();
  });
});
