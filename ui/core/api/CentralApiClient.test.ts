import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CentralApiClient } from './CentralApiClient';
import {
  CentralApiError,
  CentralApiSessionEndedError,
  CentralApiTimeoutError,
  CentralApiUnreachableError,
} from './CentralApiError';

const device = { deviceId: 'a'.repeat(32), installationId: 'b'.repeat(32), createdAt: '2026-01-01 00:00:00' };
const BASE = 'http://erp.test/api';
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

interface Call { url: string; init: RequestInit }
type Handler = (url: string, init: RequestInit) => Response | Promise<Response>;

let calls: Call[];
let handler: Handler;

function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status });
}
function raw(status: number, text: string | null): Response {
  return new Response(text, { status });
}
const loginReply = (token: string) => ({
  accessToken: token,
  user: { id: 'u1', tenantId: 't1', email: 'op@x', name: 'Op' },
  sessionExpiresAt: '2030-01-01T00:00:00.000Z',
});
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => { resolve = r; });
  return { promise, resolve };
}
const pathOf = (call: Call) => call.url.slice(BASE.length);
const headersOf = (call: Call) => new Headers(call.init.headers);
const bodyOf = (call: Call) => (call.init.body === undefined ? undefined : JSON.parse(String(call.init.body)));

beforeEach(() => {
  calls = [];
  handler = () => json(200, {});
  vi.stubGlobal('fetch', vi.fn((url: string, init: RequestInit = {}) => {
    calls.push({ url, init });
    return Promise.resolve(handler(url, init));
  }));
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

async function loggedIn(token = 'T1'): Promise<CentralApiClient> {
  const client = new CentralApiClient(BASE, device);
  handler = () => json(200, loginReply(token));
  await client.login('op@x', 'secret');
  calls = [];
  return client;
}

describe('request building', () => {
  it('sends the fixed headers, credentials and, for GET only, no-cache', async () => {
    const client = await loggedIn('TOK');
    handler = () => json(200, [{ id: 'c1', name: 'Loja' }]);
    await expect(client.companies()).resolves.toEqual([{ id: 'c1', name: 'Loja' }]);
    await client.selectContext('c1', 'bu1');

    const [get, post] = calls;
    expect(get.url).toBe(`${BASE}/companies`);
    expect(get.init.credentials).toBe('include');
    expect(get.init.cache).toBe('no-store');
    const h = headersOf(get);
    expect(h.get('content-type')).toBe('application/json');
    expect(h.get('x-device-id')).toBe(device.deviceId);
    expect(h.get('x-device-name')).toBe('TAVRIN PDV Desktop');
    expect(h.get('x-client-type')).toBe('pdv-desktop');
    expect(h.get('cache-control')).toBe('no-cache');
    expect(h.get('authorization')).toBe('Bearer TOK');

    expect(post.init.method).toBe('POST');
    expect(post.init.credentials).toBe('include');
    expect(headersOf(post).get('cache-control')).toBeNull();
    expect(headersOf(post).get('x-device-id')).toBe(device.deviceId);
    expect(post.init.body).toBe('{"companyId":"c1","businessUnitId":"bu1"}');
  });

  it('sends no authorization header without a token', async () => {
    const client = new CentralApiClient(BASE, device);
    await client.companies();
    expect(headersOf(calls[0]).get('authorization')).toBeNull();
    expect(client.authenticated).toBe(false);
  });

  it.each([
    ['http://erp.test/api/', 'http://erp.test/api'],
    ['http://erp.test/api//', 'http://erp.test/api/'],
    ['http://erp.test/api', 'http://erp.test/api'],
  ])('setBaseUrl(%s) drops one trailing slash', async (given, stored) => {
    const client = new CentralApiClient('http://old/', device);
    expect(client.baseUrl).toBe('http://old/'); // the constructor keeps the address as given
    client.setBaseUrl(given);
    expect(client.baseUrl).toBe(stored);
    await client.companies();
    expect(calls[0].url).toBe(`${stored}/companies`);
  });
});

describe('replies', () => {
  it.each([
    ['no query', '/companies', (c: CentralApiClient) => c.companies(), '?'],
    ['a query', '/pos/customers?query=ana', (c: CentralApiClient) => c.posCustomers('ana'), '&'],
  ])('repeats a GET answered 304 once with _pdvRefresh (%s)', async (_name, path, call, joiner) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_700_000_000_123);
    const client = new CentralApiClient(BASE, device);
    let n = 0;
    handler = () => (n++ === 0 ? raw(304, null) : json(200, [{ id: 'x' }]));
    await expect(call(client)).resolves.toEqual([{ id: 'x' }]);
    expect(calls.map((c) => c.url)).toEqual([
      `${BASE}${path}`,
      `${BASE}${path}${joiner}_pdvRefresh=1700000000123`,
    ]);
    expect(calls[1].init.cache).toBe('reload');
  });

  it('uses the second reply whatever it is, and reports the path without the cache buster', async () => {
    const client = new CentralApiClient(BASE, device);
    let n = 0;
    handler = () => (n++ === 0 ? raw(304, null) : json(404, { message: 'Sem dados' }));
    const error = await client.companies().catch((e) => e);
    expect(calls).toHaveLength(2);
    expect(error).toBeInstanceOf(CentralApiError);
    expect(error).toMatchObject({ name: 'CentralApiError', status: 404, path: '/companies', message: 'Sem dados' });
  });

  it('does not repeat a POST answered 304', async () => {
    const client = new CentralApiClient(BASE, device);
    handler = () => raw(304, null);
    await expect(client.selectContext('c', 'b')).rejects.toMatchObject({ status: 304 });
    expect(calls).toHaveLength(1);
  });

  it.each([
    ['a text message', 400, JSON.stringify({ message: 'Produto inativo' }), 'Produto inativo'],
    ['a list of messages', 422, JSON.stringify({ message: ['Campo a inválido', 'Campo b ausente'] }),
      'Campo a inválido, Campo b ausente'],
    ['an HTML body', 502, '<html>Bad gateway</html>', 'API indisponível (502)'],
    ['an empty body', 500, '', 'API indisponível (500)'],
    ['JSON without message', 409, JSON.stringify({ error: 'x' }), 'API indisponível (409)'],
    ['an empty message list', 400, JSON.stringify({ message: [] }), 'API indisponível (400)'],
  ])('turns an error reply with %s into CentralApiError', async (_name, status, text, message) => {
    const client = new CentralApiClient(BASE, device);
    handler = () => raw(status, text);
    const error = await client.sale('s1').catch((e) => e);
    expect(error).toBeInstanceOf(CentralApiError);
    expect(error).toMatchObject({ message, status, path: '/pos/sales/s1' });
  });

  it('returns null for an empty 200 body and refuses a 200 body that is not JSON', async () => {
    const client = new CentralApiClient(BASE, device);
    handler = () => raw(200, '');
    await expect(client.request('/x')).resolves.toBeNull();
    handler = () => raw(200, 'ok!');
    const error = await client.request('/x').catch((e) => e);
    expect(error).toBeInstanceOf(Error);
    expect(error).not.toBeInstanceOf(CentralApiError);
    expect((error as Error).message).toBe('A API retornou uma resposta inválida');
  });

  it.each([
    ['Chromium', new TypeError('Failed to fetch')],
    ['WebKitGTK', new TypeError('Load failed')],
    ['an engine without text', new TypeError('')],
  ])('an unreachable server (%s) fails in pt-BR naming the address; the engine text stays out of it', async (_engine, failure) => {
    const client = new CentralApiClient(BASE, device);
    handler = () => { throw failure; };
    const error = await client.companies().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CentralApiUnreachableError);
    expect((error as Error).message)
      .toBe(`Não foi possível conectar à API central em ${BASE}: verifique o endereço e a rede.`);
    expect((error as Error).cause).toBe(failure);
  });

  it('a login address without the login route gets the /api hint; other 404s stay as they are', async () => {
    const client = new CentralApiClient('http://erp.local', device);
    handler = () => json(404, { message: 'Rota não encontrada' });
    await expect(client.login('a@b', 'x')).rejects.toMatchObject({
      status: 404, message: 'Rota não encontrada. Confira o endereço da API: ele normalmente termina em /api.',
    });
    handler = () => json(404, { message: 'Usuário não encontrado' });
    await expect(client.login('a@b', 'x')).rejects.toMatchObject({ status: 404, message: 'Usuário não encontrado' });
  });
});

describe('token and refresh', () => {
  it('keeps the login token and reports a 401 on login at once without refreshing', async () => {
    const client = new CentralApiClient(BASE, device);
    handler = () => json(401, { message: 'Credenciais inválidas' });
    await expect(client.login('a@b', 'x')).rejects.toMatchObject({ status: 401, message: 'Credenciais inválidas' });
    expect(calls.map(pathOf)).toEqual(['/auth/login']);
    expect(bodyOf(calls[0])).toEqual({ email: 'a@b', password: 'x' });
    expect(client.authenticated).toBe(false);
  });

  it('sends the body-less refresh without a token and keeps the new token', async () => {
    const client = new CentralApiClient(BASE, device);
    handler = () => json(200, loginReply('NEW'));
    await client.refresh();
    expect(calls[0].init.body).toBe('{}');
    expect(headersOf(calls[0]).get('authorization')).toBeNull();
    await client.companies();
    expect(headersOf(calls[1]).get('authorization')).toBe('Bearer NEW');
  });

  it('three requests answered 401 at once share one refresh and are retried once each', async () => {
    const client = await loggedIn('OLD');
    const refreshReply = deferred<Response>();
    handler = (url, init) => {
      const auth = new Headers(init.headers).get('authorization');
      if (url.endsWith('/auth/refresh')) return refreshReply.promise;
      return auth === 'Bearer NEW' ? json(200, { url }) : json(401, { message: 'expirado' });
    };
    const all = Promise.all([client.companies(), client.businessUnits(), client.sale('s9')]);
    await vi.waitFor(() => expect(calls.filter((c) => c.url.endsWith('/auth/refresh'))).toHaveLength(1));
    refreshReply.resolve(json(200, loginReply('NEW')));
    const replies = await all;
    expect(replies.map((r) => (r as { url: string }).url)).toEqual([
      `${BASE}/companies`, `${BASE}/business-units`, `${BASE}/pos/sales/s9`,
    ]);
    const paths = calls.map(pathOf);
    expect(paths.filter((p) => p === '/auth/refresh')).toHaveLength(1);
    expect(paths.filter((p) => p === '/companies')).toHaveLength(2);
    expect(paths.filter((p) => p === '/business-units')).toHaveLength(2);
    expect(paths.filter((p) => p === '/pos/sales/s9')).toHaveLength(2);
  });

  it('a failed refresh fails all three requests with its error and leaves no token', async () => {
    const client = await loggedIn('OLD');
    handler = (url) => (url.endsWith('/auth/refresh')
      ? json(401, { message: 'Sessão expirada' })
      : json(401, { message: 'expirado' }));
    const results = await Promise.allSettled([client.companies(), client.businessUnits(), client.sale('s9')]);
    for (const result of results) {
      expect(result.status).toBe('rejected');
      expect((result as PromiseRejectedResult).reason).toMatchObject({ status: 401, message: 'Sessão expirada', path: '/auth/refresh' });
    }
    expect(calls.map(pathOf).filter((p) => p === '/auth/refresh')).toHaveLength(1);
    expect(calls).toHaveLength(4);
    expect(client.authenticated).toBe(false);
  });

  it('a retried request answered 401 again fails and drops the token without a second refresh', async () => {
    const client = await loggedIn('OLD');
    handler = (url) => (url.endsWith('/auth/refresh') ? json(200, loginReply('NEW')) : json(401, {}));
    await expect(client.companies()).rejects.toMatchObject({ status: 401, message: 'API indisponível (401)' });
    expect(calls.map(pathOf)).toEqual(['/companies', '/auth/refresh', '/companies']);
    expect(client.authenticated).toBe(false);
  });

  it('a 401 with refresh disallowed drops the token', async () => {
    const client = await loggedIn('OLD');
    handler = () => json(401, { message: 'não' });
    await expect(client.request('/companies', {}, false)).rejects.toMatchObject({ status: 401 });
    expect(client.authenticated).toBe(false);
    expect(calls).toHaveLength(1);
  });

  it.each([
    ['with a token', 'TOK', 'Bearer TOK'],
    ['without a token (offline start, a 401 seen)', undefined, null],
  ])('logout %s is sent with the session cookie and ends the client session even when it fails', async (_name, token, authorization) => {
    const client = token ? await loggedIn(token) : new CentralApiClient(BASE, device);
    handler = () => json(500, { message: 'falhou' });
    await expect(client.logout()).rejects.toMatchObject({ status: 500 });
    expect(client.authenticated).toBe(false);
    handler = () => raw(204, null);
    await client.logout();
    expect(calls.map(pathOf)).toEqual(['/auth/logout', '/auth/logout']);
    expect(calls[0].init).toMatchObject({ method: 'POST', credentials: 'include', body: undefined });
    expect(headersOf(calls[0]).get('authorization')).toBe(authorization);
  });

  it('a logout answered 401 does not renew the session it ends', async () => {
    const client = await loggedIn('OLD');
    handler = () => json(401, { message: 'expirado' });
    await expect(client.logout()).rejects.toMatchObject({ status: 401 });
    expect(calls.map(pathOf)).toEqual(['/auth/logout']);
  });

  it('a renewal that finishes after a logout is discarded: no token, its callers fail', async () => {
    const client = new CentralApiClient(BASE, device);
    const refreshReply = deferred<Response>();
    handler = (url) => (url.endsWith('/auth/refresh') ? refreshReply.promise : raw(204, null));
    const renewal = client.refresh().catch((e: unknown) => e);
    await client.logout();
    refreshReply.resolve(json(200, loginReply('LATE')));
    const error = await renewal;
    expect(error).toBeInstanceOf(CentralApiSessionEndedError);
    expect((error as Error).message).toBe('A sessão foi encerrada antes de a renovação terminar.');
    expect(client.authenticated).toBe(false);
    // A renewal asked for after the logout is a new one, not the discarded one.
    handler = () => json(200, loginReply('NEXT'));
    await expect(client.refresh()).resolves.toMatchObject({ accessToken: 'NEXT' });
    expect(client.authenticated).toBe(true);
  });

  it('a request in flight at logout and answered 401 starts no renewal', async () => {
    const client = await loggedIn('OLD');
    const answer = deferred<Response>();
    handler = (url) => (url.endsWith('/companies') ? answer.promise : raw(204, null));
    const pending = client.companies().catch((e: unknown) => e);
    await client.logout();
    answer.resolve(json(401, { message: 'expirado' }));
    expect(await pending).toMatchObject({ status: 401 });
    expect(calls.map(pathOf)).toEqual(['/companies', '/auth/logout']);
    expect(client.authenticated).toBe(false);
  });

  it('a 401 for a request sent with the old token, arriving after a renewal finished, retries with the new token', async () => {
    const client = await loggedIn('OLD');
    const lateAnswer = deferred<Response>();
    handler = (url, init) => {
      const auth = new Headers(init.headers).get('authorization');
      if (url.endsWith('/auth/refresh')) return json(200, loginReply('NEW'));
      if (url.endsWith('/business-units') && auth === 'Bearer OLD') return lateAnswer.promise;
      return auth === 'Bearer NEW' ? json(200, [{ url }]) : json(401, { message: 'expirado' });
    };
    const slow = client.businessUnits();
    await client.companies();
    expect(calls.map(pathOf)).toEqual(['/business-units', '/companies', '/auth/refresh', '/companies']);
    lateAnswer.resolve(json(401, { message: 'expirado' }));
    await expect(slow).resolves.toEqual([{ url: `${BASE}/business-units` }]);
    expect(calls.map(pathOf).filter((p) => p === '/auth/refresh')).toHaveLength(1);
    expect(headersOf(calls[4]).get('authorization')).toBe('Bearer NEW');
    expect(client.authenticated).toBe(true);
  });
});

describe('health probe', () => {
  it('is a bare request that answers true for 2xx and false otherwise', async () => {
    const client = new CentralApiClient(BASE, device);
    handler = () => raw(204, null);
    await expect(client.health()).resolves.toBe(true);
    expect(calls[0].url).toBe(`${BASE}/health`);
    expect(calls[0].init.headers).toBeUndefined();
    handler = () => raw(503, 'down');
    await expect(client.health()).resolves.toBe(false);
    handler = () => { throw new TypeError('Failed to fetch'); };
    await expect(client.health()).resolves.toBe(false);
  });

  it('gives up after 3 s against a server that never replies', async () => {
    vi.useFakeTimers();
    const client = new CentralApiClient(BASE, device);
    handler = (_url, init) => new Promise<Response>((_resolve, reject) => {
      init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
    });
    let answer: boolean | undefined;
    void client.health().then((value) => { answer = value; });
    await vi.advanceTimersByTimeAsync(2_999);
    expect(answer).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(answer).toBe(false);
  });
});

describe('request time-out', () => {
  afterEach(() => vi.useRealTimers());

  const hung = (_url: string, init: RequestInit) => new Promise<Response>((_resolve, reject) => {
    init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
  });

  it('a request the ERP never answers fails after the time-out with a pt-BR message', async () => {
    vi.useFakeTimers();
    const client = new CentralApiClient(BASE, device, { requestTimeoutMs: 5_000 });
    handler = hung;
    let failure: unknown;
    void client.companies().catch((error: unknown) => { failure = error; });
    await vi.advanceTimersByTimeAsync(4_999);
    expect(failure).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(failure).toBeInstanceOf(CentralApiTimeoutError);
    expect((failure as Error).message)
      .toBe(`A API central em ${BASE} não respondeu em 5 s: verifique a rede e tente novamente.`);
  });

  it('an answer cut off while its body is read fails in pt-BR, not with the engine\'s text', async () => {
    const client = new CentralApiClient(BASE, device);
    handler = () => ({ status: 200, text: () => Promise.reject(new TypeError('network error')) }) as unknown as Response;
    await expect(client.companies()).rejects.toThrow(
      `Não foi possível conectar à API central em ${BASE}: verifique o endereço e a rede.`,
    );
  });

  it('the default is 30 s', () => {
    expect(new CentralApiClient(BASE, device).requestTimeoutMs).toBe(30_000);
  });
});

describe('endpoints', () => {
  const event = {
    createdAt: '2026-01-01T10:00:01Z', eventId: 'e1', aggregateId: 'sale-1', aggregateType: 'Sale',
    eventType: 'SALE_COMPLETED', payload: { total: 10 }, tenantId: 't', companyId: 'c', businessUnitId: 'bu',
    terminalId: 'term', userId: 'u', deviceId: 'd', sequence: 4, occurredAt: '2026-01-01T10:00:00Z',
    idempotencyKey: 'k1', attempts: 2, status: 'PENDING', lastError: null,
  };

  // [call, method, path, exact body text (undefined: none)]
  const rows: [string, (c: CentralApiClient) => Promise<unknown>, string, string, string | undefined][] = [
    ['companies', (c) => c.companies(), 'GET', '/companies', undefined],
    ['businessUnits', (c) => c.businessUnits(), 'GET', '/business-units', undefined],
    ['authorizeDeviceReset', (c) => c.authorizeDeviceReset({ reason: 'troca', deadLetter: 0, failed: 1, pending: 2, previousTerminalId: 'T1' }),
      'POST', '/terminals/device-reset',
      `{"deviceId":"${device.deviceId}","previousTerminalId":"T1","pending":2,"failed":1,"deadLetter":0,"reason":"troca"}`],
    ['syncBootstrap', (c) => c.syncBootstrap('T1'), 'GET', '/sync/bootstrap/T1', undefined],
    ['syncEvents', (c) => c.syncEvents([event]), 'POST', '/sync/events',
      '{"events":[{"eventId":"e1","aggregateId":"sale-1","aggregateType":"Sale","eventType":"SALE_COMPLETED",' +
      '"payload":{"total":10},"tenantId":"t","companyId":"c","businessUnitId":"bu","terminalId":"term","userId":"u",' +
      '"deviceId":"d","sequence":4,"occurredAt":"2026-01-01T10:00:00Z","createdAt":"2026-01-01T10:00:01Z","idempotencyKey":"k1"}]}'],
    ['authorizeSyncReprocess', (c) => c.authorizeSyncReprocess('e1'), 'POST', '/sync/events/e1/reprocess', '{}'],
    ['posContext', (c) => c.posContext('T1'), 'GET', '/pos/context/T1', undefined],
    ['currentCash', (c) => c.currentCash('T1'), 'GET', '/pos/cash-sessions/current/T1', undefined],
    ['cashHistory', (c) => c.cashHistory('bu1'), 'GET', '/pos/cash-sessions?businessUnitId=bu1', undefined],
    ['openCash', (c) => c.openCash({ idempotencyKey: 'k', openingAmount: 100.5, warehouseId: 'w', terminalId: 'T1' }),
      'POST', '/pos/cash-sessions/open', '{"terminalId":"T1","warehouseId":"w","openingAmount":100.5,"idempotencyKey":"k"}'],
    ['cashMovement without reason', (c) => c.cashMovement('cs1', 'withdrawal', { idempotencyKey: 'k', amount: 20 }),
      'POST', '/pos/cash-sessions/cs1/withdrawal', '{"amount":20,"idempotencyKey":"k"}'],
    ['cashMovement with reason', (c) => c.cashMovement('cs1', 'supply', { idempotencyKey: 'k', reason: 'troco', amount: 50 }),
      'POST', '/pos/cash-sessions/cs1/supply', '{"amount":50,"reason":"troco","idempotencyKey":"k"}'],
    ['closeCash', (c) => c.closeCash('cs1', { idempotencyKey: 'k', note: 'ok', countedAmount: 7 }),
      'POST', '/pos/cash-sessions/cs1/close', '{"countedAmount":7,"note":"ok","idempotencyKey":"k"}'],
    ['switchCashOperator', (c) => c.switchCashOperator('cs1', 'op2', 'turno'),
      'POST', '/pos/cash-sessions/cs1/switch-operator', '{"operatorId":"op2","reason":"turno"}'],
    ['searchPosProducts', (c) => c.searchPosProducts('café & leite/1', 'bu1'),
      'GET', '/pos/products/search?query=caf%C3%A9%20%26%20leite%2F1&businessUnitId=bu1', undefined],
    ['posCustomers default', (c) => c.posCustomers(), 'GET', '/pos/customers?query=', undefined],
    ['createPosCustomer', (c) => c.createPosCustomer({ name: 'Ana', personType: 'INDIVIDUAL', companyId: 'c1', phone: '11' }),
      'POST', '/pos/customers', '{"companyId":"c1","personType":"INDIVIDUAL","name":"Ana","phone":"11"}'],
    ['posSellers', (c) => c.posSellers('bu1'), 'GET', '/pos/sellers/bu1', undefined],
    ['createSale', (c) => c.createSale({ idempotencyKey: 'k', cashSessionId: 'cs', terminalId: 'T', id: 's1' }),
      'POST', '/pos/sales', '{"id":"s1","terminalId":"T","cashSessionId":"cs","idempotencyKey":"k"}'],
    ['sale', (c) => c.sale('s1'), 'GET', '/pos/sales/s1', undefined],
    ['sales without status', (c) => c.sales('bu1'), 'GET', '/pos/sales?businessUnitId=bu1', undefined],
    ['sales with status', (c) => c.sales('bu1', 'SUSPENDED'), 'GET', '/pos/sales?businessUnitId=bu1&status=SUSPENDED', undefined],
    ['addSaleItem', (c) => c.addSaleItem('s1', { quantity: 2, unitId: 'un', productId: 'p', manualUnitPrice: 3.5 }),
      'POST', '/pos/sales/s1/items', '{"productId":"p","unitId":"un","quantity":2,"manualUnitPrice":3.5}'],
    ['updateSaleItem', (c) => c.updateSaleItem('s1', 'i1', 3), 'PATCH', '/pos/sales/s1/items/i1', '{"quantity":3}'],
    ['removeSaleItem', (c) => c.removeSaleItem('s1', 'i1'), 'DELETE', '/pos/sales/s1/items/i1', undefined],
    ['identifySaleCustomer', (c) => c.identifySaleCustomer('s1', 'cu1'), 'PATCH', '/pos/sales/s1/customer', '{"customerId":"cu1"}'],
    ['identifySaleCustomer removal', (c) => c.identifySaleCustomer('s1'), 'PATCH', '/pos/sales/s1/customer', '{}'],
    ['identifySaleSellers', (c) => c.identifySaleSellers('s1', []), 'PUT', '/pos/sales/s1/sellers', '{"sellerIds":[]}'],
    ['applySaleDiscount', (c) => c.applySaleDiscount('s1', { reason: 'r', value: 5, type: 'PERCENT', authorizationId: 'a1' }),
      'POST', '/pos/sales/s1/discounts', '{"type":"PERCENT","value":5,"reason":"r","authorizationId":"a1"}'],
    ['authorizeSaleDiscount', (c) => c.authorizeSaleDiscount('s1', { reason: 'r', value: 5, pin: '1234' }),
      'POST', '/pos/sales/s1/discount-authorizations', '{"pin":"1234","value":5,"reason":"r"}'],
    ['suspendSale without reason', (c) => c.suspendSale('s1'), 'POST', '/pos/sales/s1/suspend', '{}'],
    ['suspendSale', (c) => c.suspendSale('s1', 'cliente volta'), 'POST', '/pos/sales/s1/suspend', '{"reason":"cliente volta"}'],
    ['recoverSale', (c) => c.recoverSale('s1'), 'POST', '/pos/sales/s1/recover', '{}'],
    ['markPreSale', (c) => c.markPreSale('s1'), 'POST', '/pos/sales/s1/pre-sale', '{}'],
    ['saleReceipt', (c) => c.saleReceipt('s1'), 'GET', '/pos/sales/s1/receipt', undefined],
    ['path values cannot change the route', (c) => c.sale('../auth/logout?x=1'), 'GET', '/pos/sales/..%2Fauth%2Flogout%3Fx%3D1', undefined],
  ];

  it.each(rows)('%s', async (_name, call, method, path, body) => {
    const client = new CentralApiClient(BASE, device);
    handler = () => json(200, { ok: true });
    await call(client);
    expect(calls).toHaveLength(1);
    expect(calls[0].init.method).toBe(method);
    expect(pathOf(calls[0])).toBe(path);
    expect(calls[0].init.body).toBe(body);
  });

  it('registerTerminal sends the device identity, the user agent and the version', async () => {
    const client = new CentralApiClient(BASE, device);
    await client.registerTerminal('T1', '0.1.23');
    expect(pathOf(calls[0])).toBe('/terminals/T1/register-device');
    expect(calls[0].init.body).toBe(JSON.stringify({
      deviceId: device.deviceId, installationId: device.installationId, deviceName: navigator.userAgent, appVersion: '0.1.23',
    }));
  });

  it('finalize, cancel and return send the caller\'s idempotency key, so a retry is the same request', async () => {
    const client = new CentralApiClient(BASE, device);
    const payment = { idempotencyKey: 'p1', amount: 10, method: 'CASH' };
    await client.finalizeSale('s1', [payment], false, 'fin-1');
    await client.finalizeSale('s1', [payment], false, 'fin-1');
    await client.cancelSale('s1', 'desistiu', 'can-1');
    await client.createSaleReturn('s1', { items: [], reason: 'r', refundMethod: 'CASH', type: 'RETURN' }, 'ret-1');
    expect(calls.map(bodyOf).map((body) => body.idempotencyKey)).toEqual(['fin-1', 'fin-1', 'can-1', 'ret-1']);
  });

  it('finalize, cancel and return draw a fresh idempotency key when the caller gives none', async () => {
    const client = new CentralApiClient(BASE, device);
    const payment = { idempotencyKey: 'p1', amount: 10, method: 'CASH', tenderedAmount: 20 };
    await client.finalizeSale('s1', [payment], true);
    await client.finalizeSale('s1', [payment]);
    await client.cancelSale('s1', 'desistiu');
    await client.cancelSale('s1', 'desistiu');
    await client.createSaleReturn('s1', {
      items: [{ quantity: 1, saleItemId: 'i1' }], reason: 'defeito', refundMethod: 'CASH', type: 'RETURN',
    });
    await client.createSaleReturn('s1', { items: [], reason: 'r', refundMethod: 'CASH', type: 'EXCHANGE', replacementSaleId: 's2' });

    const [f1, f2, c1, c2, r1, r2] = calls.map(bodyOf);
    for (const b of [f1, f2, c1, c2, r1, r2]) expect(b.idempotencyKey).toMatch(UUID);
    expect(f1.idempotencyKey).not.toBe(f2.idempotencyKey);
    expect(c1.idempotencyKey).not.toBe(c2.idempotencyKey);
    expect(r1.idempotencyKey).not.toBe(r2.idempotencyKey);

    expect(Object.keys(f1)).toEqual(['idempotencyKey', 'payments', 'issueFiscal']);
    expect(f1.payments).toEqual([{ method: 'CASH', amount: 10, tenderedAmount: 20, idempotencyKey: 'p1' }]);
    expect(Object.keys(f1.payments[0])).toEqual(['method', 'amount', 'tenderedAmount', 'idempotencyKey']);
    expect([f1.issueFiscal, f2.issueFiscal]).toEqual([true, false]);
    expect(Object.keys(c1)).toEqual(['reason', 'idempotencyKey']);
    expect(Object.keys(r1)).toEqual(['type', 'refundMethod', 'reason', 'items', 'idempotencyKey']);
    expect(Object.keys(r2)).toEqual(['type', 'refundMethod', 'replacementSaleId', 'reason', 'items', 'idempotencyKey']);
    expect(r1.items).toEqual([{ saleItemId: 'i1', quantity: 1 }]);
    expect(calls.map(pathOf)).toEqual([
      '/pos/sales/s1/finalize', '/pos/sales/s1/finalize', '/pos/sales/s1/cancel', '/pos/sales/s1/cancel',
      '/pos/sales/s1/returns', '/pos/sales/s1/returns',
    ]);
  });
});
