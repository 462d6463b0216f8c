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

export const addPaymentRowCommand: WorkspaceCommand = {
  name: 'addPaymentRow',
  label: 'Adicionar pagamento',
  enabled: (store) => store.state.paymentOpen && canAddRow(store.state),
  perform: addPaymentRow,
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
export const PAYMENT_COMMANDS: readonly WorkspaceCommand[] = [openPaymentCommand];
