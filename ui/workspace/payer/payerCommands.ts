// The Payer dialog's operations as commands: the diagnostics strip's "Consultar pendência Payer" opens it; its
// buttons query the result and close it. None has a shortcut; `PAYER_COMMANDS` lists them for the composition.
import type { WorkspaceCommand } from '../frame/frameCommands';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import { closePayerDialog, openPayerDialog, queryPayerResult } from './payerOperations';
import { payerPanel } from './payerPanel';
import { PAYER_READ_FAILED_INFO } from './payerRules';

const idle = (store: WorkspaceStore) => !store.state.busy;

/**
 * Whether the diagnostics strip offers the Payer dialog: with the Payer as TEF mode, while a pending attempt
 * exists (even under another TEF configuration), or when the pending attempt could not be read.
 */
export function payerDialogOffered(store: WorkspaceStore): boolean {
  const { info } = payerPanel(store).getState();
  return store.inputs.configuration?.tefMode === 'PAYER' || store.state.payerAttempt !== null || info === PAYER_READ_FAILED_INFO;
}

export const openPayerDialogCommand: WorkspaceCommand = {
  name: 'openPayerDialog',
  label: 'Consultar pendência Payer',
  enabled: idle,
  perform: openPayerDialog,
};

export const queryPayerResultCommand: WorkspaceCommand = {
  name: 'queryPayerResult',
  label: 'Consultar resultado na Payer',
  enabled: idle,
  perform: queryPayerResult,
};

export const closePayerDialogCommand: WorkspaceCommand = {
  name: 'closePayerDialog',
  label: 'Fechar e continuar',
  enabled: idle,
  perform: closePayerDialog,
};

export const PAYER_COMMANDS: readonly WorkspaceCommand[] = [openPayerDialogCommand, queryPayerResultCommand, closePayerDialogCommand];
