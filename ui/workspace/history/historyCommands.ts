// The history's operations as commands. The sale view's "Suspender", "Pré-venda" and "Cancelar" and the
// history's "Atualizar" are fixed; the actions on one sale of the list are made for that sale. Only the reprint
// of the last receipt has a shortcut (F12; F6 only shows the view).
import { keyIs } from '../../core/commands/command';
import type { WorkspaceCommand } from '../frame/frameCommands';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import type { Sale } from '../frame/types';
import {
  cancelCurrentSale,
  continueSale,
  markCurrentPreSale,
  openSale,
  printNonFiscal,
  printSecondCopy,
  reprintLastReceipt,
  showSummary,
  startReturn,
  submitReturn,
  suspendCurrentSale,
} from './historyOperations';
import { historyPanel } from './historyPanel';
import type { ReturnForm } from './historyRules';

const idle = (store: WorkspaceStore) => !store.state.busy;
const idleOnline = (store: WorkspaceStore) => !store.state.busy && store.inputs.online;
const withSale = (store: WorkspaceStore) => store.state.sale !== null && !store.state.busy;

export const suspendSaleCommand: WorkspaceCommand = {
  name: 'suspendSale',
  label: 'Suspender',
  enabled: withSale,
  perform: (store) => suspendCurrentSale(store),
};

export const preSaleCommand: WorkspaceCommand = {
  name: 'markPreSale',
  label: 'Pré-venda',
  enabled: withSale,
  perform: (store) => markCurrentPreSale(store),
};

export const cancelSaleCommand: WorkspaceCommand = {
  name: 'cancelSale',
  label: 'Cancelar',
  enabled: withSale,
  perform: (store) => cancelCurrentSale(store),
};

export const refreshHistoryCommand: WorkspaceCommand = {
  name: 'refreshHistory',
  label: 'Atualizar',
  enabled: idleOnline,
  perform: (store) => store.refresh(),
};

/** The buttons the sale view shows beside "Desconto", in their order. */
export const SALE_ACTION_COMMANDS: readonly WorkspaceCommand[] = [suspendSaleCommand, preSaleCommand, cancelSaleCommand];

/** The history's fixed operations (no shortcuts; listed for the workspace's command set). */
/** F12 · the last finalised sale's receipt again, from the sale screen. */
export const reprintLastCommand: WorkspaceCommand = {
  name: 'reprintLastReceipt',
  label: 'Reimprimir último cupom',
  keyLabel: 'F12',
  keyTest: keyIs('F12'),
  enabled: (store) => idle(store) && !store.shortcutsBlocked(),
  perform: (store) => reprintLastReceipt(store),
};

export const HISTORY_COMMANDS: readonly WorkspaceCommand[] = [...SALE_ACTION_COMMANDS, refreshHistoryCommand, reprintLastCommand];

// ---- one sale of the list ----------------------------------------------------------------------------------

export function showSummaryCommand(sale: Sale): WorkspaceCommand {
  return { name: 'showSaleSummary', label: 'Resumo', enabled: idle, perform: (store) => showSummary(store, sale) };
}

export function printNonFiscalCommand(sale: Sale): WorkspaceCommand {
  return {
    name: 'printNonFiscal',
    label: 'Imprimir venda (não fiscal)',
    enabled: idle,
    perform: (store) => printNonFiscal(store, sale),
  };
}

export function continueSaleCommand(sale: Sale): WorkspaceCommand {
  return { name: 'continueSale', label: 'Continuar venda', enabled: idleOnline, perform: (store) => continueSale(store, sale) };
}

export function secondCopyCommand(sale: Sale): WorkspaceCommand {
  return {
    name: 'printSecondCopy',
    label: 'Reimprimir comprovante fiscal / original',
    enabled: idleOnline,
    perform: (store) => printSecondCopy(store, sale),
  };
}

export function startReturnCommand(sale: Sale): WorkspaceCommand {
  return { name: 'startReturn', label: 'Trocar/devolver', enabled: idleOnline, perform: (store) => startReturn(store, sale) };
}

/** The Payer dialog's "Ver venda original": opens that sale with the option to continue it. */
export function openOriginalSaleCommand(saleId: string): WorkspaceCommand {
  return { name: 'openOriginalSale', label: 'Ver venda original', enabled: idle, perform: (store) => openSale(store, saleId, true) };
}

/** The return dialog's "Confirmar operação"; a return needs the sale's customer to receive the credit. */
export function confirmReturnCommand(fields: Omit<ReturnForm, 'type'>): WorkspaceCommand {
  return {
    name: 'confirmReturn',
    label: 'Confirmar operação',
    enabled: (store) => {
      const draft = historyPanel(store).getState().returning;
      return idle(store) && !!draft && !(draft.type === 'RETURN' && !draft.sale.customer);
    },
    perform: (store) => submitReturn(store, fields),
  };
}
