// The cash operations as the operator runs them: open, supply, withdrawal, close and change of operator,
// online through the ERP and (opening and movements) offline as outbox events within the local policy.
// Every call and every outbox write goes through the busy runner; a step that yields nothing ends the flow
// with its message on screen, so nothing after it (current session, drawer, notice, refresh) happens.
import { appendLocalLog, getSyncStatus } from '../../bridge/commands';
import { openDrawerWithManager } from '../../core/authorization/drawerOpening';
import { failureMessage } from '../../core/errors/failureMessage';
import { managerApproved, supervisorApproved } from '../frame/managerApproval';
import { OPERATION_FAILED_MESSAGE, SALES_HISTORY_LIMIT, type WorkspaceStore } from '../frame/WorkspaceStore';
import type { CashSession, Sale } from '../frame/types';
import {
  CASH_AGGREGATE,
  cashOpenedPayload,
  closedNotice,
  countedAmount,
  MOVEMENTS,
  movementAmount,
  movementPayload,
  OFFLINE_CLOSE_REFUSED,
  OFFLINE_OPERATOR_REFUSED,
  offlineMovementRefusal,
  offlineOpenedNotice,
  offlineOpenRefusal,
  offlineSession,
  OPENED_NOTICE,
  openingAmount,
  OPERATOR_CHANGED_NOTICE,
  SWITCH_OPERATOR_REASON,
  SYNCING_BEFORE_CLOSE,
  unsyncedBeforeClose,
  WAREHOUSE_MISSING,
  type MovementKind,
} from './cashRules';
import { PendingKeys } from '../frame/pendingKeys';
import { forgetMovement, interruptedNotice, keepMovement, loadMovement, refusedForGood, resumedNotice, type KeptMovement } from './keptMovement';
import { cashReport, cashReportDocument, cashReportLines, movementSlip, sessionSales, type SlipHeader } from './cashSlips';

export const DRAWER_FAILED = 'A gaveta de dinheiro não abriu';

/** The cash operations that carry an idempotency key, one pending request each. */
export type MoneyOperation = 'open' | 'supply' | 'withdrawal' | 'close';

const keysByStore = new WeakMap<WorkspaceStore, PendingKeys<MoneyOperation>>();

/**
 * The pending idempotency keys of this workspace's cash operations. A request whose answer was lost keeps
 * its key for as long as the operator sends it again unchanged; a corrected amount or text is a new request
 * with a new key (the ERP then refuses what no longer applies, for example a till it already closed).
 */
export function pendingKeys(store: WorkspaceStore): PendingKeys<MoneyOperation> {
  let keys = keysByStore.get(store);
  if (!keys) {
    keys = new PendingKeys<MoneyOperation>(() => store.randomUUID());
    keysByStore.set(store, keys);
  }
  return keys;
}

async function openDrawer(store: WorkspaceStore): Promise<void> {
  try {
    await store.inputs.hardware.cashDrawer.open();
  } catch (error) {
    store.setError(`${DRAWER_FAILED}: ${failureMessage(error, 'sem resposta do dispositivo')}`);
  }
}

export const DRAWER_KEY_ORIGIN = 'Tela de venda';
export const DRAWER_OPENED_NOTICE = 'Gaveta aberta com autorização do gestor.';

/**
 * The drawer opened on its own (F5): only with the manager's authorisation, and the opening logged. A cancelled
 * PIN says nothing; a refused one shows the refusal.
 */
export async function openDrawerOutsideSale(store: WorkspaceStore): Promise<void> {
  const outcome = await openDrawerWithManager(
    { authorize: (action, detail) => managerApproved(store, action, detail), log: appendLocalLog },
    store.inputs.hardware.cashDrawer,
    DRAWER_KEY_ORIGIN,
  );
  if (outcome.status === 'FAILED') store.setError(`${DRAWER_FAILED}: ${outcome.message}`);
  else if (outcome.status === 'OPENED') {
    if (outcome.warning) store.setError(outcome.warning);
    else store.setNotice(DRAWER_OPENED_NOTICE);
  }
}

export interface OpenCashForm {
  warehouseId: string;
  /** The "Fundo de troco" field as typed. */
  amount: string;
}

/** "Confirmar abertura": a session for the chosen warehouse with the typed starting float. */
export async function openCashSession(store: WorkspaceStore, form: OpenCashForm): Promise<void> {
  if (!form.warehouseId) {
    store.setError(WAREHOUSE_MISSING);
    return;
  }
  const reading = openingAmount(form.amount);
  if (!reading.ok) {
    store.setError(reading.message);
    return;
  }
  const { inputs } = store;
  if (!inputs.online) {
    const refusal = offlineOpenRefusal(store.snapshot);
    if (refusal) {
      store.setError(refusal);
      return;
    }
    const session = offlineSession({
      id: store.randomUUID(),
      openingAmount: reading.amount,
      openedAt: store.now().toISOString(),
      userId: inputs.offlineIdentity.userId,
      terminalId: inputs.terminalId,
      warehouseId: form.warehouseId,
    });
    const recorded = await store.runBusy(() => store.recordOfflineEvent(
      CASH_AGGREGATE, session.id, 'CASH_OPENED', cashOpenedPayload(session, form.warehouseId, reading.amount), session,
    ));
    if (!recorded.ok) return;
    store.set({ currentCash: session, cashReport: null });
    await store.keepCash(session);
    await openDrawer(store);
    store.setNotice(offlineOpenedNotice(store.state.context, form.warehouseId));
    return;
  }
  const request = { terminalId: inputs.terminalId, warehouseId: form.warehouseId, openingAmount: reading.amount };
  const keys = pendingKeys(store);
  const idempotencyKey = keys.keyFor('open', request);
  const opened = await store.runBusy(() => inputs.api.openCash({ ...request, idempotencyKey }));
  if (!opened.ok) return;
  keys.settle('open');
  const session = opened.value as unknown as CashSession;
  store.set({ currentCash: session, cashReport: null });
  await store.keepCash(session);
  await openDrawer(store);
  store.setNotice(OPENED_NOTICE);
}

/** "Suprimento" or "Sangria": amount and reason through the prompt, then the ERP or the outbox. */
export async function recordCashMovement(store: WorkspaceStore, kind: MovementKind): Promise<void> {
  const session = store.state.currentCash;
  if (!session) return;
  const rule = MOVEMENTS[kind];
  const typed = await store.prompt({ title: rule.promptTitle, label: 'Valor', inputType: 'number', required: true });
  if (!typed) return;
  const reading = movementAmount(typed);
  if (!reading.ok) {
    store.setError(reading.message);
    return;
  }
  const reason = await store.prompt({ title: 'Justificativa da movimentação', label: 'Motivo' });
  const detail = { cashSessionId: session.id, amount: reading.amount };
  if (kind === 'withdrawal' && !(await supervisorApproved(store, 'WITHDRAWAL', detail))) return;
  const { inputs } = store;
  if (!inputs.online) {
    const refusal = offlineMovementRefusal(store.snapshot);
    if (refusal) {
      store.setError(refusal);
      return;
    }
    const recorded = await store.runBusy(() => store.recordOfflineEvent(
      CASH_AGGREGATE, session.id, rule.eventType, movementPayload(session.id, reading.amount, reason),
    ));
    if (!recorded.ok) return;
    // The terminal's own record of the movement, for the cash report until the ERP's session replaces it.
    const movement = { type: kind === 'supply' ? 'SUPPLY' : 'WITHDRAWAL', amount: String(reading.amount), reason: reason ?? '', createdAt: store.now().toISOString(), recordedOffline: true };
    const held = store.state.currentCash;
    if (held?.id === session.id) {
      const withMovement = { ...held, movements: [...(Array.isArray(held.movements) ? held.movements : []), movement] };
      store.set({ currentCash: withMovement });
      await store.keepCash(withMovement);
    }
    if (rule.opensDrawer) await openDrawer(store);
    store.setNotice(rule.offlineNotice);
    await printMovementSlip(store, kind, reading.amount, reason, session, true);
    return;
  }
  const request = movementPayload(session.id, reading.amount, reason);
  const keys = pendingKeys(store);
  let idempotencyKey: string;
  try {
    // A movement taken up at the start and still unanswered: only that one may be sent again in its slot.
    idempotencyKey = keys.keyFor(kind, request);
  } catch (error) {
    store.setError(failureMessage(error, OPERATION_FAILED_MESSAGE));
    return;
  }
  const movement: KeptMovement = { kind, ...request, idempotencyKey };
  // Kept before it is sent, so a crash before the ERP's answer leaves it to be sent again under its key.
  const kept = await store.runBusy(() => keepMovement(store, movement));
  if (!kept.ok) return;
  const sent = await sendMovement(store, movement);
  if (sent.outcome !== 'recorded') return;
  keys.settle(kind);
  await afterMovementRecorded(store, movement, session, sent.notForgotten);
}

/**
 * Sends the kept movement under its key. Recorded, or refused by the ERP for good, it is forgotten; without an
 * answer that settles it (none, a time-out, a server error) it stays kept and the failure stays on screen.
 */
async function sendMovement(store: WorkspaceStore, movement: KeptMovement): Promise<{ outcome: 'recorded' | 'refused' | 'unknown'; notForgotten: string | null }> {
  let failure: unknown;
  const sent = await store.runBusy(async () => {
    try {
      await store.inputs.api.cashMovement(movement.cashSessionId, movement.kind, {
        amount: movement.amount,
        reason: movement.reason,
        idempotencyKey: movement.idempotencyKey,
      });
    } catch (error) {
      failure = error;
      throw error;
    }
  });
  if (!sent.ok) {
    const notForgotten = refusedForGood(failure) ? await forgetMovement(store) : null;
    if (notForgotten) store.setError(`${store.state.error} ${notForgotten}`);
    return { outcome: refusedForGood(failure) ? 'refused' : 'unknown', notForgotten };
  }
  return { outcome: 'recorded', notForgotten: await forgetMovement(store) };
}

/** The drawer (a withdrawal), the session read again and the slip, once the ERP recorded the movement. */
async function afterMovementRecorded(
  store: WorkspaceStore, movement: KeptMovement, session: CashSession, notForgotten: string | null,
): Promise<void> {
  if (MOVEMENTS[movement.kind].opensDrawer) await openDrawer(store);
  await store.refresh();
  if (notForgotten) store.setError(notForgotten);
  const held = store.state.currentCash;
  // After the refresh, whose busy step would clear a printer failure from the screen.
  await printMovementSlip(store, movement.kind, movement.amount, movement.reason, held?.id === session.id ? held : session, false);
}

/** The stores whose start found a movement in flight not sent yet, and the stores taking one up now. */
const waitingFromStart = new WeakSet<WorkspaceStore>();
const takingUp = new WeakSet<WorkspaceStore>();

/**
 * Takes up the supply or withdrawal the terminal was sending when it stopped (a crash, a power cut, a forced
 * close): the operator is told, and it is sent again with the same key and body (the ERP answers a request it
 * already applied without applying it again), its slip printed once recorded. Offline it stays kept, and is
 * sent when the terminal is online again (`resumeMovementOnline`). Runs when the workspace starts.
 */
export async function resumeKeptMovement(store: WorkspaceStore): Promise<void> {
  if (takingUp.has(store)) return;
  takingUp.add(store);
  try {
    let movement: KeptMovement | null;
    try {
      movement = await loadMovement(store);
    } catch (error) {
      store.setError(failureMessage(error, OPERATION_FAILED_MESSAGE));
      return;
    }
    if (!movement) return;
    // Typed again by the operator meanwhile, it goes under this same key; another movement of its kind waits.
    const keys = pendingKeys(store);
    keys.adopt(movement.kind, movementPayload(movement.cashSessionId, movement.amount, movement.reason), movement.idempotencyKey);
    store.setNotice(interruptedNotice(movement));
    if (!store.online) {
      waitingFromStart.add(store);
      return;
    }
    waitingFromStart.delete(store);
    const sent = await sendMovement(store, movement);
    if (sent.outcome === 'unknown') {
      // Without an answer that settles it, it waits for the next connection.
      waitingFromStart.add(store);
      return;
    }
    keys.settle(movement.kind);
    if (sent.outcome === 'refused') return;
    await afterMovementRecorded(store, movement, { id: movement.cashSessionId } as CashSession, sent.notForgotten);
    store.setNotice(resumedNotice(movement));
  } finally {
    takingUp.delete(store);
  }
}

/** The terminal is online again: a movement the start found and could not send yet is sent now. */
export async function resumeMovementOnline(store: WorkspaceStore): Promise<void> {
  if (waitingFromStart.has(store)) await resumeKeptMovement(store);
}

export const slipPrintFailedMessage = (message: string) =>
  `A movimentação foi registrada, mas o comprovante não foi impresso: ${message}`;

/** The terminal's names for the printed headers. */
function slipHeader(store: WorkspaceStore): SlipHeader {
  const { configuration } = store.inputs;
  return { companyName: configuration?.companyName, businessUnitName: configuration?.businessUnitName, terminalName: configuration?.terminalName };
}

/** One slip of a recorded movement; a printer failure is said and never undoes the movement. */
async function printMovementSlip(
  store: WorkspaceStore,
  kind: MovementKind,
  amount: number,
  reason: string | undefined,
  session: CashSession,
  offline: boolean,
): Promise<void> {
  const slip = movementSlip({ kind, amount, reason, operatorName: session.operator?.name ?? 'não informado', at: store.now(), offline }, slipHeader(store));
  try {
    await store.inputs.hardware.thermalPrinter.print(slip);
  } catch (error) {
    store.setError(slipPrintFailedMessage(failureMessage(error, 'verifique a impressora')));
  }
}

export const reportPrintFailedMessage = (message: string) => `O relatório de caixa não foi impresso: ${message}`;

/**
 * The sales the report counts from: online the unit's FINALIZED sales as the ERP lists them, with the ones this
 * terminal still holds (finalised offline, not delivered yet); offline, or when the ERP does not answer, the
 * sales on screen. `partial` when the list may have been cut: the ERP's answer or the history is a full page.
 */
async function reportSales(store: WorkspaceStore): Promise<{ sales: Sale[]; partial: boolean }> {
  const held = store.state.salesHistory;
  const heldOnly = { sales: [...held], partial: held.length >= SALES_HISTORY_LIMIT };
  if (!store.inputs.online) return heldOnly;
  let listed: unknown;
  try {
    listed = await store.inputs.api.sales(store.inputs.businessUnitId, 'FINALIZED');
  } catch {
    return heldOnly;
  }
  if (!Array.isArray(listed)) return heldOnly;
  const erp = listed as unknown as Sale[];
  const ids = new Set(erp.map((sale) => sale?.id));
  return {
    sales: [...erp, ...held.filter((sale) => !ids.has(sale.id))],
    partial: erp.length >= SALES_HISTORY_LIMIT,
  };
}

/**
 * Shows the cash report of the session (at closing with the counted amount and the ERP's difference) and,
 * when asked, prints it; a printer failure is said and the report stays on screen.
 */
export async function showCashReport(
  store: WorkspaceStore,
  options: { print: boolean; session?: CashSession; closed?: { countedAmount: number; differenceAmount?: unknown } },
): Promise<void> {
  const session = options.session ?? store.state.currentCash;
  if (!session) return;
  const { sales: known, partial } = await reportSales(store);
  const sales = sessionSales(session, known, store.inputs.terminalId);
  const lines = cashReportLines({ ...cashReport(session, sales, options.closed), partial }, session, store.now());
  store.set({ cashReport: { lines } });
  if (!options.print) return;
  try {
    await store.inputs.hardware.thermalPrinter.print(cashReportDocument(lines, slipHeader(store)));
  } catch (error) {
    store.setError(reportPrintFailedMessage(failureMessage(error, 'verifique a impressora')));
  }
}

/** Prints the report on screen again. */
export async function printShownCashReport(store: WorkspaceStore): Promise<void> {
  const shown = store.state.cashReport;
  if (!shown) return;
  try {
    await store.inputs.hardware.thermalPrinter.print(cashReportDocument(shown.lines, slipHeader(store)));
  } catch (error) {
    store.setError(reportPrintFailedMessage(failureMessage(error, 'verifique a impressora')));
  }
}

/**
 * The outbox is delivered before the close: the ERP computes the difference from the movements and sales it
 * holds, so an event still waiting here would make it wrong. Runs a delivery cycle now and says so; false
 * (with the refusal on screen) while anything is still waiting.
 */
async function deliverBeforeClosing(store: WorkspaceStore): Promise<boolean> {
  const waiting = async () => {
    const status = await getSyncStatus();
    return status.pending + status.failed;
  };
  const read = await store.runBusy(waiting);
  if (!read.ok) return false;
  if (read.value === 0) return true;
  store.setNotice(SYNCING_BEFORE_CLOSE);
  const delivered = await store.runBusy(async () => {
    await store.inputs.syncNow();
    return waiting();
  });
  if (!delivered.ok) return false;
  if (delivered.value === 0) return true;
  store.setError(unsyncedBeforeClose(delivered.value));
  return false;
}

/**
 * "Conferir e fechar": counted amount and note through the prompt, then the ERP; online only. The close is an
 * exit of the sale on screen: the root's one way out is asked first (refused while a payment is being
 * concluded or a card approval is unrecorded; an open sale is discarded only when the operator says so), and
 * the outbox is delivered first.
 */
export async function closeCashSession(store: WorkspaceStore): Promise<void> {
  const session = store.state.currentCash;
  if (!session) return;
  if (!store.inputs.online) {
    store.setError(OFFLINE_CLOSE_REFUSED);
    return;
  }
  const exit = await store.inputs.requestExit('TILL_CLOSE');
  if (!exit.left) {
    if (exit.message) store.setError(exit.message);
    return;
  }
  if (!(await deliverBeforeClosing(store))) return;
  const typed = await store.prompt({ title: 'Conferência de caixa', label: 'Valor contado', inputType: 'number', required: true });
  if (!typed) return;
  const reading = countedAmount(typed);
  if (!reading.ok) {
    store.setError(reading.message);
    return;
  }
  const note = await store.prompt({ title: 'Fechamento de caixa', label: 'Observação do fechamento' });
  const request = { cashSessionId: session.id, countedAmount: reading.amount, note };
  const keys = pendingKeys(store);
  const idempotencyKey = keys.keyFor('close', request);
  const closed = await store.runBusy(() => store.inputs.api.closeCash(session.id, {
    countedAmount: reading.amount,
    note,
    idempotencyKey,
  }));
  if (!closed.ok) return;
  keys.settle('close');
  const answer = closed.value as Pick<CashSession, 'differenceAmount'> | null;
  // The closing report is made from the session and the sales as they stand, and printed after the refresh.
  await showCashReport(store, { print: false, session, closed: { countedAmount: reading.amount, differenceAmount: answer?.differenceAmount } });
  // Closed at the ERP: the open sale the operator agreed to lose goes now, through the workspace's guards.
  const refusal = exit.discard();
  if (refusal) store.setError(refusal);
  // Nothing typed for this session carries into the next: a multiplier ("3*") or a code waiting in the code field goes too.
  store.set({
    currentCash: null, sale: null, saleIsLocal: false, pendingDocument: null, paymentRows: [], paymentOpen: false, view: 'CASH',
    searchText: '', searchResults: [],
  });
  await store.keepCash(null);
  store.setNotice(closedNotice(closed.value as Pick<CashSession, 'differenceAmount'>));
  await store.refresh();
  await printShownCashReport(store);
}

/**
 * The seller confirmed in "Operador atual" becomes the session's operator: online only, and only with the
 * manager's authorisation (logged with both operators).
 */
export async function changeCashOperator(store: WorkspaceStore, operatorId: string): Promise<void> {
  const session = store.state.currentCash;
  if (!session || !operatorId || operatorId === session.operator?.id) return;
  if (!store.inputs.online) {
    store.setError(OFFLINE_OPERATOR_REFUSED);
    return;
  }
  const approved = await managerApproved(store, 'SWITCH_OPERATOR', {
    cashSessionId: session.id,
    fromOperatorId: session.operator?.id ?? null,
    toOperatorId: operatorId,
  });
  if (!approved) return;
  const changed = await store.runBusy(() => store.inputs.api.switchCashOperator(session.id, operatorId, SWITCH_OPERATOR_REASON));
  if (!changed.ok) return;
  store.setNotice(OPERATOR_CHANGED_NOTICE);
  await store.refresh();
}
