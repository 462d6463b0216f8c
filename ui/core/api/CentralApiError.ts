// The interface's error for any non-2xx answer of the ERP: the server's message for the operator,
// the HTTP status and the request path as the endpoint method passed it (no base URL, no cache buster).
export class CentralApiError extends Error {
  readonly status: number;
  readonly path: string;

  constructor(message: string, status: number, path: string) {
    super(message);
    this.name = 'CentralApiError';
    this.status = status;
    this.path = path;
  }
}

/** Message of an error reply: the envelope's `message` text, a list joined with ", ", else the status fallback. */
export function errorEnvelopeMessage(body: unknown, status: number): string {
  if (body !== null && typeof body === 'object' && !Array.isArray(body)) {
    const message = (body as { message?: unknown }).message;
    if (Array.isArray(message)) {
      const joined = message.map((part) => String(part)).join(', ');
      if (joined) return joined;
    } else if (typeof message === 'string' && message) {
      return message;
    }
  }
  return `API indisponível (${status})`;
}

/**
 * The ERP could not be reached at all (wrong address, no network, refused connection). The engine's own
 * text ("Failed to fetch", "Load failed") is English and says nothing to an operator: the message names the
 * address and what to check, nothing more. The engine's failure stays as `cause` for support.
 */
export class CentralApiUnreachableError extends Error {
  readonly baseUrl: string;

  constructor(baseUrl: string, cause: unknown) {
    super(`Não foi possível conectar à API central em ${baseUrl}: verifique o endereço e a rede.`, { cause });
    this.name = 'CentralApiUnreachableError';
    this.baseUrl = baseUrl;
  }
}

/** The hint added when the login address answers "Rota não encontrada": it is usually the ERP's /api. */
export const API_PATH_HINT = 'Confira o endereço da API: ele normalmente termina em /api.';

/** The ERP took longer than the request's time-out: a hung ERP is reported like an unreachable one. */
export class CentralApiTimeoutError extends Error {
  readonly baseUrl: string;

  constructor(baseUrl: string, seconds: number) {
    super(`A API central em ${baseUrl} não respondeu em ${seconds} s: verifique a rede e tente novamente.`);
    this.name = 'CentralApiTimeoutError';
    this.baseUrl = baseUrl;
  }
}

/** The ERP answered and refused the session (401): a new login is needed, the terminal itself is fine. */
export function isSessionRefused(error: unknown): boolean {
  return error instanceof CentralApiError && error.status === 401;
}

/** A renewal or request that finished after the operator logged out: its outcome is discarded. */
export class CentralApiSessionEndedError extends Error {
  constructor() {
    super('A sessão foi encerrada antes de a renovação terminar.');
    this.name = 'CentralApiSessionEndedError';
  }
}

/**
 * Whether a failed request that changes something may still have been applied by the ERP: only an answer
 * of the ERP that refuses the request (a 4xx status other than 408) says it was not. A time-out, a broken
 * connection, a gateway or server error (5xx, 408) or an answer that could not be read leave the outcome
 * unknown, and the request must be sent again unchanged, with its idempotency key.
 */
export function outcomeUnknown(error: unknown): boolean {
  if (!(error instanceof CentralApiError)) return true;
  return !(error.status >= 400 && error.status < 500 && error.status !== 408);
}
