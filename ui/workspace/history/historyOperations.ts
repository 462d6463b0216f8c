// The history's operations on the workspace store: suspend, pre-sale and cancel of the current sale;
// continuing, opening and showing a sale of the list; the non-fiscal copy and the second copy; returns and
// exchanges. Every ERP call and every print goes through the busy runner, and a step that yields nothing
// ends its flow with the message on screen, leaving the sale and the lists as they were.
//
// A cancellation's and a return's idempotency key belongs to its request (the cancellation's reason; the
// return's type, items, quantities, reason and replacement): the same request sent again keeps its key, a
// changed one gets a new key. After an answer that was lost or late the ERP may have applied the request, so
// that sale admits only the request sent, with its key, until the ERP answers it: the cancellation's prompt
// comes back with the reason sent, and the return's dialog stays locked on its request, even when closed and
// opened again.
import { CentralApiError, outcomeUnknown } from '../../core/api/CentralApiError';
import { PendingKeys, UNSETTLED_REQUEST_MESSAGE } from '../frame/pendingKeys';
import { supervisorApproved } from '../frame/managerApproval';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import { isSaleOpen, type Sale } from '../frame/types';
import { buildNonFiscalReceipt } from '../receipt/nonFiscalReceipt';
import { receiptHeader } from '../receipt/receiptHeader';
import { historyPanel } from './historyPanel';
import {
  buildReturnRequest,
  CANCEL_PROMPT,
  CANCELLED_NOTICE,
  DISCARDED_NOTICE,
  lastFinalizedSale,
  LOCAL_SALE_SUSPEND_MESSAGE,
  NO_SALE_TO_REPRINT_MESSAGE,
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
  returnUnknownMessage,
  reprintKind,
  secondCopyPrintedNotice,
  SUSPEND_PROMPT,
  type ReturnForm,
  type ReturnType,
  type SaleReturnRequest,
} from './historyRules';
import { payerClient, saleHoldsApprovedAttempt } from './payerLedger';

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

/** The idempotency keys of this workspace's cancellations and returns, one slot per operation and sale. */
const keysByStore = new WeakMap<WorkspaceStore, PendingKeys>();

function saleKeys(store: WorkspaceStore): PendingKeys {
  let keys = keysByStore.get(store);
  if (!keys) {
    keys = new PendingKeys(() => store.randomUUID());
    keysByStore.set(store, keys);
  }
  return keys;
}

const cancelSlot = (saleId: string) => `cancel:${saleId}`;
const returnSlot = (saleId: string) => `return:${saleId}`;

interface CancelRequest {
  reason: string;
}

/**
 * "Cancelar". A sale that exists only here (offline, or started offline) is discarded without a reason.
 * Otherwise the ERP cancels it with the operator's reason. A failed call opens the prompt again with the
 * reason; after an answer that was lost or late only that reason may be sent (with its key), also when the
 * operator gave up and cancels the sale again, until the ERP answers it.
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
  const keys = saleKeys(store);
  const slot = cancelSlot(sale.id);
  const unsettledReason = () => keys.unsettled<CancelRequest>(slot)?.reason ?? '';
  let typed = unsettledReason();
  if (typed) store.setError(UNSETTLED_REQUEST_MESSAGE);
  for (;;) {
    // A retry shows why the previous try did not cancel the sale.
    const answering = store.prompt({ ...CANCEL_PROMPT, error: typed ? store.state.error : undefined });
    if (typed) store.setPromptInput(typed);
    const reason = (await answering)?.trim();
    if (!reason) return;
    let failure: unknown;
    const outcome = await store.runBusy(async () => {
      const idempotencyKey = keys.keyFor(slot, { reason } satisfies CancelRequest);
      try {
        return await store.inputs.api.cancelSale(sale.id, reason, idempotencyKey);
      } catch (error) {
        failure = error;
        throw error;
      }
    });
    if (outcome.ok) {
      keys.settle(slot);
      break;
    }
    if (failure === undefined) {
      // Another reason after an unknown outcome: the prompt comes back with the reason sent.
      typed = unsettledReason();
      continue;
    }
    if (outcomeUnknown(failure)) keys.markUnknown(slot);
    else keys.settle(slot);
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
    const attempt = await store.readPayerAttempt();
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
    if (!saleHoldsApprovedAttempt(sale, await store.readPayerAttempt())) return false;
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
    const header = receiptHeader({ configuration: store.inputs.configuration, operatorName: store.state.currentCash?.operator?.name });
    await store.inputs.hardware.thermalPrinter.print(buildNonFiscalReceipt(sale, header));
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

/** F12 · reprints the receipt of the sale finalised last on this terminal. */
export async function reprintLastReceipt(store: WorkspaceStore): Promise<void> {
  const sale = lastFinalizedSale(store.state.salesHistory, store.inputs.terminalId, await store.lastFinalizedSaleId());
  if (!sale) {
    store.setError(NO_SALE_TO_REPRINT_MESSAGE);
    return;
  }
  if (reprintKind(sale, store.inputs.online) === 'ERP_RECEIPT') await printSecondCopy(store, sale);
  else await printNonFiscal(store, sale);
}

// ---- returns and exchanges ---------------------------------------------------------------------------------

/**
 * "Trocar/devolver": the sale as the ERP holds it now (its returns included) opens the dialog on RETURN, or
 * on the request of this sale still waiting for a sure answer.
 */
export async function startReturn(store: WorkspaceStore, sale: Sale): Promise<void> {
  closeDetail(store);
  if (!store.inputs.online) {
    store.setError(OFFLINE_RETURN_MESSAGE);
    return;
  }
  const read = await store.runBusy(() => store.inputs.api.sale(sale.id));
  if (!read.ok) return;
  const sent = saleKeys(store).unsettled<SaleReturnRequest>(returnSlot(sale.id));
  historyPanel(store).set({
    returning: { sale: read.value as Sale, type: sent?.type ?? 'RETURN', dialogId: store.randomUUID(), ...(sent ? { sent } : {}) },
  });
  if (sent) store.setError(returnUnknownMessage(sent.type, 'sem resposta do servidor'));
}

export function chooseReturnType(store: WorkspaceStore, type: ReturnType): void {
  const panel = historyPanel(store);
  const draft = panel.getState().returning;
  if (draft && !draft.sent && draft.type !== type) panel.set({ returning: { ...draft, type } });
}

export function closeReturn(store: WorkspaceStore): void {
  historyPanel(store).set({ returning: null });
}

/**
 * "Confirmar operação": refusals come before any call (the manager's PIN last, when the shop requires it for
 * returns). The request is sent under its own key; a failed call
 * keeps the dialog, and one whose outcome is unknown locks it on that request.
 */
export async function submitReturn(store: WorkspaceStore, fields: Omit<ReturnForm, 'type'>): Promise<void> {
  const panel = historyPanel(store);
  const draft = panel.getState().returning;
  if (!draft || store.state.busy) return;
  let request: SaleReturnRequest;
  if (draft.sent) {
    request = draft.sent;
  } else {
    const built = buildReturnRequest(draft.sale, store.state.salesHistory, { ...fields, type: draft.type });
    if (!built.ok) {
      store.setError(built.message);
      return;
    }
    request = built.request;
  }
  if (!store.inputs.online) {
    store.setError(OFFLINE_RETURN_MESSAGE);
    return;
  }
  if (!(await supervisorApproved(store, 'RETURN', { saleId: draft.sale.id, type: request.type }))) return;
  const keys = saleKeys(store);
  const slot = returnSlot(draft.sale.id);
  let failure: unknown;
  const outcome = await store.runBusy(async () => {
    const idempotencyKey = keys.keyFor(slot, request);
    try {
      return await store.inputs.api.createSaleReturn(draft.sale.id, request, idempotencyKey);
    } catch (error) {
      failure = error;
      throw error;
    }
  });
  const current = () => panel.getState().returning;
  if (!outcome.ok) {
    if (failure === undefined) return; // refused before sending
    if (outcomeUnknown(failure)) {
      keys.markUnknown(slot);
      if (current()?.dialogId === draft.dialogId) panel.set({ returning: { ...draft, type: request.type, sent: request } });
      store.setError(returnUnknownMessage(request.type, store.state.error));
    } else {
      keys.settle(slot);
      if (current()?.dialogId === draft.dialogId) panel.set({ returning: { ...draft, sent: undefined } });
    }
    return;
  }
  keys.settle(slot);
  if (current()?.dialogId === draft.dialogId) panel.set({ returning: null });
  store.setNotice(returnNotice(request.type));
  await store.refresh();
}
