// "CPF na nota": the operator types the customer's CPF or CNPJ; the customer with that document becomes the
// sale's customer (from the customers list, else from the ERP's customer search), or, online, one is
// registered on the spot with the document and a name the operator may change. The document then prints on
// the sale's receipts with the customer. Asked before the first item, the customer is kept for the sale about
// to start (frame/pendingDocument.ts) and put on it when it is created.
import { keyIs } from '../../core/commands/command';
import type { WorkspaceCommand } from '../frame/frameCommands';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import { isSaleOpen, type Customer } from '../frame/types';
import { chooseCustomer, registerCustomer } from './customerOperations';
import { withCustomer } from './customerRules';
import { checkDocument, sameDocument, type DocumentKind } from './taxDocument';

export const documentPendingNotice = (name: string, document: string) =>
  `CPF/CNPJ na nota: ${document} (${name}). Entra na venda com o primeiro item.`;
export const NOT_FOUND_OFFLINE_MESSAGE =
  'Nenhum cliente com este documento no catálogo local. O cadastro de clientes exige conexão com o servidor.';
export const documentSetNotice = (name: string, document: string) => `CPF/CNPJ na nota: ${document} (${name}).`;
export const defaultCustomerName = (kind: DocumentKind, formatted: string) => `Cliente ${kind} ${formatted}`;

export type DocumentLookup =
  /** The customer was found and set on the sale. */
  | { kind: 'set'; customer: Customer }
  /** No customer has the document: the dialog offers to register one with this name. */
  | { kind: 'register'; documentKind: DocumentKind; formatted: string; defaultName: string }
  /** Refused; the message is in the dialog (and in the error banner for a failed call). */
  | { kind: 'refused'; message: string };

/** The open sale's customer is set from the typed document, or the registration is offered. */
export async function identifyByDocument(store: WorkspaceStore, typed: string): Promise<DocumentLookup> {
  const check = checkDocument(typed);
  if (!check.ok) return { kind: 'refused', message: check.message };
  const saleOpen = isSaleOpen(store.state.sale);
  const local = !store.inputs.online || (saleOpen && store.state.saleIsLocal);
  let customer = store.state.customers.find((entry) => sameDocument(entry.document, check.digits));
  if (!customer && store.inputs.online) {
    // The list may be older than a registration made at another counter.
    const outcome = await store.runBusy(() => store.inputs.api.posCustomers(check.digits));
    if (!outcome.ok) return { kind: 'refused', message: store.state.error };
    const found = Array.isArray(outcome.value) ? (outcome.value as unknown as Customer[]) : [];
    customer = found.find((entry) => sameDocument(entry.document, check.digits));
    if (customer) store.set({ customers: withCustomer(store.state.customers, customer) });
  }
  if (!customer) {
    if (local) return { kind: 'refused', message: NOT_FOUND_OFFLINE_MESSAGE };
    return { kind: 'register', documentKind: check.kind, formatted: check.formatted, defaultName: defaultCustomerName(check.kind, check.formatted) };
  }
  if (!saleOpen) {
    keepForNextSale(store, customer, check.formatted);
    return { kind: 'set', customer };
  }
  const errorBefore = store.state.error;
  await chooseCustomer(store, customer.id);
  if (store.state.error && store.state.error !== errorBefore) return { kind: 'refused', message: store.state.error };
  store.set({ documentDialogOpen: false });
  store.setNotice(documentSetNotice(customer.name, check.formatted));
  return { kind: 'set', customer };
}

/** Registers the customer with the document and the (possibly changed) name; the registration sets the sale's customer. */
export async function registerByDocument(
  store: WorkspaceStore,
  lookup: Extract<DocumentLookup, { kind: 'register' }>,
  name: string,
): Promise<{ ok: true } | { ok: false; message: string }> {
  const business = lookup.documentKind === 'CNPJ';
  const outcome = await registerCustomer(store, {
    personType: business ? 'BUSINESS' : 'INDIVIDUAL',
    name,
    legalName: business ? name : '',
    document: lookup.formatted,
    phone: '',
    email: '',
  });
  if (!outcome.ok) return { ok: false, message: store.state.error };
  if (!isSaleOpen(store.state.sale)) {
    keepForNextSale(store, outcome.customer, lookup.formatted);
    return { ok: true };
  }
  store.set({ documentDialogOpen: false });
  store.setNotice(documentSetNotice(outcome.customer.name ?? name, lookup.formatted));
  return { ok: true };
}

/** No sale yet: the customer waits for the sale about to start, shown on the sale screen until then. */
function keepForNextSale(store: WorkspaceStore, customer: Customer, formatted: string): void {
  store.set({ pendingDocument: { customer, document: formatted }, documentDialogOpen: false });
  store.setNotice(documentPendingNotice(customer.name, formatted));
}

/** "Retirar": the document waiting for the next sale is dropped. */
export const dropPendingDocumentCommand: WorkspaceCommand = {
  name: 'dropPendingDocument',
  label: 'Retirar',
  enabled: (store) => store.state.pendingDocument !== null && !store.state.busy,
  perform: (store) => store.set({ pendingDocument: null }),
};

/** F7 · "CPF na nota". */
export const documentOnReceiptCommand: WorkspaceCommand = {
  name: 'documentOnReceipt',
  label: 'CPF na nota',
  keyLabel: 'F7',
  keyTest: keyIs('F7'),
  enabled: (store) => !store.shortcutsBlocked() && !store.state.busy && store.state.view === 'SALE',
  perform: (store) => store.set({ documentDialogOpen: true, error: '' }),
};

export const closeDocumentDialogCommand: WorkspaceCommand = {
  name: 'closeDocumentDialog',
  label: 'Cancelar',
  perform: (store) => store.set({ documentDialogOpen: false }),
};

export const DOCUMENT_COMMANDS: readonly WorkspaceCommand[] = [documentOnReceiptCommand, closeDocumentDialogCommand, dropPendingDocumentCommand];
