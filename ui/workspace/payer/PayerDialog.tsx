// The Payer dialog ("Pendência Payer"): the pending attempt, the result query and the way back to the sale
// that holds it. It also reads the pending attempt when the workspace is first shown and whenever the TEF
// client changes, so it is mounted for as long as the workspace is. The rules are in payerRules.ts, the
// operations in payerOperations.ts.
import { useEffect } from 'react';
import { isEnabled, runCommand } from '../../core/commands/command';
import { useModal } from '../../core/modal/useModal';
import { useDialogError } from '../frame/dialogError';
import type { WorkspaceCommand } from '../frame/frameCommands';
import { useWorkspaceState } from '../frame/WorkspaceFrame';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import { closePayerDialogCommand, queryPayerResultCommand } from './payerCommands';
import { closePayerDialog, loadPendingAttempt } from './payerOperations';
import { usePayerPanel } from './payerPanel';
import { PAYER_CONTINUE_NOTE, PAYER_DIALOG_TITLE, PAYER_NO_REFUND_NOTE, attemptLines } from './payerRules';
import './payer.css';

export interface PayerDialogProps {
  store: WorkspaceStore;
  /** "Ver venda original": the history's command that opens a sale with the option to continue it. */
  openOriginalSale?: (saleId: string) => WorkspaceCommand;
}

export function PayerDialog({ store, openOriginalSale }: PayerDialogProps) {
  const state = useWorkspaceState(store);
  const panel = usePayerPanel(store);
  const tef = store.inputs.hardware.tef;
  useEffect(() => {
    void loadPendingAttempt(store);
  }, [store, tef]);

  const error = useDialogError(store, state.payerDialogOpen);
  const dialogRef = useModal<HTMLElement>({
    onEscape: () => {
      if (isEnabled(closePayerDialogCommand, store)) runCommand(closePayerDialogCommand, store);
    },
  }, state.payerDialogOpen);

  if (!state.payerDialogOpen) return null;
  const busy = state.busy;
  const attempt = state.payerAttempt;
  const showSale = () => {
    if (!attempt || !openOriginalSale) return;
    closePayerDialog(store);
    runCommand(openOriginalSale(attempt.saleId), store);
  };
  return (
    <div className="payer-overlay">
      <section ref={dialogRef} className="payment-dialog payer-recovery-dialog" role="dialog" aria-modal="true" aria-label={PAYER_DIALOG_TITLE}>
        <header className="payer-header">
          <h2>{PAYER_DIALOG_TITLE}</h2>
          <button
            type="button"
            className="payer-close"
            aria-label="Fechar pendência Payer"
            disabled={busy}
            onClick={() => runCommand(closePayerDialogCommand, store)}
          >
            ×
          </button>
        </header>
        <p className="payer-note">{PAYER_NO_REFUND_NOTE}</p>
        {attempt && (
          <div className="payer-attempt">
            <strong>{attemptLines(attempt)[0]}</strong>
            <span>{attemptLines(attempt)[1]}</span>
          </div>
        )}
        {panel.supervision && <p className="payer-supervision" role="alert">{panel.supervision}</p>}
        {error && <p className="payer-error">{error}</p>}
        {panel.info && <p className="payer-info" role="status">{panel.info}</p>}
        <p className="payer-note">{PAYER_CONTINUE_NOTE}</p>
        <div className="payer-actions">
          <button type="button" disabled={busy} onClick={() => runCommand(queryPayerResultCommand, store)}>
            {queryPayerResultCommand.label}
          </button>
          {attempt && openOriginalSale && (
            <button type="button" className="secondary" disabled={busy} onClick={showSale}>
              Ver venda original
            </button>
          )}
          <button type="button" className="secondary" disabled={busy} onClick={() => runCommand(closePayerDialogCommand, store)}>
            {closePayerDialogCommand.label}
          </button>
        </div>
      </section>
    </div>
  );
}
