// The history's operations on the workspace store: suspend, pre-sale and cancel of the current sale;
// continuing, opening and showing a sale of the list; the non-fiscal copy and the second copy; returns and
// exchanges. Every ERP call and every print goes through the busy runner, and a step that yields nothing
// ends its flow with the message on screen, leaving the sale and the lists as they were.
//
// Money operations keep one idempotency key for as long as the operator is on them: a cancellation keeps its
// key while its reason prompt is on screen (a failed call opens the prompt again with the same reason, and
// confirming retries the same request); a return keeps the key of its dialog until the dialog closes or the
// ERP confirms it. A new cancellation or a new dialog is a new operation with a new key.
import { CentralApiError } from '../../core/api/CentralApiError';
import { supervisorApproved } from '../frame/managerApproval';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import { isSaleOpen, type Sale } from '../frame/types';
import { buildNonFiscalReceipt } from '../receipt/nonFiscalReceipt';
import { historyPanel } from './historyPanel';
import {
  buildReturnRequest,
  CANCEL_PROMPT,
  CANCELLED_NOTICE,
  DISCARDED_NOTICE,
  LOCAL_SALE_SUSPEND_MESSAGE,
  nonFiscalPrintedNotice,
  OFFLINE_DETAIL_MESSAGE,
  OFFLINE_RESUME_MESSAGE,
  OFFLINE_RETURN_MESSAGE,
  OFFLINE_SECOND_COPY_MESSAGE,
  OFFLINE_SUSPEND_MESSAGE,
  PAYER_CANCELLED_NOTICE,
  PAYER_READ_FAILED_MESSAGE,
  PAYER_RECONCILED_NOTICE,
  PRE_SALE_NOTICE,
  returnNotice,
  secondCopyPrintedNotice,
  SUSPEND_PROMPT,
  type ReturnForm,
  type ReturnType,
} from './historyRules';
import { payerClient, readPendingAttempt, saleHoldsApprovedAttempt } from './payerLedger';

/** A discard guard of another feature (approved card charges …) keeps the sale; its message shows. */
function mayDropCurrentSale(store: WorkspaceStore): boolean {
  const refusal = store.discardRefusal();
  if (refusal) store.setError(refusal);
  return !refusal;
}

/** Putting `saleId` on screen drops the current sale unless it is that very sale. */
function mayReplaceCurrentSale(store: WorkspaceStore, saleId: string): boolean {
  return store.state.sale?.id === saleId || mayDropCurrentSale(store);
}

/** The sale becomes the current one (a different one starts from a clean sale view) and the sale view shows. */
function showAsCurrentSale(store: WorkspaceStore, sale: Sale): void {
  if (store.state.sale?.id !== sale.id) store.newSale();
  store.set({ sale, saleIsLocal: false, view: 'SALE' });
}

/** The ERP has the current sale: online, and not a sale started offline that exists only here. */
function serverRefusal(store: WorkspaceStore): string | null {
  if (!store.inputs.online) return OFFLINE_SUSPEND_MESSAGE;
  if (store.state.saleIsLocal) return LOCAL_SALE_SUSPEND_MESSAGE;
  return null;
}

// ---- the current sale --------------------------------------------------------------------------------------

/** "Suspender": asks an optional reason; the sale leaves the screen and waits in the history. */
export async function suspendCurrentSale(store: WorkspaceStore): Promise<void> {
  const sale = store.state.sale;
  if (!sale) return;
  const refusal = serverRefusal(store);
  if (refusal) {
    store.setError(refusal);
    return;
  }
  if (!mayDropCurrentSale(store)) return;
  const answer = await store.prompt(SUSPEND_PROMPT);
  if (answer === undefined) return;
  const reason = answer.trim() || undefined;
  const outcome = await store.runBusy(() => store.inputs.api.suspendSale(sale.id, reason));
  if (!outcome.ok) return;
  store.newSale();
  await store.refresh();
}

/** "Pré-venda": the sale stays on screen as the ERP answers it. */
export async function markCurrentPreSale(store: WorkspaceStore): Promise<void> {
  const sale = store.state.sale;
  if (!sale) return;
  const refusal = serverRefusal(store);
  if (refusal) {
    store.setError(refusal);
    return;
  }
  const outcome = await store.runBusy(() => store.inputs.api.markPreSale(sale.id));
  if (!outcome.ok) return;
  store.set({ sale: outcome.value as Sale });
  store.setNotice(PRE_SALE_NOTICE);
}

/**
 * "Cancelar". A sale that exists only here (offline, or started offline) is discarded without a reason.
 * Otherwise the ERP cancels it with the operator's reason under one idempotency key for this cancellation.
 * Either way the manager's PIN comes first when the shop requires it for cancellations.
 */
export async function cancelCurrentSale(store: WorkspaceStore): Promise<void> {
  const sale = store.state.sale;
  if (!sale) return;
  if (!mayDropCurrentSale(store)) return;
  if (!(await supervisorApproved(store, 'CANCEL_SALE', { saleId: sale.id }))) return;
  if (!store.inputs.online || store.state.saleIsLocal) {
    store.newSale();
    store.setNotice(DISCARDED_NOTICE);
    return;
  }
  const idempotencyKey = store.randomUUID();
  let typed = '';
  for (;;) {
    const answering = store.prompt(CANCEL_PROMPT);
    if (typed) store.setPromptInput(typed);
    const reason = (await answering)?.trim();
    if (!reason) return;
    const outcome = await store.runBusy(() => store.inputs.api.cancelSale(sale.id, reason, idempotencyKey));
    if (outcome.ok) break;
    // The answer may have been lost after the ERP cancelled: the operator stays on this cancellation.
    typed = reason;
  }
  store.newSale();
  const ledgerRead = await noticeAfterCancel(store, sale.id);
  await store.refresh();
  if (!ledgerRead) {
    // Shown after the refresh, whose busy step would clear it; a refresh failure stays beside it.
    const { error } = store.state;
    store.setError(error ? `${error} ${PAYER_READ_FAILED_MESSAGE}` : PAYER_READ_FAILED_MESSAGE);
  }
}

/** The notice after a cancellation; answers false when the Payer ledger could not be read. */
async function noticeAfterCancel(store: WorkspaceStore, saleId: string): Promise<boolean> {
  try {
    const attempt = await readPendingAttempt(store);
    store.setNotice(attempt?.saleId === saleId ? PAYER_CANCELLED_NOTICE : CANCELLED_NOTICE);
    return true;
  } catch {
    store.setNotice(CANCELLED_NOTICE);
    return false;
  }
}

// ---- a sale of the list --------------------------------------------------------------------------------------

export function closeDetail(store: WorkspaceStore): void {
  historyPanel(store).set({ detail: null });
  if (store.state.historyDetailOpen) store.set({ historyDetailOpen: false });
}

function showDetail(store: WorkspaceStore, sale: Sale): void {
  historyPanel(store).set({ detail: sale });
  store.set({ historyDetailOpen: true, view: 'HISTORY' });
}

/** A finalised sale that already holds the Payer's approved payment completes the attempt, without a charge. */
async function reconcilePayer(store: WorkspaceStore, sale: Sale): Promise<void> {
  const client = payerClient(store);
  if (!client) return;
  const outcome = await store.runBusy(async () => {
    if (!saleHoldsApprovedAttempt(sale, await client.unsettled())) return false;
    await client.completeSale(sale.id);
    return true;
  });
  if (outcome.ok && outcome.value) store.setNotice(PAYER_RECONCILED_NOTICE);
}

/**
 * Reads the sale from the ERP. With `continueIt` a DRAFT or PRE_SALE sale becomes the current sale;
 * otherwise the sale opens in the detail. ("Resumo", "Continuar venda", the Payer's "Ver venda original".)
 */
export async function openSale(store: WorkspaceStore, saleId: string, continueIt = false): Promise<void> {
  if (!store.inputs.online) {
    store.setError(OFFLINE_DETAIL_MESSAGE);
    return;
  }
  const read = await store.runBusy(() => store.inputs.api.sale(saleId));
  if (!read.ok) return;
  const sale = read.value as Sale;
  if (sale.status === 'FINALIZED') await reconcilePayer(store, sale);
  if (continueIt && isSaleOpen(sale)) {
    if (mayReplaceCurrentSale(store, sale.id)) showAsCurrentSale(store, sale);
    return;
  }
  showDetail(store, sale);
}

/** "Resumo": online the sale as the ERP holds it now; offline the list entry itself. */
export async function showSummary(store: WorkspaceStore, sale: Sale): Promise<void> {
  if (store.inputs.online) await openSale(store, sale.id);
  else showDetail(store, sale);
}

/** "Continuar venda": a suspended sale is resumed; a draft or pre-sale is opened to continue it. */
export async function continueSale(store: WorkspaceStore, sale: Sale): Promise<void> {
  closeDetail(store);
  if (sale.status !== 'SUSPENDED') {
    await openSale(store, sale.id, true);
    return;
  }
  if (!store.inputs.online) {
    store.setError(OFFLINE_RESUME_MESSAGE);
    return;
  }
  if (!mayReplaceCurrentSale(store, sale.id)) return;
  const outcome = await store.runBusy(() => store.inputs.api.recoverSale(sale.id));
  if (outcome.ok) showAsCurrentSale(store, outcome.value as Sale);
}

/** A sale finalised offline may not have reached the ERP yet: its list entry is then the record to print. */
async function saleToPrint(store: WorkspaceStore, entry: Sale): Promise<Sale> {
  if (!store.inputs.online) return entry;
  try {
    return (await store.inputs.api.sale(entry.id)) as Sale;
  } catch (error) {
    if (error instanceof CentralApiError && error.status === 404 && String(entry.number).startsWith('OFF-')) return entry;
    throw error;
  }
}

/** "Imprimir venda (não fiscal)": one copy of the non-fiscal receipt, whatever the configured copies. */
export async function printNonFiscal(store: WorkspaceStore, entry: Sale): Promise<void> {
  const outcome = await store.runBusy(async () => {
    const sale = await saleToPrint(store, entry);
    // ERP and offline records always carry each item's quantity; the record type only allows it absent.
    await store.inputs.hardware.thermalPrinter.print(buildNonFiscalReceipt(sale));
    return sale;
  });
  if (outcome.ok) store.setNotice(nonFiscalPrintedNotice(String(outcome.value.number)));
}

/** "Reimprimir comprovante fiscal / original": the ERP's receipt document, printed once. */
export async function printSecondCopy(store: WorkspaceStore, sale: Sale): Promise<void> {
  if (!store.inputs.online) {
    store.setError(OFFLINE_SECOND_COPY_MESSAGE);
    return;
  }
  const outcome = await store.runBusy(async () => {
    const document = await store.inputs.api.saleReceipt(sale.id);
    await store.inputs.hardware.thermalPrinter.print(document);
  });
  if (outcome.ok) store.setNotice(secondCopyPrintedNotice(sale.number));
}

// ---- returns and exchanges ---------------------------------------------------------------------------------

/** "Trocar/devolver": the sale as the ERP holds it now (its returns included) opens the dialog on RETURN. */
export async function startReturn(store: WorkspaceStore, sale: Sale): Promise<void> {
  closeDetail(store);
  if (!store.inputs.online) {
    store.setError(OFFLINE_RETURN_MESSAGE);
    return;
  }
  const read = await store.runBusy(() => store.inputs.api.sale(sale.id));
  if (!read.ok) return;
  historyPanel(store).set({
    returning: { sale: read.value as Sale, type: 'RETURN', idempotencyKey: store.randomUUID() },
  });
}

export function chooseReturnType(store: WorkspaceStore, type: ReturnType): void {
  const panel = historyPanel(store);
  const draft = panel.getState().returning;
  if (draft && draft.type !== type) panel.set({ returning: { ...draft, type } });
}

export function closeReturn(store: WorkspaceStore): void {
  historyPanel(store).set({ returning: null });
}

/**
 * "Confirmar operação": refusals come before any call (the manager's PIN last, when the shop requires it for
 * returns); a failed call keeps the dialog and its key.
 */
export async function submitReturn(store: WorkspaceStore, fields: Omit<ReturnForm, 'type'>): Promise<void> {
  const panel = historyPanel(store);
  const draft = panel.getState().returning;
  if (!draft || store.state.busy) return;
  const built = buildReturnRequest(draft.sale, store.state.salesHistory, { ...fields, type: draft.type });
  if (!built.ok) {
    store.setError(built.message);
    return;
  }
  if (!store.inputs.online) {
    store.setError(OFFLINE_RETURN_MESSAGE);
    return;
  }
  if (!(await supervisorApproved(store, 'RETURN', { saleId: draft.sale.id, type: draft.type }))) return;
  const outcome = await store.runBusy(() =>
    store.inputs.api.createSaleReturn(draft.sale.id, built.request, draft.idempotencyKey));
  if (!outcome.ok) return;
  if (panel.getState().returning?.idempotencyKey === draft.idempotencyKey) panel.set({ returning: null });
  store.setNotice(returnNotice(draft.type));
  await store.refresh();
}
