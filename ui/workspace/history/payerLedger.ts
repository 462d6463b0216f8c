// What the history asks about the Payer's pending attempt (read into the workspace state by the store):
// when a finalised sale is opened, whether that sale already holds the approved attempt's payment (then the
// ledger is completed without any new charge). Nothing here charges, refunds or discards an attempt.
import type { PayerAttempt } from '../../bridge/types';
import { payerClientOf, type PayerCheckoutClient } from '../../devices/payer/PayerCheckoutClient';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import type { Sale } from '../frame/types';

/** The TEF member when it is the Payer checkout client. */
export function payerClient(store: WorkspaceStore): PayerCheckoutClient | null {
  return payerClientOf(store.inputs.hardware.tef);
}

/** The attempt was approved for this sale and one of the sale's payments carries its transaction. */
export function saleHoldsApprovedAttempt(sale: Pick<Sale, 'id' | 'payments'>, attempt: PayerAttempt | null): boolean {
  const transactionId = attempt?.authorization?.transactionId;
  return !!attempt && attempt.saleId === sale.id && attempt.status === 'APPROVED' && !!transactionId
    && (sale.payments ?? []).some((payment) => payment.reference === transactionId);
}
