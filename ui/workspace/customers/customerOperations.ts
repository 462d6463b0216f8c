// Choosing the sale's customer and seller, and registering a customer on the spot. Online the ERP owns the
// sale: each choice is one call whose answer replaces the workspace's copy. A sale made offline stays in
// memory, and so do its choices (from the customers and sellers lists the refresh filled). Registering
// needs the ERP.
import type { WorkspaceCommand } from '../frame/frameCommands';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import type { Customer, Sale } from '../frame/types';
import {
  customerFormProblem,
  newCustomerRequest,
  NO_COMPANY_MESSAGE,
  NO_CUSTOMER_IN_ANSWER_MESSAGE,
  registeredMessage,
  REGISTRATION_OFFLINE_MESSAGE,
  saleWithCustomer,
  saleWithSeller,
  withCustomer,
  type CustomerField,
  type CustomerForm,
} from './customerRules';

/** The sale is changed in memory: the terminal is offline, or the sale was made offline. */
function changesLocally(store: WorkspaceStore): boolean {
  return !store.inputs.online || store.state.saleIsLocal;
}

/** Puts the ERP's answer in place, unless the operator has moved on to another sale meanwhile. */
function replaceSale(store: WorkspaceStore, saleId: string, answer: unknown): void {
  if (store.state.sale?.id === saleId) store.set({ sale: answer as Sale });
}

/** The customer of the current sale ("" for none); without a current sale nothing happens. */
export async function chooseCustomer(store: WorkspaceStore, customerId: string): Promise<void> {
  const sale = store.state.sale;
  if (!sale) return;
  if (changesLocally(store)) {
    store.set({ sale: saleWithCustomer(sale, store.state.customers, customerId) });
    return;
  }
  const outcome = await store.runBusy(() => store.inputs.api.identifySaleCustomer(sale.id, customerId || undefined));
  if (outcome.ok) replaceSale(store, sale.id, outcome.value);
}

/** The one seller of the current sale ("" for none); without a current sale nothing happens. */
export async function chooseSeller(store: WorkspaceStore, sellerId: string): Promise<void> {
  const sale = store.state.sale;
  if (!sale) return;
  if (changesLocally(store)) {
    store.set({ sale: saleWithSeller(sale, store.state.sellers, sellerId) });
    return;
  }
  const outcome = await store.runBusy(() => store.inputs.api.identifySaleSellers(sale.id, sellerId ? [sellerId] : []));
  if (outcome.ok) replaceSale(store, sale.id, outcome.value);
}

export type RegistrationOutcome =
  | { ok: true; customer: Customer }
  /** `field` names the field the form refused; the message is in the error text either way. */
  | { ok: false; field?: CustomerField };

/**
 * "Salvar e selecionar": the form's checks, then online with the terminal's company the register call; the
 * answer enters the sorted list, the dialog closes, the notice says so, and a current sale gets the new
 * customer. A refusal leaves the dialog open with its fields.
 */
export async function registerCustomer(store: WorkspaceStore, form: CustomerForm): Promise<RegistrationOutcome> {
  const problem = customerFormProblem(form);
  if (problem) {
    store.setError(problem.message);
    return { ok: false, field: problem.field };
  }
  if (!store.inputs.online) {
    store.setError(REGISTRATION_OFFLINE_MESSAGE);
    return { ok: false };
  }
  const companyId = (store.inputs.companyId ?? '').trim();
  if (!companyId) {
    store.setError(NO_COMPANY_MESSAGE);
    return { ok: false };
  }
  const body = newCustomerRequest(form, companyId);
  const outcome = await store.runBusy(async () => {
    const answer = await store.inputs.api.createPosCustomer(body);
    if (!answer || typeof answer.id !== 'string' || !answer.id) throw new Error(NO_CUSTOMER_IN_ANSWER_MESSAGE);
    return answer as unknown as Customer;
  });
  if (!outcome.ok) return { ok: false };
  const customer = outcome.value;
  store.set({ customers: withCustomer(store.state.customers, customer), customerDialogOpen: false });
  store.setNotice(registeredMessage(customer.name ?? body.name));
  if (store.state.sale) await chooseCustomer(store, customer.id);
  return { ok: true, customer };
}

/** "+ Novo": opens the registration dialog (a fresh form, person type INDIVIDUAL); online and idle only. */
export const openCustomerDialogCommand: WorkspaceCommand = {
  name: 'openCustomerDialog',
  label: '+ Novo',
  enabled: (store) => store.inputs.online && !store.state.busy,
  perform: (store) => store.set({ customerDialogOpen: true }),
};

/** "Cancelar", "×" and Escape in the dialog. */
export const closeCustomerDialogCommand: WorkspaceCommand = {
  name: 'closeCustomerDialog',
  label: 'Cancelar',
  perform: (store) => store.set({ customerDialogOpen: false }),
};

/** The feature's operations; none has a shortcut of the workspace. */
export const CUSTOMER_COMMANDS: readonly WorkspaceCommand[] = [openCustomerDialogCommand, closeCustomerDialogCommand];
