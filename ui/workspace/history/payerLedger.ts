// What the history asks about the Payer's pending attempt: after a cancellation, whether the attempt belongs
// to the cancelled sale (its notice says so), and, when a finalised sale is opened, whether that sale already
// holds the approved attempt's payment (then the ledger is completed without any new charge). Nothing here
// charges, refunds or discards an attempt.
import { payerUnsettled } from '../../core/bridge/commands';
import { isNativeHost } from '../../core/bridge/native';
import type { PayerAttempt } from '../../core/bridge/types';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import type { Sale } from '../frame/types';

/** The operations of the Payer checkout client the history uses. */
export interface PayerLedgerClient {
  unsettled(): Promise<PayerAttempt | null>;
  completeSale(saleId: string): Promise<void>;
}

/** The TEF member when it is the Payer checkout client (the device set holds one TEF client per mode). */
export function payerClientOf(store: WorkspaceStore): PayerLedgerClient | null {
  const tef = store.inputs.hardware.tef as unknown as Partial<PayerLedgerClient>;
  return typeof tef?.unsettled === 'function' && typeof tef.completeSale === 'function'
    ? (tef as PayerLedgerClient)
    : null;
}

/**
 * The unsettled attempt: through the Payer client when it is the TEF client, else from the host's ledger,
 * so that an attempt left by an earlier Payer configuration is still seen (outside the host there is none).
 */
export async function readPendingAttempt(store: WorkspaceStore): Promise<PayerAttempt | null> {
  const client = payerClientOf(store);
  if (client) return (await client.unsettled()) ?? null;
  return isNativeHost() ? (await payerUnsettled()) ?? null : null;
}

/** The attempt was approved for this sale and one of the sale's payments carries its transaction. */
export function saleHoldsApprovedAttempt(sale: Pick<Sale, 'id' | 'payments'>, attempt: PayerAttempt | null): boolean {
  const transactionId = attempt?.authorization?.transactionId;
  return !!attempt && attempt.saleId === sale.id && attempt.status === 'APPROVED' && !!transactionId
    && (sale.payments ?? []).some((payment) => payment.reference === transactionId);
}
