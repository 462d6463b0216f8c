// The payment rows of the open sale, kept in the encrypted store while a local TEF card charge may exist
// for them, so that a crash, a power cut or a forced close between a card's approval and the sale's
// recording loses nothing: the rows (their ids are the charges' idempotency keys), the approvals, the
// unknown outcomes, the sale and its finalisation key. They are written before a card is charged and after
// every outcome, removed once no row holds a charge or the sale is recorded (the outbox removes them itself
// when it takes an offline sale), and read back when the workspace starts. The Payer checkout keeps its
// own ledger and is not kept here.
import { clearSalePaymentState, getSalePaymentState, saveSalePaymentState } from '../../bridge/commands';
import { failureMessage } from '../../core/errors/failureMessage';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import type { Sale } from '../frame/types';
import { holdsCardCharge, rowsOf, type PaymentRow } from './paymentRows';

export const KEEP_BEFORE_CHARGE_FAILED = 'O pagamento no cartão não foi gravado neste computador e o cartão não foi cobrado';
export const KEEP_AFTER_CHARGE_FAILED = 'O resultado da cobrança no cartão não foi gravado neste computador. '
  + 'Conclua a venda agora; se o PDV for reiniciado antes, confirme o pagamento novamente para consultar a mesma transação';
export const READ_KEPT_FAILED = 'Não foi possível ler o pagamento no cartão guardado neste computador';
export const UNREADABLE_KEPT_MESSAGE = 'O pagamento no cartão guardado neste computador está ilegível. '
  + 'Consulte as transações do integrador TEF antes de cobrar o cliente novamente.';

export const restoredNotice = (number: string): string =>
  `Venda ${number} retomada com pagamento no cartão ainda não gravado. Confirme o pagamento para concluí-la; não cobre o cliente de outra forma.`;

/** What is kept for one sale. */
export interface KeptPayment {
  sale: Sale;
  saleIsLocal: boolean;
  issueFiscal: boolean;
  rows: PaymentRow[];
  /**
   * The online finalisation sent (or about to be sent) with its idempotency key, so that after a restart
   * confirming sends that same request under that same key; null before any was sent.
   */
  finalize: KeptFinalization | null;
}

export interface KeptFinalization {
  request: unknown;
  key: string;
}

/** Whether the current rows are to be kept: a local TEF client, and a row that may hold a charge. */
export function rowsToKeep(store: WorkspaceStore): boolean {
  return store.inputs.configuration?.tefMode !== 'PAYER' && rowsOf(store.state).some(holdsCardCharge);
}

function keptOf(store: WorkspaceStore, sale: Sale, finalize: KeptFinalization | null): KeptPayment {
  const { saleIsLocal, issueFiscal } = store.state;
  return { sale, saleIsLocal, issueFiscal, rows: rowsOf(store.state), finalize };
}

/**
 * Writes the current rows of `sale` before a card is charged; a failure throws with the operator's message
 * (nothing is to be charged then).
 */
export async function keepBeforeCharge(store: WorkspaceStore, sale: Sale, finalize: KeptFinalization | null): Promise<void> {
  try {
    await saveSalePaymentState(sale.id, keptOf(store, sale, finalize));
  } catch (error) {
    throw new Error(`${KEEP_BEFORE_CHARGE_FAILED} (${failureMessage(error, 'falha no armazenamento local').replace(/\.$/, '')}).`);
  }
}

/**
 * After an outcome (approval, refusal, unknown, cancellation): keeps the rows while one may hold a charge,
 * else removes them. A failure is shown and stops nothing: what stays kept then is the earlier write, with
 * the same idempotency keys, so confirming after a restart asks the integrator for the same transaction.
 */
export async function updateKept(
  store: WorkspaceStore, saleId: string, sale: Sale | null, finalize: KeptFinalization | null,
): Promise<void> {
  try {
    if (!rowsToKeep(store)) await clearSalePaymentState(saleId);
    else if (sale?.id === saleId) await saveSalePaymentState(saleId, keptOf(store, sale, finalize));
  } catch (error) {
    store.setError(`${KEEP_AFTER_CHARGE_FAILED} (${failureMessage(error, 'falha no armazenamento local').replace(/\.$/, '')}).`);
  }
}

/** The sale was recorded: its rows are no longer kept. A failure is shown (the sale itself is recorded). */
export async function forgetKept(store: WorkspaceStore, saleId: string): Promise<string | null> {
  try {
    await clearSalePaymentState(saleId);
    return null;
  } catch (error) {
    return failureMessage(error, 'falha no armazenamento local');
  }
}

function isRow(value: unknown): value is PaymentRow {
  const row = value as PaymentRow;
  return !!row && typeof row === 'object' && typeof row.id === 'string' && row.id !== '' && typeof row.saleId === 'string'
    && typeof row.method === 'string' && typeof row.amount === 'string' && typeof row.reference === 'string';
}

/** The kept record as the workspace wrote it; anything else is unreadable (null). */
export function readKept(saleId: string, payload: unknown): KeptPayment | null {
  const kept = payload as KeptPayment;
  if (!kept || typeof kept !== 'object' || !kept.sale || typeof kept.sale !== 'object' || kept.sale.id !== saleId) return null;
  if (!Array.isArray(kept.rows) || !kept.rows.every(isRow)) return null;
  const finalize = kept.finalize ?? null;
  if (finalize !== null && (typeof finalize !== 'object' || typeof finalize.key !== 'string' || finalize.key === ''
    || !finalize.request || typeof finalize.request !== 'object')) return null;
  return { ...kept, finalize, saleIsLocal: kept.saleIsLocal === true, issueFiscal: kept.issueFiscal === true };
}

/** The kept record, `null` when none is kept; throws with the operator's message when it cannot be read. */
export async function loadKept(): Promise<KeptPayment | null> {
  let held: Awaited<ReturnType<typeof getSalePaymentState>>;
  try {
    held = await getSalePaymentState();
  } catch (error) {
    throw new Error(`${READ_KEPT_FAILED} (${failureMessage(error, 'falha no armazenamento local').replace(/\.$/, '')}).`);
  }
  if (!held) return null;
  const kept = readKept(held.saleId, held.payload);
  if (!kept) throw new Error(UNREADABLE_KEPT_MESSAGE);
  return kept;
}
