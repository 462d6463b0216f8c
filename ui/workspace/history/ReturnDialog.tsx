// The return and exchange dialog of a finalised sale: the type, how much of each item comes back (never more
// than is still returnable), the replacement sale of an exchange and the reason. It stays open until closed
// or confirmed by the ERP. A request sent with no sure answer is shown locked: only sending it again is
// possible (see historyOperations.ts).
import { useState, type FormEvent } from 'react';
import { isEnabled, runCommand } from '../../core/commands/command';
import { centsAmount } from '../frame/decimal';
import { escapeAsking, useModal } from '../../core/modal/useModal';
import { useDialogError } from '../frame/dialogError';
import { useWorkspaceState } from '../frame/WorkspaceFrame';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import { formatMoney, formatNumber } from '../format/format';
import { confirmReturnCommand } from './historyCommands';
import { chooseReturnType, closeReturn } from './historyOperations';
import { useHistoryPanel, type ReturnDraft } from './historyPanel';
import { exchangeCandidates, RETURN_NEEDS_CUSTOMER_MESSAGE, RETURN_TYPES, returnCredit, returnRows } from './historyRules';
import './history.css';

export function ReturnDialog({ store }: { store: WorkspaceStore }) {
  const { returning } = useHistoryPanel(store);
  if (!returning) return null;
  // A new dialog starts from the returnable quantities again, or from the request waiting for an answer.
  return <ReturnForm key={returning.dialogId} store={store} draft={returning} />;
}

function ReturnForm({ store, draft }: { store: WorkspaceStore; draft: ReturnDraft }) {
  const { busy, salesHistory } = useWorkspaceState(store);
  const error = useDialogError(store, true);
  const { sale, type, sent } = draft;
  const rows = returnRows(sale);
  const [quantities, setQuantities] = useState<Record<string, string>>(() => Object.fromEntries(rows.map((row) => {
    // Nothing comes back until the operator says how much of each item.
    if (!sent) return [row.item.id, '0'];
    const item = sent.items.find((entry) => entry.saleItemId === row.item.id);
    return [row.item.id, String(item?.quantity ?? 0)];
  })));
  const [replacementSaleId, setReplacementSaleId] = useState(sent?.replacementSaleId ?? '');
  const [reason, setReason] = useState(sent?.reason ?? '');
  const locked = sent !== undefined;
  const confirm = confirmReturnCommand({ reason, replacementSaleId, quantities });
  const withoutCustomer = type === 'RETURN' && !sale.customer;
  const credit = returnCredit(sale, quantities);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    runCommand(confirm, store);
  };
  const dialogRef = useModal<HTMLFormElement>({
    onEscape: escapeAsking(() => closeReturn(store), () => !locked && reason.trim() !== ''),
  });

  return (
    <div className="modal-backdrop">
      <form
        ref={dialogRef}
        className="return-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="return-title"
        onSubmit={submit}
      >
        <header className="return-header">
          <div>
            <span className="history-eyebrow">Pós-venda rastreável</span>
            <h2 id="return-title">Trocar ou devolver</h2>
            <p>{`Venda ${sale.number} · ${formatMoney(sale.total)}`}</p>
          </div>
          <button type="button" className="secondary return-close" aria-label="Fechar troca ou devolução" onClick={() => closeReturn(store)}>
            ×
          </button>
        </header>

        {error && error !== RETURN_NEEDS_CUSTOMER_MESSAGE && <p className="history-dialog-error" role="alert">{error}</p>}

        <div className="return-type-selector">
          {RETURN_TYPES.map((entry) => (
            <button
              key={entry.type}
              type="button"
              className={entry.type === type ? 'active' : undefined}
              aria-pressed={entry.type === type}
              disabled={locked}
              onClick={() => chooseReturnType(store, entry.type)}
            >
              <strong>{entry.label}</strong>
              <small>{entry.description}</small>
            </button>
          ))}
        </div>

        {withoutCustomer && <p className="pos-error">{RETURN_NEEDS_CUSTOMER_MESSAGE}</p>}

        <table className="return-items">
          <thead>
            <tr>
              <th scope="col">Item</th>
              <th scope="col">Vendido</th>
              <th scope="col">Já devolvido</th>
              <th scope="col">Devolver</th>
              <th scope="col">Valor</th>
            </tr>
          </thead>
          <tbody>
            {rows.map(({ item, sold, returned, returnable }) => (
              <tr key={item.id}>
                <td>
                  <strong>{item.name}</strong>
                  <small>{item.sku}</small>
                </td>
                <td>{formatNumber(sold)}</td>
                <td>{formatNumber(returned)}</td>
                <td>
                  <input
                    type="number"
                    name={`quantity:${item.id}`}
                    aria-label={`Devolver ${item.name}`}
                    min={0}
                    max={returnable}
                    step="0.000001"
                    disabled={returnable === 0 || locked}
                    value={quantities[item.id] ?? ''}
                    onChange={(event) => setQuantities({ ...quantities, [item.id]: event.target.value })}
                  />
                </td>
                <td className="return-credit">{formatMoney(centsAmount(credit.lines[item.id] ?? 0))}</td>
              </tr>
            ))}
          </tbody>
          <tfoot>
            <tr>
              <th scope="row" colSpan={4}>{type === 'RETURN' ? 'Total a creditar ao cliente' : 'Total devolvido na troca'}</th>
              <td className="return-credit-total">{formatMoney(centsAmount(credit.total))}</td>
            </tr>
          </tfoot>
        </table>

        {type === 'EXCHANGE' && (
          <label className="return-field">
            Nova venda finalizada
            <select
              name="replacementSaleId"
              required
              disabled={locked}
              value={replacementSaleId}
              onChange={(event) => setReplacementSaleId(event.target.value)}
            >
              <option value="">Selecione</option>
              {exchangeCandidates(sale, salesHistory).map((candidate) => (
                <option key={candidate.id} value={candidate.id}>{`${candidate.number} · ${formatMoney(candidate.total)}`}</option>
              ))}
            </select>
          </label>
        )}

        <label className="return-field">
          Motivo
          <textarea name="reason" rows={2} required minLength={3} disabled={locked} value={reason} onChange={(event) => setReason(event.target.value)} />
        </label>

        <footer className="return-footer">
          <button type="button" className="secondary" onClick={() => closeReturn(store)}>Cancelar</button>
          <button type="submit" className="finalize-payment" disabled={!isEnabled(confirm, store)}>
            {busy ? 'Processando…' : confirm.label}
          </button>
        </footer>
      </form>
    </div>
  );
}
