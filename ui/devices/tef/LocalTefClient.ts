// The TEF member for a local integrator with a REST interface (health, authorise, cancel). Inside the native
// host every request goes through the host's relay; in a plain browser it goes straight to the integrator.
// No transaction state is kept and nothing is retried: the sale workspace keeps the authorisation.
import { localTefRequest } from '../../bridge/commands';
import { isNativeHost } from '../../bridge/native';
import type { LocalTefHttpResponse, LocalTefRequest } from '../../bridge/types';
import type { DeviceHealth, TefAuthorization, TefRequest, TefTerminal } from '../types';
import { checkTefEndpoint } from './checkTefEndpoint';

export const TEF_LOCAL_NAME = 'TEF local';
export const TEF_NO_ENDPOINT = 'TEF não configurado';
export const TEF_HEALTH_NO_ENDPOINT = 'Informe o endereço do integrador TEF.';
export const TEF_HEALTH_READY = 'O integrador respondeu ao diagnóstico. Nenhuma cobrança foi realizada.';
export const TEF_HEALTH_NO_ANSWER = 'O integrador TEF local não respondeu ao diagnóstico.';
export const TEF_TIMED_OUT = 'O integrador TEF demorou demais para responder.';
export const TEF_UNREACHABLE = 'Nenhum integrador TEF compatível respondeu nesse endereço. Confirme o fornecedor e a porta local.';
export const TEF_ANSWER_INCOMPLETE = 'Resposta do TEF sem transação ou código de autorização';
export const TEF_ANSWER_INVALID = 'O integrador TEF retornou uma resposta inválida';
/** A failure that carries no text of its own (the host rejected with an empty message). */
export const TEF_FAILED = 'Falha na comunicação com o integrador TEF local.';
export const TEF_CANCEL_NO_TRANSACTION = 'Informe a transação TEF a cancelar.';

/** Seconds allowed for the diagnosis; authorise and cancel use the configured time, never less than this. */
export const TEF_MIN_SECONDS = 3;
export const TEF_DEFAULT_SECONDS = 45;

/** The operator's message for a non-2xx status of the integrator. */
export function tefStatusMessage(status: number): string {
  if (status === 401 || status === 403) return `O integrador TEF respondeu, mas recusou a credencial (${status}).`;
  if (status === 404) return 'O serviço respondeu, mas não oferece a rota TEF solicitada pelo TAVRIN (404).';
  return `O integrador TEF respondeu com erro HTTP ${status}.`;
}

export interface LocalTefSettings {
  endpoint?: string | null;
  merchantId?: string | null;
  token?: string | null;
  /** 45 when absent, 0 or negative. */
  timeoutSeconds?: number | null;
}

/** What the client reaches the outside through; the defaults are the real bridge, fetch and timers. */
export interface LocalTefPorts {
  isNativeHost: () => boolean;
  relay: (request: LocalTefRequest) => Promise<LocalTefHttpResponse>;
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  setTimeout: (callback: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

const defaultPorts: LocalTefPorts = {
  isNativeHost,
  relay: localTefRequest,
  fetch: (url, init) => globalThis.fetch(url, init),
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>),
};

/** The longest integrator message shown as it came. */
const INTEGRATOR_MESSAGE_MAX = 300;

/**
 * The operator's message for a refused transaction: the integrator's own words when a decline (a 4xx other
 * than a refused credential or a missing route) carries a `message`, else the status's message. A server
 * error or a refused credential keeps its fixed message: the payment tells those apart by it (an unknown
 * outcome, a request that never reached the acquirer).
 */
export function tefRefusalMessage(answer: { status: number; body: string }): string {
  const { status } = answer;
  const ownWords = status >= 400 && status <= 499 && status !== 401 && status !== 403 && status !== 404;
  if (ownWords) {
    try {
      const parsed: unknown = JSON.parse(answer.body);
      const message = parsed && typeof parsed === 'object' ? (parsed as { message?: unknown }).message : undefined;
      if (typeof message === 'string' && message.trim() !== '') return message.trim().slice(0, INTEGRATOR_MESSAGE_MAX);
    } catch {
      // Not JSON: the status says it.
    }
  }
  return tefStatusMessage(status);
}

/** The text a failure carries: an Error's message or the host's plain message string. */
function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return typeof failure === 'string' ? failure : '';
}

function isSuccess(status: number): boolean {
  return status >= 200 && status <= 299;
}

function present(text: string | null | undefined): text is string {
  return typeof text === 'string' && text.trim() !== '';
}

export class LocalTefClient implements TefTerminal {
  readonly endpoint: string | null;
  readonly merchantId: string | null;
  readonly token: string | null;
  readonly timeoutSeconds: number;
  private readonly ports: LocalTefPorts;

  constructor(settings: LocalTefSettings, ports: Partial<LocalTefPorts> = {}) {
    this.endpoint = settings.endpoint ?? null;
    this.merchantId = present(settings.merchantId) ? settings.merchantId : null;
    this.token = present(settings.token) ? settings.token : null;
    // An emptied settings field arrives as 0: no time set means the default, never the diagnosis' 3 seconds.
    const seconds = settings.timeoutSeconds;
    this.timeoutSeconds = typeof seconds === 'number' && Number.isFinite(seconds) && seconds > 0 ? seconds : TEF_DEFAULT_SECONDS;
    this.ports = { ...defaultPorts, ...ports };
  }

  /** Never rejects: every failure becomes a report. */
  async health(): Promise<DeviceHealth> {
    const report = (status: DeviceHealth['status'], message: string): DeviceHealth => ({
      kind: 'TEF',
      name: TEF_LOCAL_NAME,
      status,
      message,
    });
    if (!this.endpoint) return report('NOT_CONFIGURED', TEF_HEALTH_NO_ENDPOINT);
    try {
      const answer = await this.send('/health', 'GET', undefined, TEF_MIN_SECONDS);
      return isSuccess(answer.status)
        ? report('READY', TEF_HEALTH_READY)
        : report('ERROR', tefStatusMessage(answer.status));
    } catch (failure) {
      return report('DISCONNECTED', failureText(failure) || TEF_HEALTH_NO_ANSWER);
    }
  }

  async authorize(request: TefRequest): Promise<TefAuthorization> {
    const body: Record<string, unknown> = { ...request };
    if (this.merchantId !== null) body.merchantId = this.merchantId;
    const answer = await this.sendOrFail('/transactions', 'POST', JSON.stringify(body), this.timeoutSeconds);
    if (!isSuccess(answer.status)) throw new Error(tefRefusalMessage(answer));
    return readAuthorization(answer.body);
  }

  async cancel(transactionId: string): Promise<void> {
    if (!transactionId) throw new Error(TEF_CANCEL_NO_TRANSACTION);
    const path = `/transactions/${encodeURIComponent(transactionId)}/cancel`;
    const answer = await this.sendOrFail(path, 'POST', '{}', this.timeoutSeconds);
    if (!isSuccess(answer.status)) throw new Error(tefRefusalMessage(answer));
  }

  async disconnect(): Promise<void> {}

  /** `send`, with every failure as an Error carrying the operator's message. */
  private async sendOrFail(path: string, method: string, body: string | undefined, seconds: number) {
    try {
      return await this.send(path, method, body, seconds);
    } catch (failure) {
      throw failure instanceof Error && failure.message ? failure : new Error(failureText(failure) || TEF_FAILED);
    }
  }

  /** One request to the integrator; any HTTP status is an answer, a transport failure a rejection. */
  private async send(path: string, method: string, body: string | undefined, seconds: number): Promise<LocalTefHttpResponse> {
    if (!this.endpoint) throw new Error(TEF_NO_ENDPOINT);
    const endpoint = checkTefEndpoint(this.endpoint);
    const timeoutSeconds = Math.max(TEF_MIN_SECONDS, seconds);
    if (this.ports.isNativeHost()) {
      const answer = await this.ports.relay({
        endpoint,
        path,
        method,
        ...(this.token !== null ? { token: this.token } : {}),
        ...(body !== undefined ? { payloadJson: body } : {}),
        timeoutSeconds,
      });
      if (!answer || typeof answer.status !== 'number' || typeof answer.body !== 'string') {
        throw new Error(TEF_ANSWER_INVALID);
      }
      return answer;
    }
    return this.fetchDirectly(`${endpoint}${path}`, method, body, timeoutSeconds);
  }

  private async fetchDirectly(url: string, method: string, body: string | undefined, seconds: number): Promise<LocalTefHttpResponse> {
    const headers: Record<string, string> = { accept: 'application/json' };
    if (body !== undefined) headers['content-type'] = 'application/json';
    if (this.token !== null) headers.authorization = `Bearer ${this.token}`;
    const controller = new AbortController();
    const timer = this.ports.setTimeout(() => controller.abort(), seconds * 1000);
    try {
      const response = await this.ports.fetch(url, {
        method,
        headers,
        ...(body !== undefined ? { body } : {}),
        redirect: 'error',
        signal: controller.signal,
      });
      return { status: response.status, body: await response.text() };
    } catch (failure) {
      const aborted = controller.signal.aborted || (failure instanceof Error && failure.name === 'AbortError');
      throw new Error(aborted ? TEF_TIMED_OUT : TEF_UNREACHABLE);
    } finally {
      this.ports.clearTimeout(timer);
    }
  }
}

/** The authorisation in a 2xx answer's body. */
export function readAuthorization(text: string): TefAuthorization {
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    throw new Error(TEF_ANSWER_INVALID);
  }
  if (data === null || typeof data !== 'object' || Array.isArray(data)) throw new Error(TEF_ANSWER_INVALID);
  const record = data as Record<string, unknown>;
  const { transactionId, authorizationCode, acquirerDocument, cardBrand } = record;
  for (const value of [transactionId, authorizationCode]) {
    if (value === undefined || value === null || value === '') throw new Error(TEF_ANSWER_INCOMPLETE);
    if (typeof value !== 'string') throw new Error(TEF_ANSWER_INVALID);
  }
  const authorization: TefAuthorization = {
    transactionId: transactionId as string,
    authorizationCode: authorizationCode as string,
  };
  if (typeof acquirerDocument === 'string') authorization.acquirerDocument = acquirerDocument;
  if (typeof cardBrand === 'string') authorization.cardBrand = cardBrand;
  return authorization;
}
