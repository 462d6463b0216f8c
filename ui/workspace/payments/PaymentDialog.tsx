// The payment dialog of the current sale: one line per payment row, the balance, the NFC-e option and the
// confirmation. It renders the store's state; the rules are in paymentRows.ts and the flow in paymentFlow.ts.
import { useMemo } from 'react';
import { isEnabled, keyCap, runCommand } from '../../core/commands/command';
import { escapeAsking, useModal } from '../../core/modal/useModal';
import { SCAN_FIELD_ATTRIBUTE, SCAN_FIELD_UNDO } from '../../devices/wedgeTarget';
import { openCalculatorCommand } from '../frame/frameCommands';
import { useDialogError } from '../frame/dialogError';
import { useWorkspaceState } from '../frame/WorkspaceFrame';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import { formatMoney } from '../format/format';
import {
  addPaymentRowCommand,
  cancelTefApprovalsCommand,
  closePaymentCommand,
  confirmPaymentCommand,
  METHOD_FIELD_LABEL,
  pickPaymentMethodCommand,
  removePaymentRowCommand,
  TENDERED_FIELD_LABEL,
} from './paymentCommands';
import {
  canRemoveRow,
  editRow,
  paymentBusy,
  usesOfflinePath,
  usesPayerClient,
  type OfflineFinalizeCheck,
} from './paymentFlow';
import {
  CARD_BRANDS,
  PAYMENT_METHODS,
  finalizationUnknown,
  isApprovedCardRow,
  paymentBalance,
  rowLocked,
  rowsOf,
  settledAmountText,
  withManualCard,
  withMethod,
  type CardType,
  type PaymentMethod,
  type PaymentRow,
} from './paymentRows';
import { PAYER_OTHER_SALE_NOTE, PAYER_PROTECTED_NOTE, otherSaleAttempt } from './payerSteps';
import { chargedCardType } from './tefCharge';
import './payments.css';

const MANUAL_CARD_NOTE = 'Registro de pagamento já aprovado na máquina externa. Não aciona o TEF.';
const MANUAL_CARD_FISCAL_NOTE = 'Na NFC-e será informado como não integrado. O registro manual não substitui a vinculação '
  + 'tecnológica exigida pela legislação; confirme a aplicação com o contador.';
const FISCAL_HINT_ONLINE = 'A nota será enviada ao emissor fiscal configurado para a empresa após a venda ser gravada.';
const FISCAL_HINT_OFFLINE = 'Será enviada automaticamente quando a conexão retornar.';

export interface PaymentDialogProps {
  store: WorkspaceStore;
  /** Checks other parts of the workspace add to an offline finalisation (run before any card is charged). */
  offlineChecks?: readonly OfflineFinalizeCheck[];
}

const NO_CHECKS: readonly OfflineFinalizeCheck[] = [];

export function PaymentDialog({ store, offlineChecks = NO_CHECKS }: PaymentDialogProps) {
  const state = useWorkspaceState(store);
  const confirmCommand = useMemo(() => confirmPaymentCommand(offlineChecks), [offlineChecks]);
  const open = state.paymentOpen && state.sale !== null;
  const error = useDialogError(store, open);
  const dialogRef = useModal<HTMLElement>({
    onEscape: escapeAsking(() => runCommand(closePaymentCommand, store), () => paymentTyped(rowsOf(store.state))),
    onEnter: () => runCommand(confirmCommand, store),
    initialFocus: (root) => root.querySelector<HTMLElement>(`input[aria-label="${TENDERED_FIELD_LABEL}"]:not([disabled])`),
  }, open);
  if (!open || !state.sale) return null;
  const busy = paymentBusy(state);
  const rows = rowsOf(state);
  const total = state.sale.total;
  const balance = paymentBalance(rows, total);
  const payer = usesPayerClient(store);
  const payerElsewhere = otherSaleAttempt(store, state.sale.id) !== null;
  const sentUnanswered = finalizationUnknown(rows);
  const confirmLabel = busy
    ? 'Processando…'
    : state.payerProtected ? 'Consultar pagamento Payer e concluir' : 'Confirmar pagamento e imprimir';

  return (
    <div className="payment-overlay">
      <section ref={dialogRef} className="payment-dialog" role="dialog" aria-modal="true" aria-labelledby="payment-title">
        <header className="payment-header">
          <div>
            <h2 id="payment-title">Pagamento misto</h2>
            <strong className="payment-total">{formatMoney(total)}</strong>
          </div>
          <div className="payment-header-actions">
            <button type="button" className="secondary" disabled={busy} onClick={() => runCommand(openCalculatorCommand, store)}>
              {keyCap(openCalculatorCommand)}
            </button>
            {/* The key beside the button, not in it: the button's name is what it does. */}
            <kbd className="payment-key-hint">Esc</kbd>
            <button
              type="button"
              className="payment-close"
              aria-label={closePaymentCommand.label}
              disabled={busy}
              onClick={() => runCommand(closePaymentCommand, store)}
            >
              ×
            </button>
          </div>
        </header>

        {error && <p className="payment-error" role="alert">{error}</p>}
        {state.payerProtected && <p className="payment-note">{PAYER_PROTECTED_NOTE}</p>}
        {payerElsewhere && <p className="payment-note payer-elsewhere">{PAYER_OTHER_SALE_NOTE}</p>}

        <div className="payment-rows">
          {rows.map((row, index) => (
            <PaymentRowLine
              key={row.id}
              store={store}
              row={row}
              last={index === rows.length - 1}
              busy={busy}
              locked={rowLocked(row, state.payerProtected)}
              removable={canRemoveRow(state, row)}
              payer={payer}
              payerElsewhere={payerElsewhere}
              issueFiscal={state.issueFiscal}
            />
          ))}
        </div>

        {!payer && rows.some(isApprovedCardRow) && (
          <button
            type="button"
            className="secondary payment-cancel-tef"
            disabled={busy}
            onClick={() => runCommand(cancelTefApprovalsCommand, store)}
          >
            {cancelTefApprovalsCommand.label}
          </button>
        )}

        <dl className="payment-balance">
          <div>
            <dt>Informado</dt>
            <dd>{formatMoney(balance.paid / 100)}</dd>
          </div>
          <div>
            <dt>Troco em dinheiro</dt>
            <dd>{formatMoney(balance.change / 100)}</dd>
          </div>
          {balance.missing > 0 && (
            <div className="payment-missing">
              <dt>Falta receber</dt>
              <dd>{formatMoney(balance.missing / 100)}</dd>
            </div>
          )}
          {balance.excess > 0 && (
            <p className="payment-excess">
              {`Distribuição acima do total: ${formatMoney(balance.excess / 100)}. Ajuste os valores dos pagamentos.`}
            </p>
          )}
        </dl>

        <label className="fiscal-sale-option">
          <input
            type="checkbox"
            checked={state.issueFiscal}
            disabled={busy || sentUnanswered}
            onChange={(event) => store.set({ issueFiscal: event.target.checked })}
          />
          Emitir NFC-e
        </label>
        <p className="fiscal-sale-hint">{usesOfflinePath(store) ? FISCAL_HINT_OFFLINE : FISCAL_HINT_ONLINE}</p>

        <button
          type="button"
          className="finalize-payment"
          disabled={busy}
          onClick={() => runCommand(confirmCommand, store)}
        >
          {confirmLabel}
        </button>
        <p className="payment-keys" aria-label="Teclas do pagamento">
          <span><kbd>Enter</kbd> Confirmar</span>
          {[pickPaymentMethodCommand, addPaymentRowCommand].map((command) => (
            <span key={command.name}><kbd>{command.keyLabel}</kbd> {command.label}</span>
          ))}
          <span><kbd>Esc</kbd> Fechar</span>
        </p>
      </section>
    </div>
  );
}

/**
 * On the amount fields (the tendered amount has the focus when the dialog opens): a scanner read aimed at
 * them is heard and refused, its Enter never confirms the payment, and its digits leave the field again.
 */
const READS_HEARD = { [SCAN_FIELD_ATTRIBUTE]: SCAN_FIELD_UNDO };

/** Whether the rows hold anything typed beyond the one cash row for the total that opening the dialog gives. */
function paymentTyped(rows: readonly PaymentRow[]): boolean {
  if (rows.length !== 1) return rows.length > 1;
  const [row] = rows;
  const value = (text: string) => Number(text.trim().replace(',', '.'));
  return row.method !== 'CASH' || (row.tenderedAmount.trim() !== '' && value(row.tenderedAmount) !== value(row.amount));
}

interface RowLineProps {
  store: WorkspaceStore;
  row: PaymentRow;
  last: boolean;
  busy: boolean;
  locked: boolean;
  removable: boolean;
  payer: boolean;
  /** A pending Payer attempt of another sale: the Payer's card method waits for it. */
  payerElsewhere: boolean;
  issueFiscal: boolean;
}

function PaymentRowLine({ store, row, last, busy, locked, removable, payer, payerElsewhere, issueFiscal }: RowLineProps) {
  const edit = (change: (current: PaymentRow) => PaymentRow) => editRow(store, row.id, change);
  const fixed = busy || locked;
  const fixedAfterSending = busy || row.finalizeOutcomeUnknown === true;
  return (
    <div className="payment-row" data-row-id={row.id}>
      <div className="payment-row-fields">
        <select
          aria-label={METHOD_FIELD_LABEL}
          value={row.method}
          disabled={fixed}
          onChange={(event) => edit((current) => withMethod(current, event.target.value as PaymentMethod))}
        >
          {PAYMENT_METHODS.map(({ method, name }) => {
            const waiting = method === 'CARD_TEF' && payerElsewhere;
            return <option key={method} value={method} disabled={waiting}>{waiting ? `${name} — pendência Payer` : name}</option>;
          })}
        </select>
        <input
          aria-label="Valor do pagamento"
          {...READS_HEARD}
          type="number"
          step="0.01"
          min="0"
          value={row.amount}
          disabled={fixed}
          onChange={(event) => edit((current) => ({ ...current, amount: event.target.value }))}
          onBlur={() => edit((current) => ({ ...current, amount: settledAmountText(current.amount) }))}
        />
        {row.method === 'CARD_TEF' && (
          // The type the card is charged as, which is also the type recorded for it.
          <select
            aria-label={payer ? 'Tipo de cartão Payer' : 'Tipo de cartão TEF'}
            value={chargedCardType(row)}
            disabled={fixed}
            onChange={(event) => edit((current) => ({ ...current, cardType: event.target.value as CardType }))}
          >
            <option value="DEBIT">Débito</option>
            <option value="CREDIT">{payer ? 'Crédito à vista' : 'Crédito'}</option>
          </select>
        )}
        {row.method === 'CASH' && (
          <input
            aria-label={TENDERED_FIELD_LABEL}
            {...READS_HEARD}
            type="number"
            step="0.01"
            min="0"
            placeholder="Recebido"
            value={row.tenderedAmount}
            disabled={fixedAfterSending}
            onChange={(event) => edit((current) => ({ ...current, tenderedAmount: event.target.value }))}
            onBlur={() => edit((current) => ({ ...current, tenderedAmount: settledAmountText(current.tenderedAmount) }))}
          />
        )}
        <button
          type="button"
          className="payment-remove"
          aria-label="Remover pagamento"
          disabled={!removable}
          onClick={() => runCommand(removePaymentRowCommand(row.id), store)}
        >
          ×
        </button>
        {last && (
          <>
            <button
              type="button"
              className="payment-add"
              aria-label="Adicionar pagamento"
              disabled={!isEnabled(addPaymentRowCommand, store)}
              onClick={() => runCommand(addPaymentRowCommand, store)}
            >
              +
            </button>
            <kbd className="payment-key-hint">{addPaymentRowCommand.keyLabel}</kbd>
          </>
        )}
      </div>
      {row.method === 'CARD_TEF' && isApprovedCardRow(row) && (
        <p className="payment-row-status approved">{`Aprovado no TEF · ${row.reference}`}</p>
      )}
      {row.method === 'CARD_TEF' && row.tefOutcomeUnknown && !busy && (
        <p className="payment-row-status unknown">Resultado desconhecido · confirme novamente para consultar</p>
      )}
      {row.finalizeOutcomeUnknown && !busy && (
        <p className="payment-row-status unknown">Enviado sem resposta do servidor · confirme novamente para reenviar</p>
      )}
      {row.method === 'CARD_MANUAL' && (
        <div className="manual-card-options">
          <label>
            Tipo de cartão
            <select
              aria-label="Tipo de cartão manual"
              value={row.cardType ?? ''}
              disabled={fixedAfterSending}
              onChange={(event) => edit((current) => withManualCard(current, { cardType: event.target.value as CardType | '' }))}
            >
              <option value="">Selecione crédito ou débito</option>
              <option value="CREDIT">Crédito</option>
              <option value="DEBIT">Débito</option>
            </select>
          </label>
          <label>
            Bandeira
            <select
              aria-label="Bandeira do cartão manual"
              value={row.cardBrand ?? ''}
              disabled={fixedAfterSending}
              onChange={(event) => edit((current) => withManualCard(current, { cardBrand: event.target.value }))}
            >
              <option value="">Selecione a bandeira</option>
              {CARD_BRANDS.map(({ code, name }) => <option key={code} value={code}>{name}</option>)}
            </select>
          </label>
          <p>{MANUAL_CARD_NOTE}</p>
          {issueFiscal && <p>{MANUAL_CARD_FISCAL_NOTE}</p>}
        </div>
      )}
    </div>
  );
}
