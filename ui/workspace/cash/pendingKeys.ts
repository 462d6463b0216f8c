// Idempotency keys of the money operations in progress. An operation keeps its key until the ERP answers
// it: when an answer is lost (time-out, dropped connection) and the operator repeats the same operation,
// the ERP receives the same key and does not apply it twice. The operation is recognised by its slot and
// its request (same session, same amounts and texts); a different request is a new operation and gets a
// new key, because the ERP answers a known key with the result it recorded for the first request.

export type MoneyOperation = 'open' | 'supply' | 'withdrawal' | 'close';

export class PendingKeys {
  private readonly pending = new Map<MoneyOperation, { request: string; key: string }>();

  constructor(private readonly draw: () => string) {}

  /** The key for this request: the pending one when it is the same request, else a new one. */
  keyFor(operation: MoneyOperation, request: unknown): string {
    const fingerprint = JSON.stringify(request);
    const held = this.pending.get(operation);
    if (held && held.request === fingerprint) return held.key;
    const key = this.draw();
    this.pending.set(operation, { request: fingerprint, key });
    return key;
  }

  /** The ERP answered: the next request of this slot is a new operation. */
  settle(operation: MoneyOperation): void {
    this.pending.delete(operation);
  }
}
