// The payment of the current sale on the workspace store: opening the dialog, editing its rows, confirming
// (checks, TEF charges, the online or offline finalisation, receipt and drawer), cancelling approved card
// charges, and the guard that keeps a sale holding a card charge from being discarded.
//
// A card must never be charged twice and an approved charge must never be lost:
// - every check that can refuse the sale (amounts, signed account, the offline policy) runs before the
//   first charge;
// - each TEF row is charged with its own id as idempotency key and its approval is written into the rows
//   at once; the rows outlive the dialog (only "new sale" clears them), and reopening the payment keeps the
//   rows that hold a charge;
// - a row whose authorisation got no readable answer stays locked, so that confirming again re-sends the
//   same key;
// - with a local TEF the rows are also kept in the encrypted store before a card is charged and after every
//   outcome (keptPayment.ts), so a restart finds the approvals and the same keys: the workspace restores
//   the sale when it starts and confirming records it once; a finalisation sent is kept with them, so after
//   a restart confirming sends that same request under that same key;
// - the online finalise call's key belongs to its request (the sale, the payment entries, the NFC-e
//   choice): after an answer that was lost or timed out the rows are locked and confirming sends that
//   same request with that same key until the ERP answers it; only a definite refusal frees the rows,
//   and the next request, whatever it is, gets a new key;
// - with the Payer checkout, the ledger's pending attempt decides the rows (payerSteps.ts).
import { receiptHeader } from '../receipt/receiptHeader';
import type { CentralApiClient } from '../../core/api/CentralApiClient';
import { outcomeUnknown } from '../../core/api/CentralApiError';
import type { FinalizePayment, JsonObject } from '../../core/api/types';
import { failureMessage, storeFailureMessage } from '../../core/errors/failureMessage';
import { beginSaleFinalization, endSaleFinalization } from '../../bridge/commands';
import { NO_SNAPSHOT_MESSAGE, NOTICE_CLEAR_MS, type WorkspaceState, type WorkspaceStore } from '../frame/WorkspaceStore';
import { PendingKeys } from '../frame/pendingKeys';
import { isSaleOpen, type Sale } from '../frame/types';
import {
  checkOfflinePolicy,
  finalizedLocalSale,
  offlineNotice,
  offlineTicket,
  SALE_NOT_RECORDED,
  saleCompletedPayload,
} from './offlineFinalization';
import { changeDue, NOT_CONFIRMED_MESSAGE, onlineNotice, printsOnlineReceipt } from './onlineFinalization';
import {
  addedRow,
  cashRow,
  cents,
  checkSignedAccount,
  completeManualCards,
  finalizationUnknown,
  holdsCardCharge,
  isApprovedCardRow,
  paymentEntry,
  payableRows,
  rowLocked,
  rowsOf,
  type PaymentRow,
} from './paymentRows';
import {
  PAYER_OTHER_CONFIGURATION_MESSAGE,
  checkPayerRows,
  completePayerAttempt,
  noPendingAttempt,
  payerClientIn,
  pendingReadNeeded,
  protectedRows,
  readPendingAttempt,
} from './payerSteps';
import { forgetKept, keepBeforeCharge, loadKept, restoredNotice, rowsToKeep, updateKept, type KeptFinalization } from './keptPayment';
import { printFailedMessage, printWithCopies } from './printing';
import { approvedRow, chargedCardType, classifyTefFailure, staysUnknown, tefRequest, unknownOutcomeMessage } from './tefCharge';

export const NO_ITEMS_MESSAGE = 'Inclua itens antes de finalizar';
export const SALE_NOT_OPEN_MESSAGE = 'Esta venda não está aberta para pagamento.';
export const NO_CASH_TO_FINALIZE_MESSAGE = 'Abra o caixa antes de finalizar a venda.';
export const FINALIZE_FALLBACK_MESSAGE = 'Verifique os dispositivos';
export const FOREIGN_CHARGE_MESSAGE = 'Há pagamento no cartão de outra venda ainda não gravado. '
  + 'Retome aquela venda para concluí-la ou cancelar a aprovação antes de receber esta.';
export const APPROVED_CHARGE_GUARD_MESSAGE = 'Esta venda tem pagamento aprovado no cartão via TEF ainda não gravado. '
  + 'Conclua a venda ou use "Cancelar aprovações TEF" no pagamento antes de descartá-la.';
export const APPROVED_PAYER_GUARD_MESSAGE = 'Esta venda tem pagamento aprovado no cartão ainda não gravado. '
  + 'Conclua a venda antes de descartá-la.';
export const UNKNOWN_CHARGE_GUARD_MESSAGE = 'Esta venda tem cobrança no cartão com resultado desconhecido. '
  + 'Confirme o pagamento novamente para consultar a transação antes de descartar a venda.';
export const UNKNOWN_FINALIZE_GUARD_MESSAGE = 'A finalização desta venda ficou sem resposta do servidor. '
  + 'Confirme o pagamento novamente para reenviar o mesmo pedido antes de descartar a venda.';
export const FINALIZE_UNKNOWN_OFFLINE_MESSAGE = 'A finalização desta venda ficou sem resposta do servidor e não pode ser '
  + 'concluída offline. Aguarde a conexão com a API e confirme novamente para reenviar o mesmo pedido.';
export const APPROVALS_CANCELLED_NOTICE = 'Aprovações no cartão canceladas. Nenhum valor ficou cobrado por elas.';

export const KEPT_NOT_REMOVED_MESSAGE = 'O pagamento guardado neste computador não foi apagado; '
  + 'se a venda reaparecer após reiniciar, confirme o pagamento para consultar a mesma gravação';
export const finalizeUnknownMessage = (cause: string) => `Resultado da finalização desconhecido (${cause.replace(/\.$/, '')}). `
  + 'Os pagamentos ficaram travados: confirme novamente para reenviar o mesmo pedido e não receba de outra forma.';

export const finalizedWarning = (number: string, message: string) => `Venda ${number} concluída. Não repita a cobrança. ${message}`;

/** With the Payer checkout as TEF client (its card-type list, its metadata default; no reversals from here). */
export const usesPayerClient = (store: WorkspaceStore): boolean => store.inputs.configuration?.tefMode === 'PAYER';

/** Offline when the current sale was started offline or the terminal is offline now. */
export const usesOfflinePath = (store: WorkspaceStore): boolean => store.state.saleIsLocal || !store.inputs.online;

/**
 * The dialog's controls (and F10) rest while a step runs, a finalisation is in progress or an item is being
 * added: a sale paid while the scale weighs would be finalised without that item.
 */
export const paymentBusy = (state: Pick<WorkspaceState, 'busy' | 'finalizing' | 'adding'>): boolean =>
  state.busy || state.finalizing || state.adding;

/** Why the payment of the current sale cannot open, or null. */
export function openingRefusal(state: Pick<WorkspaceState, 'sale' | 'currentCash'>): string | null {
  const sale = state.sale;
  if (!sale || !sale.items?.length) return NO_ITEMS_MESSAGE;
  if (!isSaleOpen(sale)) return SALE_NOT_OPEN_MESSAGE;
  if (state.currentCash === null) return NO_CASH_TO_FINALIZE_MESSAGE;
  return null;
}

// ---- opening and editing --------------------------------------------------------------------------------

/**
 * Opens the payment of the current sale. When the Payer holds an attempt of this sale, its protected row is
 * rebuilt (see payerSteps.ts). Otherwise rows that hold a card charge of this sale are kept as they are (same
 * ids, so the same idempotency keys), with a cash row for what they leave open, or the rows become one cash
 * row of the total. Waits only when there is a pending attempt to read.
 */
export function openPayment(store: WorkspaceStore): void | Promise<void> {
  const refusal = openingRefusal(store.state);
  const sale = store.state.sale;
  if (refusal || !sale) {
    store.setError(refusal ?? NO_ITEMS_MESSAGE);
    return;
  }
  if (heldFinalization(store, sale.id)) {
    // The rows stay exactly as they were sent, with the NFC-e choice of that request.
    store.set({ issueFiscal: heldFinalization(store, sale.id)!.issueFiscal, paymentOpen: true, error: '' });
    return;
  }
  if (!pendingReadNeeded(store)) {
    noPendingAttempt(store);
    openWithRows(store, sale);
    return;
  }
  return (async () => {
    const read = await readPendingAttempt(store);
    if (!read.ok || store.state.sale?.id !== sale.id) return;
    const attempt = read.attempt;
    if (attempt?.saleId !== sale.id) {
      openWithRows(store, sale);
    } else if (!payerClientIn(store)) {
      store.setError(PAYER_OTHER_CONFIGURATION_MESSAGE);
    } else {
      store.set({ payerProtected: true, paymentRows: protectedRows(attempt, sale, store.randomUUID()), paymentOpen: true, error: '' });
    }
  })();
}

function openWithRows(store: WorkspaceStore, sale: Sale): void {
  const charged = rowsOf(store.state).filter(holdsCardCharge);
  if (charged.some((row) => row.saleId !== sale.id)) {
    store.setError(FOREIGN_CHARGE_MESSAGE);
    return;
  }
  const rows: PaymentRow[] = [...charged];
  const open = cents(sale.total) - charged.reduce((sum, row) => sum + cents(row.amount), 0);
  if (rows.length === 0 || open > 0) rows.push(cashRow(store.randomUUID(), sale.id, Math.max(0, open) / 100));
  store.set({ payerProtected: false, paymentRows: rows, issueFiscal: false, paymentOpen: true, error: '' });
}

export function closePayment(store: WorkspaceStore): void {
  store.set({ paymentOpen: false });
}

/** Changes one row unless it is locked (a card charge may exist, or the Payer protects it). */
export function editRow(store: WorkspaceStore, rowId: string, change: (row: PaymentRow) => PaymentRow): void {
  const { payerProtected } = store.state;
  if (paymentBusy(store.state)) return;
  store.set({
    paymentRows: rowsOf(store.state).map((row) => (row.id === rowId && !rowLocked(row, payerProtected) ? change(row) : row)),
  });
}

/** A new row, unless the rows wait for the answer to a finalisation. */
export function canAddRow(state: WorkspaceState): boolean {
  return !paymentBusy(state) && !finalizationUnknown(rowsOf(state));
}

export function addPaymentRow(store: WorkspaceStore): void {
  const sale = store.state.sale;
  if (!sale || !canAddRow(store.state)) return;
  store.set({ paymentRows: [...rowsOf(store.state), addedRow(store.randomUUID(), sale.id)] });
}

export function canRemoveRow(state: WorkspaceState, row: PaymentRow): boolean {
  return rowsOf(state).length > 1 && !rowLocked(row, state.payerProtected) && !paymentBusy(state);
}

export function removePaymentRow(store: WorkspaceStore, rowId: string): void {
  const row = rowsOf(store.state).find((entry) => entry.id === rowId);
  if (!row || !canRemoveRow(store.state, row)) return;
  store.set({ paymentRows: rowsOf(store.state).filter((entry) => entry.id !== rowId) });
}

/** Puts `updated` in the place of the row `rowId` (the row's own id unless it changes). */
function replaceRow(store: WorkspaceStore, updated: PaymentRow, rowId = updated.id): void {
  store.set({ paymentRows: rowsOf(store.state).map((row) => (row.id === rowId ? updated : row)) });
}

// ---- approved charges ------------------------------------------------------------------------------------

/**
 * Answers why the current sale may not be discarded now, or null. "Nova venda", cancelling the sale and
 * every other operation that drops or replaces the current sale call it first and show the message. Besides
 * the rows in memory, the Payer ledger's approved attempt of this sale counts: after a restart the rows are
 * gone, but the charge is still there and must be recorded with the sale.
 */
export function guardNewSale(store: WorkspaceStore): string | null {
  if (finalizationUnknown(rowsOf(store.state))) return UNKNOWN_FINALIZE_GUARD_MESSAGE;
  const charged = rowsOf(store.state).filter(holdsCardCharge);
  if (charged.some((row) => row.tefOutcomeUnknown)) return UNKNOWN_CHARGE_GUARD_MESSAGE;
  if (charged.length > 0) return usesPayerClient(store) ? APPROVED_PAYER_GUARD_MESSAGE : APPROVED_CHARGE_GUARD_MESSAGE;
  const { payerAttempt, sale } = store.state;
  if (sale && payerAttempt?.status === 'APPROVED' && payerAttempt.saleId === sale.id) return APPROVED_PAYER_GUARD_MESSAGE;
  return null;
}

export function canCancelApprovals(store: WorkspaceStore): boolean {
  const rows = rowsOf(store.state);
  return !usesPayerClient(store) && !paymentBusy(store.state) && !finalizationUnknown(rows) && rows.some(isApprovedCardRow);
}

/**
 * Cancels each approved TEF charge of the rows through the TEF client, one at a time; the first failure
 * stops (its message is shown) and leaves that row approved. A cancelled row is unlocked with a new id, so
 * that a later charge can never be answered with the cancelled transaction.
 */
export async function cancelTefApprovals(store: WorkspaceStore): Promise<void> {
  if (!canCancelApprovals(store)) return;
  for (const row of rowsOf(store.state).filter(isApprovedCardRow)) {
    const outcome = await store.runBusy(() => store.inputs.hardware.tef.cancel(row.reference));
    if (!outcome.ok) return;
    const released = { ...row, id: store.randomUUID(), reference: '', metadata: undefined, tefOutcomeUnknown: false };
    replaceRow(store, released, row.id);
    await updateKept(store, row.saleId, store.state.sale, keptFinalization(store, row.saleId));
  }
  store.setNotice(APPROVALS_CANCELLED_NOTICE);
}

/**
 * Charges one TEF row. The row is marked as sent, with the card type it is charged as, before the call, so
 * it is locked from the moment a charge may exist; with a local TEF that row is kept in the store first,
 * and a failed write charges nothing. An approval writes its reference at once, a refusal unlocks the row,
 * and an answer that never came leaves it locked with the operator told that the outcome is unknown; each
 * outcome is kept as well.
 */
async function chargeRow(store: WorkspaceStore, row: PaymentRow, sale: Sale): Promise<boolean> {
  const wasUnknown = row.tefOutcomeUnknown === true;
  const sent: PaymentRow = { ...row, cardType: chargedCardType(row), tefOutcomeUnknown: true };
  replaceRow(store, sent);
  const payer = usesPayerClient(store);
  const finalizeKey = keptFinalization(store, sale.id);
  if (payer) {
    store.set({ payerProtected: true });
  } else {
    const kept = await store.runBusy(() => keepBeforeCharge(store, sale, finalizeKey));
    if (!kept.ok) {
      replaceRow(store, row);
      return false;
    }
  }
  let failure: { kind: ReturnType<typeof classifyTefFailure>; message: string } | undefined;
  const outcome = await store.runBusy(async () => {
    try {
      return await store.inputs.hardware.tef.authorize(tefRequest(sent, sale.id));
    } catch (error) {
      failure = { kind: classifyTefFailure(error), message: failureMessage(error, 'sem resposta do TEF') };
      throw error;
    }
  });
  let approved = false;
  if (outcome.ok) {
    replaceRow(store, approvedRow(sent, outcome.value));
    approved = true;
  } else if (failure && staysUnknown(failure.kind, wasUnknown)) {
    store.setError(unknownOutcomeMessage(row, failure.message));
  } else {
    replaceRow(store, { ...sent, tefOutcomeUnknown: false });
  }
  if (!payer) await updateKept(store, sale.id, sale, finalizeKey);
  return approved;
}

// ---- restart ----------------------------------------------------------------------------------------------------

/**
 * Takes up the sale whose card rows were kept when the terminal stopped (a crash, a power cut, a forced
 * close): the sale, its rows with the same ids and approvals, and its finalisation key, with the payment
 * open so that confirming records it once (rows of unknown outcome ask the integrator for the same
 * transaction). Online, a sale the ERP still holds open is read again; the kept copy serves otherwise.
 * Runs when the workspace starts; a sale already on screen is never replaced.
 */
export async function restoreKeptPayment(store: WorkspaceStore): Promise<void> {
  let kept: Awaited<ReturnType<typeof loadKept>>;
  try {
    kept = await loadKept();
  } catch (error) {
    store.setError(failureMessage(error, FINALIZE_FALLBACK_MESSAGE));
    return;
  }
  if (!kept) return;
  let sale = kept.sale;
  const { api, online } = store.inputs;
  if (!kept.saleIsLocal && online) {
    try {
      const current = (await api.sale(sale.id)) as unknown as Sale;
      if (current?.id === sale.id && isSaleOpen(current)) sale = current;
    } catch {
      // The kept copy is the sale as it was paid; the finalisation reaches the ERP with it.
    }
  }
  const onScreen = store.state.sale;
  if (onScreen && onScreen.id !== sale.id) {
    store.setError(FOREIGN_CHARGE_MESSAGE);
    return;
  }
  if (rowsOf(store.state).some(holdsCardCharge)) return;
  // A finalisation kept with the rows may have reached the ERP: only it may be sent, under its key.
  if (kept.finalize) finalizeKeys(store).adopt(finalizeSlot(sale.id), kept.finalize.request, kept.finalize.key);
  store.set({
    sale,
    saleIsLocal: kept.saleIsLocal,
    issueFiscal: kept.issueFiscal,
    paymentRows: kept.finalize ? kept.rows.map((row) => ({ ...row, finalizeOutcomeUnknown: true })) : kept.rows,
    payerProtected: false,
    paymentOpen: true,
    view: 'SALE',
    error: '',
  });
  store.setNotice(restoredNotice(sale.number));
}

// ---- confirmation -------------------------------------------------------------------------------------------

/** The ERP's finalise call with the caller's idempotency key as its last argument. */
type FinalizeWithKey = (
  saleId: string,
  payments: readonly FinalizePayment[],
  issueFiscal: boolean,
  idempotencyKey: string,
) => Promise<JsonObject>;

/** What an online finalisation sends besides its key; its key belongs to exactly this. */
interface FinalizeRequest {
  saleId: string;
  payments: FinalizePayment[];
  issueFiscal: boolean;
}

const keysByStore = new WeakMap<WorkspaceStore, PendingKeys>();

function finalizeKeys(store: WorkspaceStore): PendingKeys {
  let keys = keysByStore.get(store);
  if (!keys) {
    keys = new PendingKeys(() => store.randomUUID());
    keysByStore.set(store, keys);
  }
  return keys;
}

const finalizeSlot = (saleId: string) => `finalize:${saleId}`;

/** The finalisation request of this sale and its key, as the kept card rows carry it (null: none sent). */
function keptFinalization(store: WorkspaceStore, saleId: string): KeptFinalization | null {
  return finalizeKeys(store).held(finalizeSlot(saleId)) ?? null;
}

/** The finalisation of this sale that got no sure answer (the only request it may send now), if any. */
function heldFinalization(store: WorkspaceStore, saleId: string): FinalizeRequest | undefined {
  return finalizeKeys(store).unsettled<FinalizeRequest>(finalizeSlot(saleId));
}

/** Marks the rows sent in a finalisation as waiting for its answer, or frees them. */
function markSentRows(store: WorkspaceStore, rowIds: ReadonlySet<string>, unknown: boolean): void {
  store.set({
    paymentRows: rowsOf(store.state).map((row) => (rowIds.has(row.id) ? { ...row, finalizeOutcomeUnknown: unknown } : row)),
  });
}

/**
 * A check another part of the workspace adds to an offline finalisation (for example the offline discount
 * ceiling); it throws the operator's message. It runs with the offline policy, before any card is charged.
 */
export type OfflineFinalizeCheck = (store: WorkspaceStore, sale: Sale) => void;

interface Confirmation {
  /** The sale finalised during this confirmation, once it is. */
  finalized: Sale | null;
}

/**
 * "Confirmar pagamento e imprimir". Does nothing while a finalisation runs. A failure after the sale was
 * finalised says so ("não repita a cobrança"); a finalised sale always goes to the head of the history and
 * a new sale starts.
 */
export async function confirmPayment(store: WorkspaceStore, offlineChecks: readonly OfflineFinalizeCheck[] = []): Promise<void> {
  if (store.state.finalizing || store.state.adding) return;
  const confirmation: Confirmation = { finalized: null };
  store.set({ finalizing: true, showFinalizingOverlay: true, error: '' });
  try {
    await finalizeSale(store, confirmation, offlineChecks);
  } catch (error) {
    const message = failureMessage(error, FINALIZE_FALLBACK_MESSAGE);
    const finalized = confirmation.finalized;
    store.setError(finalized ? finalizedWarning(finalized.number, message) : message);
  } finally {
    const finalized = confirmation.finalized;
    if (finalized) {
      store.addToHistory(finalized);
      await store.keepLastFinalized(finalized.id);
      store.newSale();
      store.set({ lastChange: changeDue(finalized) });
    }
    store.set({ finalizing: false, showFinalizingOverlay: false });
  }
}

async function finalizeSale(store: WorkspaceStore, confirmation: Confirmation, offlineChecks: readonly OfflineFinalizeCheck[]): Promise<void> {
  const sale = store.state.sale;
  if (!sale || !sale.items?.length) throw new Error(NO_ITEMS_MESSAGE);
  const offline = usesOfflinePath(store);

  // A finalisation sent with no sure answer is sent again as it was, and nothing else is.
  const held = heldFinalization(store, sale.id);
  if (held) {
    if (offline) throw new Error(FINALIZE_UNKNOWN_OFFLINE_MESSAGE);
    const sent = rowsOf(store.state).filter((row) => row.finalizeOutcomeUnknown === true);
    await sendFinalization(store, held, sent, confirmation);
    return;
  }

  // Every refusal comes before the first charge.
  const completed = completeManualCards(rowsOf(store.state));
  const payable = payableRows(completed, sale.total);
  const pending = await readPendingAttempt(store);
  if (!pending.ok) return;
  checkPayerRows(payable, { attempt: pending.attempt, saleId: sale.id, payerClient: payerClientIn(store) !== null, offline });
  checkSignedAccount(payable, sale, store.inputs.companyId);
  const snapshot = store.snapshot;
  if (offline) {
    if (!snapshot) throw new Error(NO_SNAPSHOT_MESSAGE);
    checkOfflinePolicy(snapshot, payable, store.now());
    for (const check of offlineChecks) check(store, sale);
  }
  store.set({ paymentRows: completed });

  for (const row of payable) {
    if (row.method !== 'CARD_TEF' || row.reference !== '') continue;
    if (!(await chargeRow(store, row, sale))) return;
  }

  const payableIds = new Set(payable.map((row) => row.id));
  const rows = rowsOf(store.state).filter((row) => payableIds.has(row.id));
  if (offline && snapshot) await finalizeOffline(store, sale, rows, confirmation);
  else await finalizeOnline(store, sale, rows, confirmation);
}

async function finalizeOffline(store: WorkspaceStore, sale: Sale, rows: PaymentRow[], confirmation: Confirmation): Promise<void> {
  const { issueFiscal, currentCash, context } = store.state;
  const snapshot = store.snapshot!;
  const finalized = finalizedLocalSale(sale, rows, store.now());
  const payload = saleCompletedPayload({ sale, rows, currentCash, context, snapshot, issueFiscal });
  // The mark written first lets a start after a stop in between say whether the sale was recorded.
  const recorded = await store.runBusy(async () => {
    try {
      await beginSaleFinalization(sale.id, store.inputs.terminalId, finalized);
      return await store.recordOfflineEvent('Sale', sale.id, 'SALE_COMPLETED', payload, finalized);
    } catch (error) {
      throw new Error(storeFailureMessage(error, SALE_NOT_RECORDED));
    }
  });
  if (!recorded.ok) {
    void endSaleFinalization(sale.id).catch(() => {});
    return;
  }

  confirmation.finalized = finalized;
  // The card charges are recorded with the sale: nothing is left for the discard guard to protect.
  store.set({ sale: finalized, paymentOpen: false, paymentRows: [] });
  store.setNotice(offlineNotice(finalized.number, issueFiscal));
  // The mark goes once the notice has been on screen for its whole time. A stop before that is reported at
  // the next start ("registrada offline … Não cobre novamente"), which is true: told twice is harmless, a
  // sale recorded without the operator ever being told is not.
  setTimeout(() => {
    void endSaleFinalization(sale.id).catch(() => {});
  }, NOTICE_CLEAR_MS);
  const { configuration, hardware } = store.inputs;
  if (configuration.autoPrintNonFiscal) {
    const header = receiptHeader({ configuration, operatorName: store.state.currentCash?.operator?.name });
    const failed = await printWithCopies(hardware.thermalPrinter, offlineTicket(finalized, issueFiscal, header), configuration.printCopies);
    if (failed) store.setError(failed);
  }
  if (configuration.openDrawerOnCash && rows.some((row) => row.method === 'CASH')) await hardware.cashDrawer.open();
}

async function finalizeOnline(store: WorkspaceStore, sale: Sale, rows: PaymentRow[], confirmation: Confirmation): Promise<void> {
  const request: FinalizeRequest = { saleId: sale.id, payments: rows.map(paymentEntry), issueFiscal: store.state.issueFiscal };
  await sendFinalization(store, request, rows, confirmation);
}

/**
 * Sends one finalisation under the key of its request. A lost or late answer leaves the outcome unknown: the
 * rows sent are locked and the request is kept to be sent again; any answer of the ERP settles it.
 */
async function sendFinalization(store: WorkspaceStore, request: FinalizeRequest, rows: PaymentRow[], confirmation: Confirmation): Promise<void> {
  const { api, configuration, hardware } = store.inputs;
  const { issueFiscal } = request;
  const keys = finalizeKeys(store);
  const slot = finalizeSlot(request.saleId);
  const key = keys.keyFor(slot, request);
  const finalize = api.finalizeSale.bind(api) as unknown as FinalizeWithKey;
  const sentIds = new Set(rows.map((row) => row.id));
  const onScreen = store.state.sale;
  // Card rows kept for a restart carry the request before it is sent: a stop while it travels is resumed
  // with this same request and key. A failed write sends nothing.
  if (onScreen && onScreen.id === request.saleId && rowsToKeep(store)) {
    const kept = await store.runBusy(() => keepBeforeCharge(store, onScreen, { request, key }));
    if (!kept.ok) return;
  }
  let failure: unknown;
  const outcome = await store.runBusy(async () => {
    try {
      return await finalize(request.saleId, request.payments, issueFiscal, key);
    } catch (error) {
      failure = error;
      throw error;
    }
  });
  if (!outcome.ok) {
    if (outcomeUnknown(failure)) {
      keys.markUnknown(slot);
      markSentRows(store, sentIds, true);
      store.setError(finalizeUnknownMessage(failureMessage(failure, FINALIZE_FALLBACK_MESSAGE)));
    } else {
      keys.settle(slot);
      markSentRows(store, sentIds, false);
    }
    return;
  }
  keys.settle(slot);
  markSentRows(store, sentIds, false);
  const answer = outcome.value as unknown as Sale;
  if (answer?.status !== 'FINALIZED') throw new Error(NOT_CONFIRMED_MESSAGE);

  confirmation.finalized = answer;
  await completePayerAttempt(store, answer.id, rows);
  store.set({ sale: answer, paymentOpen: false, paymentRows: [] });
  store.setNotice(onlineNotice(answer));
  const notForgotten = await forgetKept(store, request.saleId);
  if (notForgotten) store.setError(finalizedWarning(answer.number, `${KEPT_NOT_REMOVED_MESSAGE} (${notForgotten.replace(/\.$/, '')}).`));
  if (printsOnlineReceipt(configuration, issueFiscal, answer)) await printReceipt(store, api, answer.id);
  if (configuration.openDrawerOnCash && (answer.payments ?? []).some((payment) => payment.method === 'CASH')) {
    await hardware.cashDrawer.open();
  }
  await store.refresh();
}

/** The ERP's receipt of the sale, printed with copies; a failed read prints nothing and says so. */
async function printReceipt(store: WorkspaceStore, api: CentralApiClient, saleId: string): Promise<void> {
  const receipt = await store.runBusy(() => api.saleReceipt(saleId));
  const failed = receipt.ok
    ? await printWithCopies(store.inputs.hardware.thermalPrinter, receipt.value, store.inputs.configuration.printCopies)
    : printFailedMessage(store.state.error || 'verifique a impressora');
  if (failed) store.setError(failed);
}
