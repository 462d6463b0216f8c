// The terminal's one HTTP client of the central ERP: builds every request, keeps the access token in memory
// only, renews it through one shared refresh, and turns error replies into CentralApiError.
import {
  API_PATH_HINT,
  CentralApiError,
  CentralApiSessionEndedError,
  CentralApiTimeoutError,
  CentralApiUnreachableError,
  errorEnvelopeMessage,
} from './CentralApiError';
import type {
  AddSaleItemBody,
  ApplySaleDiscountBody,
  AuthorizeSaleDiscountBody,
  BusinessUnit,
  CashMovementBody,
  CashMovementKind,
  CloseCashBody,
  Company,
  CreatePosCustomerBody,
  CreateSaleBody,
  DeviceIdentity,
  DeviceResetDetails,
  FinalizePayment,
  JsonObject,
  LoginReply,
  OfflineSnapshot,
  OpenCashBody,
  ReceiptDocument,
  SaleReturnBody,
  SyncEventEnvelope,
  SyncEventsReply,
} from './types';

export interface ApiRequestInit {
  method?: string;
  /** Already JSON text. */
  body?: string;
  headers?: HeadersInit;
  cache?: RequestCache;
}

const HEALTH_TIMEOUT_MS = 3_000;
const DEVICE_NAME = 'TAVRIN PDV Desktop';
const CLIENT_TYPE = 'pdv-desktop';
const NO_REFRESH_PATHS = new Set(['/auth/login', '/auth/refresh', '/auth/logout']);

/** Copies the listed keys of a record in the listed order; absent (undefined) values are left out. */
function ordered<T extends object>(source: T, keys: readonly (keyof T)[]): JsonObject {
  const out: JsonObject = {};
  for (const key of keys) {
    const value = source[key];
    if (value !== undefined) out[key as string] = value;
  }
  return out;
}

/** Path segments and query values from records are encoded so that no value can change the request's route. */
const seg = (value: string | number): string => encodeURIComponent(String(value));

/** Time-out of every request but the health probe (which keeps its own 3 s). */
export const REQUEST_TIMEOUT_MS = 30_000;

const SYNC_EVENT_KEYS: readonly (keyof SyncEventEnvelope)[] = [
  'eventId', 'aggregateId', 'aggregateType', 'eventType', 'payload', 'tenantId', 'companyId',
  'businessUnitId', 'terminalId', 'userId', 'deviceId', 'sequence', 'occurredAt', 'createdAt', 'idempotencyKey',
];

export class CentralApiClient {
  private baseUrlValue: string;
  readonly device: DeviceIdentity;
  private accessToken: string | undefined;
  private refreshInFlight: Promise<LoginReply> | undefined;
  // Bumped by every logout: a renewal or a 401 that belongs to an earlier session is discarded.
  private sessionEpoch = 0;

  /** Every request but the health probe gives up after this long (a hung ERP behaves like an unreachable one). */
  readonly requestTimeoutMs: number;

  constructor(baseUrl: string, device: DeviceIdentity, options: { requestTimeoutMs?: number } = {}) {
    this.baseUrlValue = baseUrl;
    this.device = device;
    this.requestTimeoutMs = options.requestTimeoutMs ?? REQUEST_TIMEOUT_MS;
  }

  get baseUrl(): string {
    return this.baseUrlValue;
  }

  get authenticated(): boolean {
    return this.accessToken !== undefined;
  }

  /** Stores the address without one trailing "/" (only one is removed). */
  setBaseUrl(baseUrl: string): void {
    this.baseUrlValue = baseUrl.endsWith('/') ? baseUrl.slice(0, -1) : baseUrl;
  }

  async request<T = unknown>(path: string, init: ApiRequestInit = {}, allowRefresh = true): Promise<T> {
    const method = (init.method ?? 'GET').toUpperCase();
    const isGet = method === 'GET';
    const headers = new Headers(init.headers);
    headers.set('content-type', 'application/json');
    headers.set('x-device-id', this.device.deviceId);
    headers.set('x-device-name', DEVICE_NAME);
    headers.set('x-client-type', CLIENT_TYPE);
    if (isGet) headers.set('cache-control', 'no-cache');
    const sentToken = this.accessToken;
    const sentEpoch = this.sessionEpoch;
    if (sentToken !== undefined) headers.set('authorization', `Bearer ${sentToken}`);

    const url = this.baseUrlValue + path;
    const requestInit: RequestInit = {
      method: init.method ?? 'GET',
      headers,
      body: init.body,
      credentials: 'include',
    };
    if (isGet) requestInit.cache = 'no-store';
    else if (init.cache !== undefined) requestInit.cache = init.cache;

    const { response, text } = await this.exchange(url, path, requestInit, isGet);

    // A 401 renews the token once, unless the session it was sent in has ended (logout) or a renewal that
    // finished after it was sent already holds a newer token: then that token is tried without another renewal.
    if (response.status === 401 && allowRefresh && !NO_REFRESH_PATHS.has(path) && sentEpoch === this.sessionEpoch) {
      if (this.accessToken === undefined || this.accessToken === sentToken) await this.refresh();
      return this.request<T>(path, init, false);
    }

    const ok = response.status >= 200 && response.status < 300;
    let body: unknown = null;
    if (text !== '') {
      try {
        body = JSON.parse(text);
      } catch {
        if (ok) throw new Error('A API retornou uma resposta inválida');
        body = null;
      }
    }

    if (!ok) {
      // Only the token this request carried is dropped, never a newer one.
      if (response.status === 401 && sentEpoch === this.sessionEpoch && this.accessToken === sentToken) {
        this.accessToken = undefined;
      }
      throw new CentralApiError(errorEnvelopeMessage(body, response.status), response.status, path);
    }
    return body as T;
  }

  /**
   * One request and its whole answer within the time-out (the 304 cache buster included). A failure to reach
   * the server, an answer cut off mid-way or no answer in time becomes the operator's pt-BR message.
   */
  private async exchange(
    url: string,
    path: string,
    init: RequestInit,
    isGet: boolean,
  ): Promise<{ response: Response; text: string }> {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), this.requestTimeoutMs);
    const signal = controller.signal;
    try {
      let response = await fetch(url, { ...init, signal });
      if (isGet && response.status === 304) {
        const busted = `${url}${path.includes('?') ? '&' : '?'}_pdvRefresh=${Date.now()}`;
        response = await fetch(busted, { ...init, cache: 'reload', signal });
      }
      return { response, text: await response.text() };
    } catch (error) {
      if (signal.aborted) throw new CentralApiTimeoutError(this.baseUrlValue, Math.round(this.requestTimeoutMs / 1000));
      throw new CentralApiUnreachableError(this.baseUrlValue, error);
    } finally {
      clearTimeout(timer);
    }
  }

  private post<T = unknown>(path: string, body?: unknown): Promise<T> {
    return this.request<T>(path, { method: 'POST', body: body === undefined ? undefined : JSON.stringify(body) });
  }

  // 1
  async login(email: string, password: string): Promise<LoginReply> {
    const reply = await this.request<LoginReply>('/auth/login', {
      method: 'POST',
      body: JSON.stringify({ email, password }),
    }).catch((error: unknown) => {
      // A server that answers but has no login route is most often the ERP's address without its /api.
      if (error instanceof CentralApiError && error.status === 404 && error.message === 'Rota não encontrada') {
        throw new CentralApiError(`${error.message}. ${API_PATH_HINT}`, error.status, error.path);
      }
      throw error;
    });
    this.accessToken = reply.accessToken;
    return reply;
  }

  // 2 — single flight: every caller during one refresh shares its outcome. A renewal that finishes after a
  // logout is discarded: it fails with CentralApiSessionEndedError and leaves no token.
  refresh(): Promise<LoginReply> {
    if (this.refreshInFlight) return this.refreshInFlight;
    const epoch = this.sessionEpoch;
    const run = (async (): Promise<LoginReply> => {
      try {
        const reply = await this.request<LoginReply>('/auth/refresh', { method: 'POST', body: '{}' }, false);
        if (epoch !== this.sessionEpoch) throw new CentralApiSessionEndedError();
        this.accessToken = reply.accessToken;
        return reply;
      } catch (error) {
        if (epoch === this.sessionEpoch) this.accessToken = undefined;
        throw error;
      } finally {
        // After a logout the slot may already hold the next session's renewal: it is left alone.
        if (epoch === this.sessionEpoch) this.refreshInFlight = undefined;
      }
    })();
    this.refreshInFlight = run;
    return run;
  }

  // 3 — sent whether or not a token is held: the ERP session lives in the cookie, which outlives the token
  // (an offline start, a 401). The token, if any, goes along; the client ends its session at once, so a
  // renewal still in flight is discarded. A failure passes to the caller.
  async logout(): Promise<void> {
    const sent = this.request('/auth/logout', { method: 'POST' }, false);
    this.sessionEpoch += 1;
    this.accessToken = undefined;
    this.refreshInFlight = undefined;
    await sent;
  }

  // 4
  companies(): Promise<Company[]> {
    return this.request('/companies');
  }

  // 5
  businessUnits(): Promise<BusinessUnit[]> {
    return this.request('/business-units');
  }

  // 6
  async selectContext(companyId: string, businessUnitId: string): Promise<void> {
    await this.post('/context/select', { companyId, businessUnitId });
  }

  // 7
  async registerTerminal(terminalId: string, appVersion: string): Promise<void> {
    await this.post(`/terminals/${seg(terminalId)}/register-device`, {
      deviceId: this.device.deviceId,
      installationId: this.device.installationId,
      deviceName: typeof navigator !== 'undefined' ? navigator.userAgent : '',
      appVersion,
    });
  }

  // 8
  async authorizeDeviceReset(details: DeviceResetDetails): Promise<void> {
    await this.post('/terminals/device-reset', {
      deviceId: this.device.deviceId,
      ...ordered(details, ['previousTerminalId', 'pending', 'failed', 'deadLetter', 'reason']),
    });
  }

  // 9
  syncBootstrap(terminalId: string): Promise<OfflineSnapshot> {
    return this.request(`/sync/bootstrap/${seg(terminalId)}`);
  }

  // 10
  syncEvents(events: readonly SyncEventEnvelope[]): Promise<SyncEventsReply> {
    return this.post('/sync/events', { events: events.map((event) => ordered(event, SYNC_EVENT_KEYS)) });
  }

  // 11
  async authorizeSyncReprocess(eventId: string): Promise<void> {
    await this.request(`/sync/events/${seg(eventId)}/reprocess`, { method: 'POST', body: '{}' });
  }

  // 12 — bare probe, no headers, aborted after 3 s; never fails.
  async health(): Promise<boolean> {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), HEALTH_TIMEOUT_MS);
    try {
      const response = await fetch(`${this.baseUrlValue}/health`, { signal: controller.signal });
      return response.status >= 200 && response.status < 300;
    } catch {
      return false;
    } finally {
      clearTimeout(timer);
    }
  }

  // 13
  posContext(terminalId: string): Promise<JsonObject> {
    return this.request(`/pos/context/${seg(terminalId)}`);
  }

  // 14
  currentCash(terminalId: string): Promise<JsonObject | null> {
    return this.request(`/pos/cash-sessions/current/${seg(terminalId)}`);
  }

  // 15
  cashHistory(businessUnitId: string): Promise<JsonObject[]> {
    return this.request(`/pos/cash-sessions?businessUnitId=${seg(businessUnitId)}`);
  }

  // 16
  openCash(body: OpenCashBody): Promise<JsonObject> {
    return this.post('/pos/cash-sessions/open',
      ordered(body, ['terminalId', 'warehouseId', 'openingAmount', 'idempotencyKey']));
  }

  // 17
  async cashMovement(cashSessionId: string, kind: CashMovementKind, body: CashMovementBody): Promise<void> {
    await this.post(`/pos/cash-sessions/${seg(cashSessionId)}/${seg(kind)}`,
      ordered(body, ['amount', 'reason', 'idempotencyKey']));
  }

  // 18
  closeCash(cashSessionId: string, body: CloseCashBody): Promise<JsonObject> {
    return this.post(`/pos/cash-sessions/${seg(cashSessionId)}/close`,
      ordered(body, ['countedAmount', 'note', 'idempotencyKey']));
  }

  // 19
  async switchCashOperator(cashSessionId: string, operatorId: string, reason: string): Promise<void> {
    await this.post(`/pos/cash-sessions/${seg(cashSessionId)}/switch-operator`, { operatorId, reason });
  }

  // 20
  searchPosProducts(query: string, businessUnitId: string): Promise<JsonObject[]> {
    return this.request(`/pos/products/search?query=${seg(query)}&businessUnitId=${seg(businessUnitId)}`);
  }

  // 21
  posCustomers(query = ''): Promise<JsonObject[]> {
    return this.request(`/pos/customers?query=${seg(query)}`);
  }

  // 22
  createPosCustomer(body: CreatePosCustomerBody): Promise<JsonObject> {
    return this.post('/pos/customers', ordered(body,
      ['companyId', 'personType', 'name', 'document', 'legalName', 'tradeName', 'email', 'phone']));
  }

  // 23
  posSellers(businessUnitId: string): Promise<JsonObject[]> {
    return this.request(`/pos/sellers/${seg(businessUnitId)}`);
  }

  // 24
  createSale(body: CreateSaleBody): Promise<JsonObject> {
    return this.post('/pos/sales',
      ordered(body, ['id', 'terminalId', 'cashSessionId', 'salesChannelId', 'idempotencyKey']));
  }

  // 25
  sale(saleId: string): Promise<JsonObject> {
    return this.request(`/pos/sales/${seg(saleId)}`);
  }

  // 26
  sales(businessUnitId: string, status?: string): Promise<JsonObject[]> {
    const statusQuery = status ? `&status=${seg(status)}` : '';
    return this.request(`/pos/sales?businessUnitId=${seg(businessUnitId)}${statusQuery}`);
  }

  // 27
  addSaleItem(saleId: string, body: AddSaleItemBody): Promise<JsonObject> {
    return this.post(`/pos/sales/${seg(saleId)}/items`,
      ordered(body, ['productId', 'variantId', 'unitId', 'quantity', 'manualUnitPrice']));
  }

  // 28
  updateSaleItem(saleId: string, itemId: string, quantity: number): Promise<JsonObject> {
    return this.request(`/pos/sales/${seg(saleId)}/items/${seg(itemId)}`,
      { method: 'PATCH', body: JSON.stringify({ quantity }) });
  }

  // 29
  removeSaleItem(saleId: string, itemId: string): Promise<JsonObject> {
    return this.request(`/pos/sales/${seg(saleId)}/items/${seg(itemId)}`, { method: 'DELETE' });
  }

  // 30 — an absent customer id removes the customer.
  identifySaleCustomer(saleId: string, customerId?: string): Promise<JsonObject> {
    return this.request(`/pos/sales/${seg(saleId)}/customer`,
      { method: 'PATCH', body: JSON.stringify({ customerId }) });
  }

  // 31 — an empty list removes the sellers.
  identifySaleSellers(saleId: string, sellerIds: string[]): Promise<JsonObject> {
    return this.request(`/pos/sales/${seg(saleId)}/sellers`,
      { method: 'PUT', body: JSON.stringify({ sellerIds }) });
  }

  // 32
  applySaleDiscount(saleId: string, body: ApplySaleDiscountBody): Promise<JsonObject> {
    return this.post(`/pos/sales/${seg(saleId)}/discounts`,
      ordered(body, ['type', 'value', 'reason', 'authorizationId']));
  }

  // 33
  authorizeSaleDiscount(saleId: string, body: AuthorizeSaleDiscountBody): Promise<{ id: string } & JsonObject> {
    return this.post(`/pos/sales/${seg(saleId)}/discount-authorizations`, ordered(body, ['pin', 'value', 'reason']));
  }

  // 34
  async suspendSale(saleId: string, reason?: string): Promise<void> {
    await this.post(`/pos/sales/${seg(saleId)}/suspend`, { reason });
  }

  // 35
  recoverSale(saleId: string): Promise<JsonObject> {
    return this.request(`/pos/sales/${seg(saleId)}/recover`, { method: 'POST', body: '{}' });
  }

  // 36
  markPreSale(saleId: string): Promise<JsonObject> {
    return this.request(`/pos/sales/${seg(saleId)}/pre-sale`, { method: 'POST', body: '{}' });
  }

  // Money operations (37–39) take the caller's idempotency key: the caller keeps one key per operation for as
  // long as the operator is on it, so a retry after a lost answer is the same request to the ERP. Without one,
  // a fresh key is drawn.

  // 37
  finalizeSale(
    saleId: string,
    payments: readonly FinalizePayment[],
    issueFiscal = false,
    idempotencyKey: string = crypto.randomUUID(),
  ): Promise<JsonObject> {
    return this.post(`/pos/sales/${seg(saleId)}/finalize`, {
      idempotencyKey,
      payments: payments.map((payment) =>
        ordered(payment, ['method', 'amount', 'tenderedAmount', 'reference', 'metadata', 'idempotencyKey'])),
      issueFiscal,
    });
  }

  // 38
  cancelSale(saleId: string, reason: string, idempotencyKey: string = crypto.randomUUID()): Promise<JsonObject> {
    return this.post(`/pos/sales/${seg(saleId)}/cancel`, { reason, idempotencyKey });
  }

  // 39
  async createSaleReturn(saleId: string, body: SaleReturnBody, idempotencyKey: string = crypto.randomUUID()): Promise<void> {
    await this.post(`/pos/sales/${seg(saleId)}/returns`, {
      ...ordered(body, ['type', 'refundMethod', 'replacementSaleId', 'reason']),
      items: body.items.map((item) => ordered(item, ['saleItemId', 'quantity'])),
      idempotencyKey,
    });
  }

  // 40
  saleReceipt(saleId: string): Promise<ReceiptDocument> {
    return this.request(`/pos/sales/${seg(saleId)}/receipt`);
  }
}
