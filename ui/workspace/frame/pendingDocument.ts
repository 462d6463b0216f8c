// "CPF na nota" asked before the first item: the customer found (or registered) for the document is kept for
// the sale about to start and applied when that sale is created. Online the ERP's customer call sets it on the
// sale as soon as the ERP answers the new sale; offline it goes on the local sale as it is made. Kept here, in
// the frame, because the customers feature sets it and the sale feature applies it.
import type { WorkspaceStore } from './WorkspaceStore';
import type { Customer, Sale } from './types';

/** The customer for the next sale and the document as the operator typed it (punctuated). */
export interface PendingDocument {
  customer: Customer;
  document: string;
}

export const pendingDocumentText = (pending: PendingDocument) =>
  `CPF/CNPJ na nota: ${pending.document} (${pending.customer.name}) · entra na venda com o primeiro item`;

export const pendingDocumentFailedMessage = (document: string, reason: string) =>
  `O CPF/CNPJ ${document} não foi colocado na venda: ${reason}. Informe-o de novo (F7).`;

/** The offline sale just made, with the pending customer (the pending document is used up). */
export function withPendingDocument(store: WorkspaceStore, sale: Sale): Sale {
  const pending = store.state.pendingDocument;
  if (!pending) return sale;
  store.set({ pendingDocument: null });
  return { ...sale, customer: pending.customer };
}

/**
 * Online: the sale the ERP just created gets the pending customer through the ERP's customer call; answers the
 * sale as it then stands, and the refusal's message when the ERP refused (the sale goes on without a customer;
 * the operator gives the document again with F7, now on the open sale). The message is on screen already; the
 * caller shows it again after its next ERP step, whose start clears the error line.
 */
export async function applyPendingDocument(store: WorkspaceStore, sale: Sale): Promise<{ sale: Sale; failure: string | null }> {
  const pending = store.state.pendingDocument;
  if (!pending) return { sale, failure: null };
  store.set({ pendingDocument: null });
  const outcome = await store.runBusy(() => store.inputs.api.identifySaleCustomer(sale.id, pending.customer.id));
  if (!outcome.ok) {
    const failure = pendingDocumentFailedMessage(pending.document, store.state.error || 'o ERP recusou');
    store.setError(failure);
    return { sale, failure };
  }
  const answered = outcome.value as unknown as Sale;
  if (store.state.sale?.id === sale.id) store.set({ sale: answered });
  return { sale: answered, failure: null };
}
