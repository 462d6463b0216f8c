// The Payer checkout's steps inside the payment. A card charge through the Payer is an attempt recorded in
// the local ledger before its order is sent; while it is unsettled the same card must not be charged twice
// and no other Payer charge may start, while other sales go on by other means. So:
// - opening the payment of the sale that holds the attempt rebuilds its protected card row (same id, amount
//   and card type), so that confirming resumes the same attempt instead of charging again;
// - confirming compares the rows with the attempt, in a fixed order, before anything is charged;
// - an online finalisation that used the Payer tells the ledger that the sale is recorded.
// The workspace never settles or discards an attempt itself.
import { isNativeHost } from '../../bridge/native';
import type { PayerAttempt } from '../../bridge/types';
import { payerClientOf } from '../../devices/payer/PayerCheckoutClient';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import type { Sale } from '../frame/types';
import { amountText, cashRow, cents, type CardType, type PaymentRow } from './paymentRows';

export const PAYER_OTHER_CONFIGURATION_MESSAGE = 'Esta venda possui uma tentativa Payer. Volte à configuração Payer de '
  + 'origem para consultar o pagamento; outras vendas podem continuar.';
export const PAYER_OTHER_SALE_MESSAGE = 'O Payer tem uma pendência de outra venda. Use um meio independente ou consulte '
  + 'a pendência; não repita a cobrança no Checkout.';
export const PAYER_PROTECTED_ROWS_MESSAGE = 'Esta venda possui uma tentativa Payer protegida. Consulte o resultado antes '
  + 'de trocar o pagamento; outras vendas podem continuar por meios independentes.';
export const PAYER_ORIGIN_CONFIGURATION_MESSAGE = 'Consulte esta tentativa na configuração Payer de origem antes de '
  + 'concluir a mesma venda.';
export const PAYER_OFFLINE_MESSAGE = 'Reconecte ao TAVRIN antes de cobrar pela Payer.';
export const PAYER_ONE_ROW_MESSAGE = 'Use apenas um pagamento Payer por venda nesta versão.';
export const PAYER_COMPLETE_FAILED_MESSAGE = 'Venda gravada; pagamento Payer precisa de conciliação local. Não repita a cobrança.';
export const PAYER_PROTECTED_NOTE = 'A ordem Payer está protegida contra reenvio. A confirmação consulta a mesma tentativa; '
  + 'não faça nova cobrança no Checkout.';
export const PAYER_OTHER_SALE_NOTE = 'Há uma pendência de outra venda no Payer. Esta venda pode ser concluída com dinheiro, '
  + 'Pix manual ou cartão manual. Apenas o TEF Payer aguarda a resolução.';

/** The Payer client when it is the configured TEF client. */
export const payerClientIn = (store: WorkspaceStore) => payerClientOf(store.inputs.hardware.tef);

/** A pending attempt of a sale other than `saleId`, as last read (the dialog's notes and method list follow it). */
export function otherSaleAttempt(store: WorkspaceStore, saleId: string | undefined): PayerAttempt | null {
  const attempt = store.state.payerAttempt;
  return attempt && attempt.saleId !== saleId ? attempt : null;
}

/**
 * Reads the pending attempt through the busy runner; nothing when the read failed (its message is then on
 * screen). Outside the host and without the Payer client there is none to read, and nothing is asked.
 */
export async function readPendingAttempt(store: WorkspaceStore): Promise<{ ok: true; attempt: PayerAttempt | null } | { ok: false }> {
  if (!pendingReadNeeded(store)) {
    noPendingAttempt(store);
    return { ok: true, attempt: null };
  }
  const read = await store.runBusy(() => store.readPayerAttempt());
  if (!read.ok) return read;
  return { ok: true, attempt: read.value };
}

/** Outside the host and without the Payer client there is no pending attempt. */
export function noPendingAttempt(store: WorkspaceStore): void {
  if (store.state.payerAttempt !== null) store.set({ payerAttempt: null });
}

/** Whether opening the payment has to wait for a read of the pending attempt. */
export const pendingReadNeeded = (store: WorkspaceStore): boolean => payerClientIn(store) !== null || isNativeHost();

/**
 * The rows that resume the attempt of this sale: its protected card row (the attempt's id, amount and card
 * type), then cash for what the sale's total leaves open.
 */
export function protectedRows(attempt: PayerAttempt, sale: Pick<Sale, 'id' | 'total'>, cashId: string): PaymentRow[] {
  const rows: PaymentRow[] = [{
    id: attempt.id,
    saleId: sale.id,
    method: 'CARD_TEF',
    amount: amountText(attempt.amount),
    tenderedAmount: '',
    reference: '',
    cardType: attempt.paymentType as CardType,
  }];
  const open = cents(sale.total) - cents(attempt.amount);
  if (open > 0) rows.push(cashRow(cashId, sale.id, open / 100));
  return rows;
}

export interface PayerGuardContext {
  /** The pending attempt as just read. */
  attempt: PayerAttempt | null;
  saleId: string;
  /** The configured TEF client is the Payer client. */
  payerClient: boolean;
  offline: boolean;
}

/** The rows against the pending attempt, before anything is charged; throws the first refusal. */
export function checkPayerRows(rows: readonly PaymentRow[], { attempt, saleId, payerClient, offline }: PayerGuardContext): void {
  const cardRows = rows.filter((row) => row.method === 'CARD_TEF');
  if (attempt && attempt.saleId !== saleId && cardRows.length > 0) throw new Error(PAYER_OTHER_SALE_MESSAGE);
  if (attempt && attempt.saleId === saleId) {
    const [row] = cardRows;
    const same = cardRows.length === 1 && row.id === attempt.id && Number(row.amount) === attempt.amount
      && (row.cardType || 'DEBIT') === attempt.paymentType;
    if (!same) throw new Error(PAYER_PROTECTED_ROWS_MESSAGE);
    if (!payerClient) throw new Error(PAYER_ORIGIN_CONFIGURATION_MESSAGE);
  }
  if (payerClient && cardRows.length > 0) {
    if (offline) throw new Error(PAYER_OFFLINE_MESSAGE);
    if (cardRows.length > 1) throw new Error(PAYER_ONE_ROW_MESSAGE);
  }
}

/**
 * After an online finalisation whose rows charged the Payer: the ledger binds the approved attempt to the
 * recorded sale. A failure leaves the sale finalised and says that the attempt needs reconciling.
 */
export async function completePayerAttempt(store: WorkspaceStore, saleId: string, rows: readonly PaymentRow[]): Promise<void> {
  const client = payerClientIn(store);
  if (!client || !rows.some((row) => row.method === 'CARD_TEF')) return;
  const completed = await store.runBusy(() => client.completeSale(saleId));
  if (!completed.ok) store.setError(PAYER_COMPLETE_FAILED_MESSAGE);
  else store.set({ payerAttempt: null });
}
