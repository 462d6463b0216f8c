// Idempotency keys of the money operations in progress. An operation keeps its key until the ERP answers
// it: when an answer is lost (time-out, dropped connection, a server error) and the operator repeats the
// same operation, the ERP receives the same key and does not apply it twice. The operation is recognised by
// its slot and its request (same session, same amounts and texts); a different request is a new operation
// and gets a new key, because the ERP refuses a known key sent with another request.
//
// A slot whose last request got no answer may be marked unknown: the ERP may have applied it, so nothing
// but that very request (with its key) may be sent in the slot until the ERP answers it for sure. The
// payment and the returns lock their slot so; a cash count corrected after a lost answer is a new request.

/** Thrown when a slot holds a request with an unknown outcome and another request is asked for. */
export const UNSETTLED_REQUEST_MESSAGE = 'Uma operação anterior ficou sem resposta do servidor. '
  + 'Confirme novamente para reenviar o mesmo pedido antes de fazer outro.';

interface Held {
  request: string;
  key: string;
  unknown: boolean;
}

export class PendingKeys<Slot extends string = string> {
  private readonly pending = new Map<Slot, Held>();

  constructor(private readonly draw: () => string) {}

  /**
   * The key for this request: the pending one when it is the same request, else a new one. A slot whose
   * outcome is unknown refuses another request.
   */
  keyFor(slot: Slot, request: unknown): string {
    const fingerprint = JSON.stringify(request);
    const held = this.pending.get(slot);
    if (held && held.request === fingerprint) return held.key;
    if (held?.unknown) throw new Error(UNSETTLED_REQUEST_MESSAGE);
    const key = this.draw();
    this.pending.set(slot, { request: fingerprint, key, unknown: false });
    return key;
  }

  /** The request of this slot whose outcome is unknown (the only one it may send), if any. */
  unsettled<T>(slot: Slot): T | undefined {
    const held = this.pending.get(slot);
    return held?.unknown ? (JSON.parse(held.request) as T) : undefined;
  }

  /** The request and key this slot holds (pending or unknown), as kept across a restart. */
  held<T>(slot: Slot): { request: T; key: string } | undefined {
    const held = this.pending.get(slot);
    return held ? { request: JSON.parse(held.request) as T, key: held.key } : undefined;
  }

  /**
   * Takes up a request kept from before a restart with its key: it may have reached the ERP, so its outcome
   * is unknown and only it may be sent in the slot until the ERP answers.
   */
  adopt(slot: Slot, request: unknown, key: string): void {
    this.pending.set(slot, { request: JSON.stringify(request), key, unknown: true });
  }

  /** The last request of this slot got no answer that says whether the ERP applied it. */
  markUnknown(slot: Slot): void {
    const held = this.pending.get(slot);
    if (held) held.unknown = true;
  }

  /** The ERP answered (done or refused): the next request of this slot is a new operation. */
  settle(slot: Slot): void {
    this.pending.delete(slot);
  }
}
