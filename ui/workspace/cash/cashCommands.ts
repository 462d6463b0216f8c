// The cash view's operations as commands: the buttons run these objects through `runCommand`. Only the drawer's
// opening has a shortcut (F5, from any view; F4 only shows the cash view). Opening and the change of operator carry
// the operator's choice, so their commands are made for that choice when the form is submitted or the list changes.
import { keyIs } from '../../core/commands/command';
import type { WorkspaceCommand } from '../frame/frameCommands';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import {
  changeCashOperator,
  closeCashSession,
  openCashSession,
  printShownCashReport,
  openDrawerOutsideSale,
  recordCashMovement,
  showCashReport,
  type OpenCashForm,
} from './cashOperations';
import { MOVEMENTS } from './cashRules';

// An item being added (the scale weighing it) counts as running: the till must not close under it.
const idle = (store: WorkspaceStore) => !store.state.busy && !store.state.adding;
const sessionIdle = (store: WorkspaceStore) => idle(store) && store.state.currentCash !== null;

export const cashSupplyCommand: WorkspaceCommand = {
  name: 'cashSupply',
  label: MOVEMENTS.supply.label,
  enabled: sessionIdle,
  perform: (store) => recordCashMovement(store, 'supply'),
};

export const cashWithdrawalCommand: WorkspaceCommand = {
  name: 'cashWithdrawal',
  label: MOVEMENTS.withdrawal.label,
  enabled: sessionIdle,
  perform: (store) => recordCashMovement(store, 'withdrawal'),
};

export const closeCashCommand: WorkspaceCommand = {
  name: 'closeCash',
  label: 'Conferir e fechar',
  enabled: sessionIdle,
  perform: (store) => closeCashSession(store),
};

export function openCashCommand(form: OpenCashForm): WorkspaceCommand {
  return {
    name: 'openCash',
    label: 'Confirmar abertura',
    enabled: (store) => idle(store) && store.state.currentCash === null,
    perform: (store) => openCashSession(store, form),
  };
}

export function changeCashOperatorCommand(operatorId: string): WorkspaceCommand {
  return {
    name: 'changeCashOperator',
    label: 'Operador atual',
    enabled: sessionIdle,
    perform: (store) => changeCashOperator(store, operatorId),
  };
}

/** The drawer on its own, with the manager's authorisation; it rests while a dialog or prompt is open. */
export const openDrawerCommand: WorkspaceCommand = {
  name: 'openDrawer',
  label: 'Abrir gaveta',
  keyLabel: 'F5',
  keyTest: keyIs('F5'),
  enabled: (store) => idle(store) && !store.shortcutsBlocked(),
  perform: (store) => openDrawerOutsideSale(store),
};

/** The open session's fixed operations (the session card's buttons), listed for the workspace's command set. */
export const CASH_COMMANDS: readonly WorkspaceCommand[] = [cashSupplyCommand, cashWithdrawalCommand, closeCashCommand];

/** "Relatório do caixa": the open session's figures on screen. */
export const showCashReportCommand: WorkspaceCommand = {
  name: 'showCashReport',
  label: 'Relatório do caixa',
  enabled: sessionIdle,
  perform: (store) => showCashReport(store, { print: false }),
};

export const printCashReportCommand: WorkspaceCommand = {
  name: 'printCashReport',
  label: 'Imprimir relatório',
  enabled: (store) => !store.state.busy && store.state.cashReport !== null,
  perform: (store) => printShownCashReport(store),
};

export const closeCashReportCommand: WorkspaceCommand = {
  name: 'closeCashReport',
  label: 'Fechar relatório',
  perform: (store) => store.set({ cashReport: null }),
};

/** The cash report's buttons, apart from the session's actions. */
export const CASH_REPORT_COMMANDS: readonly WorkspaceCommand[] = [showCashReportCommand, printCashReportCommand, closeCashReportCommand];

/** The drawer's own command: a shortcut from every view, with or without an open session. */
export const DRAWER_COMMANDS: readonly WorkspaceCommand[] = [openDrawerCommand];
