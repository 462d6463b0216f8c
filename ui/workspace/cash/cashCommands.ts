// The cash view's operations as commands: the buttons run these objects through `runCommand`. Only the drawer's
// opening has a shortcut (F8, from any view; F4 only shows the cash view). Opening and the change of operator carry
// the operator's choice, so their commands are made for that choice when the form is submitted or the list changes.
import { keyIs } from '../../core/commands/command';
import type { WorkspaceCommand } from '../frame/frameCommands';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import {
  changeCashOperator,
  closeCashSession,
  openCashSession,
  openDrawerOutsideSale,
  recordCashMovement,
  type OpenCashForm,
} from './cashOperations';
import { MOVEMENTS } from './cashRules';

const idle = (store: WorkspaceStore) => !store.state.busy;
const sessionIdle = (store: WorkspaceStore) => !store.state.busy && store.state.currentCash !== null;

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
  keyLabel: 'F8',
  keyTest: keyIs('F8'),
  enabled: (store) => idle(store) && !store.shortcutsBlocked(),
  perform: (store) => openDrawerOutsideSale(store),
};

/** The open session's fixed operations (the session card's buttons), listed for the workspace's command set. */
export const CASH_COMMANDS: readonly WorkspaceCommand[] = [cashSupplyCommand, cashWithdrawalCommand, closeCashCommand];

/** The drawer's own command: a shortcut from every view, with or without an open session. */
export const DRAWER_COMMANDS: readonly WorkspaceCommand[] = [openDrawerCommand];
