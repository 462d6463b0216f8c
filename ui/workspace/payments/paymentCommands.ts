// The payment's operations as commands: F10 / "Finalizar" opens the payment; the dialog's buttons run the
// others. `PAYMENT_COMMANDS` holds the ones with a shortcut.
import { keyIs } from '../../core/commands/command';
import type { WorkspaceCommand } from '../frame/frameCommands';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import {
  addPaymentRow,
  canAddRow,
  canCancelApprovals,
  canRemoveRow,
  cancelTefApprovals,
  closePayment,
  confirmPayment,
  openPayment,
  paymentBusy,
  removePaymentRow,
  type OfflineFinalizeCheck,
} from './paymentFlow';
import { rowsOf } from './paymentRows';

const dialogIdle = (store: WorkspaceStore) => store.state.paymentOpen && !paymentBusy(store.state);

/**
 * F10 is taken whenever the workspace's shortcuts are free and nothing runs: without a payable sale it says
 * why ("Inclua itens antes de finalizar" …) rather than doing nothing.
 */
export const openPaymentCommand: WorkspaceCommand = {
  name: 'openPayment',
  label: 'Finalizar',
  keyLabel: 'F10',
  keyTest: keyIs('F10'),
  enabled: (store) => !store.shortcutsBlocked() && !paymentBusy(store.state),
  perform: openPayment,
};

/** The confirmation, with the checks other parts of the workspace add to an offline finalisation. */
export function confirmPaymentCommand(offlineChecks: readonly OfflineFinalizeCheck[] = []): WorkspaceCommand {
  return {
    name: 'confirmPayment',
    label: 'Confirmar pagamento e imprimir',
    enabled: dialogIdle,
    perform: (store) => confirmPayment(store, offlineChecks),
  };
}

export const closePaymentCommand: WorkspaceCommand = {
  name: 'closePayment',
  label: 'Fechar pagamento',
  enabled: dialogIdle,
  perform: closePayment,
};

/** The labels of the row's fields the keys put the focus on. */
export const TENDERED_FIELD_LABEL = 'Valor recebido em dinheiro';
export const METHOD_FIELD_LABEL = 'Forma de pagamento';

/** The method field of the row holding the focus, else of the last row. */
function methodFieldOf(doc: Document, rowId?: string): HTMLElement | null {
  const selector = `select[aria-label="${METHOD_FIELD_LABEL}"]`;
  const row = rowId
    ? doc.querySelector(`[data-row-id="${rowId}"]`)
    : doc.activeElement?.closest('[data-row-id]') ?? [...doc.querySelectorAll('[data-row-id]')].at(-1);
  return row?.querySelector<HTMLElement>(selector) ?? null;
}

/** F8: a new row, with the focus on its method (the arrows or the method's first letter pick it). */
export const addPaymentRowCommand: WorkspaceCommand = {
  name: 'addPaymentRow',
  label: 'Adicionar pagamento',
  keyLabel: 'F8',
  keyTest: keyIs('F8'),
  enabled: (store) => store.state.paymentOpen && canAddRow(store.state),
  perform: (store) => {
    addPaymentRow(store);
    const added = rowsOf(store.state).at(-1);
    store.focusLater((doc) => methodFieldOf(doc, added?.id));
  },
};

/** F7: the focus on the method of the row being typed (the last row when none is). */
export const pickPaymentMethodCommand: WorkspaceCommand = {
  name: 'pickPaymentMethod',
  label: 'Forma de pagamento',
  keyLabel: 'F7',
  keyTest: keyIs('F7'),
  enabled: dialogIdle,
  perform: (store) => store.focusLater((doc) => methodFieldOf(doc)),
};

export function removePaymentRowCommand(rowId: string): WorkspaceCommand {
  return {
    name: 'removePaymentRow',
    label: 'Remover pagamento',
    enabled: (store) => {
      const row = rowsOf(store.state).find((entry) => entry.id === rowId);
      return !!row && canRemoveRow(store.state, row);
    },
    perform: (store) => removePaymentRow(store, rowId),
  };
}

export const cancelTefApprovalsCommand: WorkspaceCommand = {
  name: 'cancelTefApprovals',
  label: 'Cancelar aprovações TEF',
  enabled: canCancelApprovals,
  perform: cancelTefApprovals,
};

/** The payment's shortcuts, dispatched from the window with the workspace's other commands. */
export const PAYMENT_COMMANDS: readonly WorkspaceCommand[] = [openPaymentCommand, pickPaymentMethodCommand, addPaymentRowCommand];
