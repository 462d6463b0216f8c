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
