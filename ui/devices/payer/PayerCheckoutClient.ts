// The TEF member for the Payer checkout: a program on this computer that drives the pinpad and answers its
// result query for the most recent order only. So an order is sent only right after its attempt was claimed
// in the local ledger, never while another attempt is unsettled, and an answer is accepted only when it
// proves, field by field, the very order that was sent. The truth about an order lives in the ledger; this
// client keeps nothing but its construction values.
//
// One attempt (the ledger performs the transitions; this client asks for them):
//
//   | From      | Step of this client                                   | To                  |
//   |-----------|-------------------------------------------------------|---------------------|
//   | (none)    | authorize: claim, then the order is sent              | PENDING             |
//   | PENDING   | acceptResponse: an approval that proves the order     | APPROVED            |
//   | PENDING   | acceptResponse: REJECTED / ABORTED for the order      | REJECTED / ABORTED  |
//   | APPROVED  | completeSale, once the sale is recorded               | COMPLETED           |
//
// A charge interrupted anywhere is resumed by `authorize` with the same row (it sends nothing again) or
// settled by `reconcilePending`. An attempt can also stay unsettled for good (see unsettled-attempts.md):
// `inspectPending` and `health` then say that it needs a supervisor, and why.
import { localTefRequest, payerClaim, payerComplete, payerFinish, payerUnsettled, PAYER_NEEDS_NATIVE_MESSAGE } from '../../bridge/commands';
import { isNativeHost } from '../../bridge/native';
import type { PayerAttempt, PayerAuthorization } from '../../bridge/types';
import { checkTefEndpoint } from '../tef/checkTefEndpoint';
import type { DeviceHealth, TefAuthorization, TefRequest, TefTerminal } from '../types';

export { PAYER_NEEDS_NATIVE_MESSAGE };

export const PAYER_DEFAULT_ENDPOINT = 'http://127.0.0.1:6060';
export const PAYER_DEFAULT_SECONDS = 180;
/** Every call to the checkout is limited to this. */
export const PAYER_CALL_SECONDS = 5;
export const PAYER_POLL_MS = 500;
export const PAYER_NAME = 'Checkout Payer';
export const PAYER_DOCUMENT_PREFIX = 'TAVRIN-';

export const PAYER_BUSY = 'Já existe uma consulta Payer em andamento. Aguarde.';
export const PAYER_CHECK_SALE = 'Confira a venda e o valor do pagamento Payer.';
export const PAYER_LOGIN = 'Abra o Checkout Payer e faça login.';
export const PAYER_ALREADY_PROCESSING = 'O Checkout Payer já está processando uma ordem. Conclua-a antes desta venda.';
export const PAYER_ATTEMPT_USED = 'Esta tentativa já foi utilizada. Reabra o pagamento para consultar ou iniciar uma nova tentativa.';
export const PAYER_REJECTED = 'Pagamento recusado pela Payer. Feche e reabra o pagamento para tentar novamente.';
export const PAYER_ABORTED = 'Pagamento interrompido na Payer. Feche e reabra o pagamento para tentar novamente.';
export const PAYER_NOT_CONFIRMED = 'Resultado Payer ainda não confirmado. Não cobre novamente. '
  + 'Clique em Consultar pagamento Payer para verificar a mesma ordem sem reenviar.';
export const PAYER_NOT_PROVEN = 'A resposta da Payer não comprova este pagamento real. Não cobre novamente; confira a ordem no Checkout.';
export const PAYER_OTHER_ORIGIN = 'Consulte a pendência no terminal e na configuração Payer de origem.';
export const PAYER_NO_REVERSALS = 'Estorne pelo Checkout Payer e concilie a venda no TAVRIN. O PDV não envia estornos automáticos.';
export const PAYER_UNEXPECTED_ANSWER = 'A Payer respondeu em formato inesperado.';
export const PAYER_HEALTH_FAILED = 'Não foi possível consultar a Payer.';
export const PAYER_HEALTH_READY = 'API local respondeu. Confirme o login e a ativação Cielo no Checkout. '
  + 'Este diagnóstico não cobra nem valida o pinpad.';

export const payerOtherSaleMessage = (saleId: string) =>
  `Existe pagamento Payer da venda ${saleId}. Retome essa venda antes de iniciar outro.`;

export const payerPendingHealthMessage = (attempt: PayerAttempt) =>
  `Pagamento ${attempt.status === 'APPROVED' ? 'aprovado, ainda não vinculado' : 'sem resultado confirmado'} `
  + `da venda ${attempt.saleId}. Retome essa venda; não cobre novamente.`;

/**
 * Why a pending attempt can no longer be settled by the terminal: the checkout answers for another order (or
 * for none), so the result of this one can never be read again. Only a supervisor can settle it.
 */
export const payerOrderNotHeldMessage = (attempt: PayerAttempt) =>
  `A tentativa Payer da venda ${attempt.saleId} precisa de supervisão: o Checkout não guarda mais a ordem `
  + `${PAYER_DOCUMENT_PREFIX}${attempt.id} (a última ordem dele é outra, ou esta nunca chegou a ele), então o PDV não `
  + 'consegue ler o resultado e não libera a tentativa sozinho. Novas cobranças Payer ficam bloqueadas; não cobre '
  + 'novamente. O supervisor confere a ordem no Checkout Payer e concilia a tentativa.';

/** The error for a non-2xx answer of the checkout. */
export class PayerHttpError extends Error {
  readonly status: number;
  readonly path: string;
  /** The checkout's way of saying it has never had an order: 400 on the result query with both keys null. */
  readonly noPreviousOrder: boolean;

  constructor(status: number, path: string, body: string) {
    super(`Payer indisponível (HTTP ${status}). Verifique o Checkout no Windows.`);
    this.name = 'PayerHttpError';
    this.status = status;
    this.path = path;
    this.noPreviousOrder = path === '/Client/response' && status === 400 && isNullPair(body);
  }
}

function isNullPair(body: string): boolean {
  let data: unknown;
  try {
    data = JSON.parse(body);
  } catch {
    return false;
  }
  if (!isObject(data)) return false;
  const keys = Object.keys(data);
  return keys.length === 2 && keys.includes('request') && keys.includes('statusTransaction')
    && data.request === null && data.statusTransaction === null;
}

// ---- helpers -----------------------------------------------------------------------------------------------

type JsonRecord = Record<string, unknown>;

function isObject(value: unknown): value is JsonRecord {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** The value itself when it is a JSON object, else an empty object. */
export function objectForm(value: unknown): JsonRecord {
  return isObject(value) ? value : {};
}

/** The trimmed text of a non-blank text, else nothing. */
export function textForm(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined;
}

/** The number times 100 rounded; NaN (equal to nothing) for anything that is not a finite number. */
export function centsOf(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.round(value * 100) : NaN;
}

const documentNumber = (attempt: Pick<PayerAttempt, 'id'>) => `${PAYER_DOCUMENT_PREFIX}${attempt.id}`;

/** The attempt with the keys in the ledger's order. */
function attemptRecord(
  base: Omit<PayerAttempt, 'status' | 'authorization'>,
  status: PayerAttempt['status'],
  authorization?: PayerAuthorization | null,
): PayerAttempt {
  const record: PayerAttempt = {
    id: base.id,
    saleId: base.saleId,
    scope: base.scope,
    endpoint: base.endpoint,
    amount: base.amount,
    paymentType: base.paymentType,
    status,
  };
  if (authorization) record.authorization = authorization;
  return record;
}

/** Same order: every identifying field of the ledger. */
function sameOrder(a: PayerAttempt, b: PayerAttempt): boolean {
  return a.id === b.id && a.saleId === b.saleId && a.scope === b.scope && a.endpoint === b.endpoint
    && a.amount === b.amount && a.paymentType === b.paymentType;
}

/** Whether a result object reports this attempt's order (its echo names the document, command and value). */
export function resultConcerns(attempt: PayerAttempt, result: unknown): boolean {
  const request = objectForm(objectForm(result).request);
  return request.documentNumber === documentNumber(attempt) && request.command === 'PAYMENT'
    && centsOf(request.value) === centsOf(attempt.amount);
}

function toTefAuthorization(authorization: PayerAuthorization): TefAuthorization {
  const out: TefAuthorization = {
    transactionId: authorization.transactionId,
    authorizationCode: authorization.authorizationCode,
  };
  if (authorization.acquirerDocument) out.acquirerDocument = authorization.acquirerDocument;
  if (authorization.cardBrand) out.cardBrand = authorization.cardBrand;
  return out;
}

// ---- ports -------------------------------------------------------------------------------------------------

/** What the client reaches the outside through; replaceable at construction (another clock and wait …). */
export interface PayerPorts {
  /** One call to the checkout; answers the parsed body (null when empty). */
  request(endpoint: string, path: string, body?: object): Promise<unknown>;
  unsettled(): Promise<PayerAttempt | null>;
  claim(attempt: PayerAttempt): Promise<boolean>;
  finish(attempt: PayerAttempt): Promise<void>;
  complete(saleId: string, scope: string): Promise<void>;
  /** Milliseconds. */
  now(): number;
  /** Completes after the polling interval. */
  wait(): Promise<void>;
}

/** The checkout's answer for a path: a non-2xx status fails, an empty body is null, else the parsed JSON. */
export function readPayerAnswer(path: string, answer: { status: number; body: string }): unknown {
  if (!(answer.status >= 200 && answer.status <= 299)) throw new PayerHttpError(answer.status, path, answer.body);
  const text = typeof answer.body === 'string' ? answer.body : '';
  if (text.trim() === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    throw new Error(PAYER_UNEXPECTED_ANSWER);
  }
}

function requireHost(): void {
  if (!isNativeHost()) throw new Error(PAYER_NEEDS_NATIVE_MESSAGE);
}

/** The host's relay and ledger; outside the host every port that must reach it refuses. */
export const hostPayerPorts: PayerPorts = {
  async request(endpoint, path, body) {
    requireHost();
    const answer = await localTefRequest({
      endpoint,
      path,
      method: body === undefined ? 'GET' : 'POST',
      token: null,
      payloadJson: body === undefined ? null : JSON.stringify(body),
      timeoutSeconds: PAYER_CALL_SECONDS,
    });
    return readPayerAnswer(path, answer);
  },
  async unsettled() {
    requireHost();
    return payerUnsettled();
  },
  async claim(attempt) {
    requireHost();
    return payerClaim(attempt);
  },
  finish: (attempt) => payerFinish(attempt),
  complete: (saleId, scope) => payerComplete(saleId, scope),
  now: () => Date.now(),
  wait: () => new Promise((done) => setTimeout(done, PAYER_POLL_MS)),
};

/** The pending attempt for callers without a Payer client: none outside the host, else the ledger's. */
export async function readUnsettledPayerAttempt(): Promise<PayerAttempt | null> {
  if (!isNativeHost()) return null;
  return payerUnsettled();
}

// ---- the client ---------------------------------------------------------------------------------------------

/** True while a charge or a result query of any Payer client of this page is under way. */
let payerBusy = false;

export function isPayerBusy(): boolean {
  return payerBusy;
}

async function exclusively<T>(work: () => Promise<T>): Promise<T> {
  if (payerBusy) throw new Error(PAYER_BUSY);
  payerBusy = true;
  try {
    return await work();
  } finally {
    payerBusy = false;
  }
}

export interface PayerSettings {
  /** The default address when empty. */
  endpoint?: string | null;
  /** Company, business unit and terminal joined with ":" (see `payerScope`). */
  scope?: string | null;
  /** 180 when absent or 0. */
  timeoutSeconds?: number | null;
}

/** The terminal's Payer scope; empty until the terminal is bound to a company, unit and terminal. */
export function payerScope(configuration: {
  companyId?: string | null;
  businessUnitId?: string | null;
  terminalId?: string | null;
}): string {
  const parts = [configuration.companyId, configuration.businessUnitId, configuration.terminalId];
  return parts.every((part) => typeof part === 'string' && part !== '') ? parts.join(':') : '';
}

/** A pending attempt as the checkout knows it now, and the reason it needs a supervisor (or null). */
export interface PayerInspection {
  attempt: PayerAttempt | null;
  supervision: string | null;
}

export class PayerCheckoutClient implements TefTerminal {
  readonly endpoint: string;
  readonly scope: string;
  readonly timeoutSeconds: number;
  private readonly ports: PayerPorts;

  constructor(settings: PayerSettings = {}, ports: Partial<PayerPorts> = {}) {
    this.endpoint = settings.endpoint && settings.endpoint.trim() !== '' ? settings.endpoint : PAYER_DEFAULT_ENDPOINT;
    this.scope = settings.scope ?? '';
    const seconds = settings.timeoutSeconds;
    this.timeoutSeconds = typeof seconds === 'number' && Number.isFinite(seconds) && seconds !== 0 ? seconds : PAYER_DEFAULT_SECONDS;
    this.ports = { ...hostPayerPorts, ...ports };
  }

  unsettled(): Promise<PayerAttempt | null> {
    return this.ports.unsettled();
  }

  completeSale(saleId: string): Promise<void> {
    return this.ports.complete(saleId, this.scope);
  }

  /** The terminal never sends reversals. */
  async cancel(_transactionId: string): Promise<void> {
    throw new Error(PAYER_NO_REVERSALS);
  }

  async disconnect(): Promise<void> {}

  /**
   * The attempt updated by a result object, or null when the result does not concern it (another order, or
   * still pending). A final answer is recorded in the ledger first; an approval that does not prove this real
   * payment fails and leaves the attempt pending.
   */
  async acceptResponse(attempt: PayerAttempt, result: unknown): Promise<PayerAttempt | null> {
    if (!resultConcerns(attempt, result)) return null;
    const r = objectForm(result);
    const status = r.statusTransaction;
    if (status === 'REJECTED' || status === 'ABORTED') {
      const finished = attemptRecord(attempt, status);
      await this.ports.finish(finished);
      return finished;
    }
    if (status !== 'APPROVED') return null;
    const transactionId = textForm(r.idPayer);
    const authorizationCode = textForm(r.authorizerId);
    const proven = transactionId !== undefined && authorizationCode !== undefined
      && r.operationType === 'PAYMENT'
      && centsOf(r.value) === centsOf(attempt.amount)
      && r.paymentMethod === 'CARD'
      && r.paymentType === attempt.paymentType
      && r.paymentProvider !== 'SIMULATOR';
    if (!proven) throw new Error(PAYER_NOT_PROVEN);
    const approved = attemptRecord(attempt, 'APPROVED', {
      transactionId,
      authorizationCode,
      acquirerDocument: textForm(r.acquirerCNPJ) ?? null,
      cardBrand: textForm(r.flag) ?? null,
    });
    await this.ports.finish(approved);
    return approved;
  }

  /**
   * Charges a card, or resumes the attempt of the same row: an order is sent only for a new attempt and only
   * after it was claimed; a resumed attempt is only polled again, an approved one answered at once.
   */
  async authorize(request: TefRequest): Promise<TefAuthorization> {
    if (payerBusy) throw new Error(PAYER_BUSY);
    const amount = request.amount;
    if (!request.saleId || !this.scope || !request.idempotencyKey || typeof amount !== 'number'
      || !Number.isFinite(amount) || amount <= 0 || Math.abs(amount * 100 - Math.round(amount * 100)) > 0.00001) {
      throw new Error(PAYER_CHECK_SALE);
    }
    return exclusively(async () => {
      const attempt = attemptRecord({
        id: request.idempotencyKey,
        saleId: request.saleId,
        scope: this.scope,
        endpoint: checkTefEndpoint(this.endpoint),
        amount,
        paymentType: request.cardType || 'DEBIT',
      }, 'PENDING');

      const unsettled = await this.ports.unsettled();
      if (unsettled && !sameOrder(unsettled, attempt)) throw new Error(payerOtherSaleMessage(unsettled.saleId));
      if (unsettled?.status === 'APPROVED' && unsettled.authorization) return toTefAuthorization(unsettled.authorization);
      if (!unsettled) await this.sendNewOrder(attempt);
      return this.pollResult(attempt);
    });
  }

  /** Login, no order in progress, the claim, then the order (whose own failure is left to the result query). */
  private async sendNewOrder(attempt: PayerAttempt): Promise<void> {
    const { endpoint } = attempt;
    if ((await this.ports.request(endpoint, '/Client/login')) === false) throw new Error(PAYER_LOGIN);
    let last: unknown = null;
    try {
      last = await this.ports.request(endpoint, '/Client/response');
    } catch (error) {
      if (!(error instanceof PayerHttpError && error.noPreviousOrder)) throw error;
    }
    if (objectForm(last).statusTransaction === 'PENDING') throw new Error(PAYER_ALREADY_PROCESSING);
    if (!(await this.ports.claim(attempt))) throw new Error(PAYER_ATTEMPT_USED);
    try {
      await this.ports.request(endpoint, '/Client/request', {
        command: 'PAYMENT',
        value: attempt.amount,
        paymentMethod: 'CARD',
        paymentType: attempt.paymentType,
        paymentMethodSubType: 'FULL_PAYMENT',
        documentNumber: documentNumber(attempt),
      });
    } catch {
      // The order may have reached the checkout even when its answer was lost: the result query decides.
    }
  }

  private async pollResult(attempt: PayerAttempt): Promise<TefAuthorization> {
    const seconds = Math.min(PAYER_DEFAULT_SECONDS, Math.max(5, this.timeoutSeconds));
    const deadline = this.ports.now() + seconds * 1000;
    while (this.ports.now() < deadline) {
      await this.ports.wait();
      let result: unknown;
      try {
        result = await this.ports.request(attempt.endpoint, '/Client/response');
      } catch {
        continue;
      }
      const updated = await this.acceptResponse(attempt, objectForm(result));
      if (!updated) continue;
      if (updated.status === 'REJECTED') throw new Error(PAYER_REJECTED);
      if (updated.status === 'ABORTED') throw new Error(PAYER_ABORTED);
      return toTefAuthorization(updated.authorization as PayerAuthorization);
    }
    throw new Error(PAYER_NOT_CONFIRMED);
  }

  /** The operator's query of the pending attempt's result: the attempt as now known, or null. */
  async reconcilePending(): Promise<PayerAttempt | null> {
    return (await this.inspect(false)).attempt;
  }

  /**
   * `reconcilePending`, and also whether the attempt can still be settled by the terminal: a pending attempt
   * whose order the checkout no longer holds (it answers for another order, or for none) never will be.
   */
  inspectPending(): Promise<PayerInspection> {
    return this.inspect(true);
  }

  private inspect(tellSupervision: boolean): Promise<PayerInspection> {
    return exclusively(async () => {
      const unsettled = await this.ports.unsettled();
      if (!unsettled) return { attempt: null, supervision: null };
      if (unsettled.scope !== this.scope || unsettled.endpoint !== checkTefEndpoint(this.endpoint)) {
        throw new Error(PAYER_OTHER_ORIGIN);
      }
      if (unsettled.status === 'APPROVED') return { attempt: unsettled, supervision: null };
      let result: unknown;
      try {
        result = await this.ports.request(unsettled.endpoint, '/Client/response');
      } catch (error) {
        if (tellSupervision && error instanceof PayerHttpError && error.noPreviousOrder) {
          return { attempt: unsettled, supervision: payerOrderNotHeldMessage(unsettled) };
        }
        throw error;
      }
      const updated = await this.acceptResponse(unsettled, objectForm(result));
      if (updated) return { attempt: updated, supervision: null };
      const held = resultConcerns(unsettled, result);
      return { attempt: unsettled, supervision: tellSupervision && !held ? payerOrderNotHeldMessage(unsettled) : null };
    });
  }

  /** Never rejects: every failure becomes a report. */
  async health(): Promise<DeviceHealth> {
    const report = (status: DeviceHealth['status'], message: string): DeviceHealth => ({ kind: 'TEF', name: PAYER_NAME, status, message });
    try {
      const endpoint = checkTefEndpoint(this.endpoint);
      if ((await this.ports.request(endpoint, '/Client/login')) === false) throw new Error(PAYER_LOGIN);
      const unsettled = await this.ports.unsettled();
      if (!unsettled) return report('READY', PAYER_HEALTH_READY);
      return report('ERROR', (await this.supervisionOf(unsettled)) ?? payerPendingHealthMessage(unsettled));
    } catch (failure) {
      return report('DISCONNECTED', failure instanceof Error ? failure.message : PAYER_HEALTH_FAILED);
    }
  }

  /**
   * For the health report: whether a pending attempt's order is gone from the checkout. Not asked while a
   * charge of this page runs (its order may not have been sent yet) nor for another origin's attempt; a
   * failed query says nothing.
   */
  private async supervisionOf(attempt: PayerAttempt): Promise<string | null> {
    if (payerBusy || attempt.status !== 'PENDING' || attempt.scope !== this.scope) return null;
    try {
      if (attempt.endpoint !== checkTefEndpoint(this.endpoint)) return null;
      const result = await this.ports.request(attempt.endpoint, '/Client/response');
      return resultConcerns(attempt, result) ? null : payerOrderNotHeldMessage(attempt);
    } catch (error) {
      return error instanceof PayerHttpError && error.noPreviousOrder ? payerOrderNotHeldMessage(attempt) : null;
    }
  }
}

/** The Payer operations the workspace uses, when the TEF member is a Payer client. */
export function payerClientOf(tef: TefTerminal): PayerCheckoutClient | null {
  return tef instanceof PayerCheckoutClient ? tef : null;
}

/** The pending attempt as the workspace reads it: through the Payer client, else the ledger directly. */
export function readPendingPayerAttempt(tef: TefTerminal): Promise<PayerAttempt | null> {
  const client = payerClientOf(tef);
  return client ? client.unsettled() : readUnsettledPayerAttempt();
}
