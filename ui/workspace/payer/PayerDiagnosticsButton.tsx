// "Consultar pendência Payer" in the workspace's diagnostics strip: shown with the Payer as TEF mode or while
// a pending attempt exists, disabled while a step runs.
import { isEnabled, runCommand } from '../../core/commands/command';
import { useWorkspaceState } from '../frame/WorkspaceFrame';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import { openPayerDialogCommand, payerDialogOffered } from './payerCommands';
import { usePayerPanel } from './payerPanel';

export function PayerDiagnosticsButton({ store }: { store: WorkspaceStore }) {
  useWorkspaceState(store);
  usePayerPanel(store);
  if (!payerDialogOffered(store)) return null;
  return (
    <button
      type="button"
      className="secondary payer-diagnostics"
      disabled={!isEnabled(openPayerDialogCommand, store)}
      onClick={() => runCommand(openPayerDialogCommand, store)}
    >
      {openPayerDialogCommand.label}
    </button>
  );
}
