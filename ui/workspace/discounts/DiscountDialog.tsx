// The discount dialog: the type, the value and a live preview of the base, the discount and the total,
// with the computation's refusal while a value is typed. It renders the open dialog of grantDiscount.ts.
import { useState, type FormEvent } from 'react';
import { escapeAsking, useModal } from '../../core/modal/useModal';
import { useWorkspaceState } from '../frame/WorkspaceFrame';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import { discountPreview, parseDiscountValue, VALUE_LABEL, type DiscountType } from './discountRules';
import { answerDiscountDialog, discountDialogAgain, discountDialogBase, type RetriedRequest } from './grantDiscount';
import './discounts.css';

export function DiscountDialog({ store }: { store: WorkspaceStore }) {
  const { discountOpen } = useWorkspaceState(store);
  if (!discountOpen) return null;
  return <DiscountForm store={store} base={discountDialogBase(store)} again={discountDialogAgain(store)} />;
}

function DiscountForm({ store, base, again }: { store: WorkspaceStore; base: number; again?: RetriedRequest }) {
  // Sent back after a refused PIN: the form comes back as it was typed.
  const [type, setType] = useState<DiscountType>(again?.request.type ?? 'MANUAL_PERCENTAGE');
  const [valueText, setValueText] = useState(again ? String(again.request.value) : '');
  const dialogRef = useModal<HTMLFormElement>({
    onEscape: escapeAsking(() => answerDiscountDialog(store), () => valueText.trim() !== ''),
  });
  const preview = discountPreview(base, type, valueText);

  // Submitting anyway (Enter with a refused value) hands the request on: the flow shows the refusal again.
  const submit = (event: FormEvent) => {
    event.preventDefault();
    answerDiscountDialog(store, { type, value: parseDiscountValue(valueText) ?? Number.NaN });
  };

  const percentage = type === 'MANUAL_PERCENTAGE';
  return (
    <div className="modal-backdrop">
      <form
        ref={dialogRef}
        className="prompt-dialog discount-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="discount-title"
        onSubmit={submit}
      >
        <h2 id="discount-title">Aplicar desconto</h2>
        {again?.message && <p className="form-error" role="alert">{again.message}</p>}
        <label className="prompt-field">
          Tipo de desconto
          <select
            value={type}
            onChange={(event) => {
              setType(event.target.value as DiscountType);
              setValueText('');
            }}
          >
            <option value="MANUAL_PERCENTAGE">Percentual (%)</option>
            <option value="MANUAL_AMOUNT">Valor em reais (R$)</option>
          </select>
        </label>
        <label className="prompt-field">
          {VALUE_LABEL[type]}
          <input
            autoFocus
            required
            type="number"
            min="0.01"
            step="0.01"
            max={percentage ? '100' : String(base)}
            value={valueText}
            onChange={(event) => setValueText(event.target.value)}
          />
        </label>
        <dl className="discount-preview" aria-live="polite">
          <div>
            <dt>Base após promoções</dt>
            <dd>{preview.base}</dd>
          </div>
          <div>
            <dt>Desconto</dt>
            <dd>{preview.discount}</dd>
          </div>
          <div className="discount-preview-total">
            <dt>Total com desconto</dt>
            <dd>{preview.total}</dd>
          </div>
        </dl>
        {preview.message && (
          <p className="hardware-notice error" role="alert">
            {preview.message}
          </p>
        )}
        <p className="discount-note">Substitui o desconto manual anterior e mantém a autorização do gestor.</p>
        <div className="prompt-actions">
          <button type="button" className="secondary" onClick={() => answerDiscountDialog(store)}>
            Cancelar
          </button>
          <button type="submit" disabled={!preview.request}>
            Continuar
          </button>
        </div>
      </form>
    </div>
  );
}
