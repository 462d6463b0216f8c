// One wrapper per native command. Each wrapper turns its arguments into the command's argument
// keys and, when the page runs without the native host, performs the operation on the browser
// simulator store instead (commands that only the host can perform reject there).
// The host's failures pass through untouched: the promise rejects with its plain message string.

import { invokeCommand, isNativeHost } from './native';
import { browserSimulator, PIN_NEEDS_NATIVE_MESSAGE } from './simulator';
import type {
  BootstrapData,
  LocalLog,
  LocalResetResult,
  LocalSession,
  LocalTefHttpResponse,
  LocalTefRequest,
  KeptCashSession,
  PayerAttempt,
  PinApprover,
  SalePaymentState,
  ScaleWeight,
  StoredSyncEvent,
  SyncEventInput,
  SyncEventOutcome,
  SyncSnapshot,
  SyncStatus,
  SystemPrinterDetails,
  TerminalConfiguration,
  UndeliveredSyncEvent,
  UnfinishedFinalization,
  WindowMode,
} from './types';

export const PRINTING_NEEDS_NATIVE_MESSAGE = 'A impressão pelas filas do sistema exige o aplicativo instalado.';
export const TEF_RELAY_NEEDS_NATIVE_MESSAGE = 'O acesso ao integrador TEF pelo aplicativo exige o aplicativo instalado.';
export const DRAWER_NEEDS_NATIVE_MESSAGE = 'A gaveta pela impressora exige o aplicativo instalado.';
export const SCALE_NEEDS_NATIVE_MESSAGE = 'A balança serial exige o aplicativo instalado.';
export const PAYER_NEEDS_NATIVE_MESSAGE = 'A Payer requer o aplicativo TAVRIN PDV para Windows.';

/** Runs the native command inside the host, else the simulated operation (its throw becomes a rejection). */
async function nativeOrSimulated<T>(
  command: string,
  args: Record<string, unknown>,
  simulated: () => T | Promise<T>,
): Promise<T> {
  if (isNativeHost()) return invokeCommand<T>(command, args);
  return simulated();
}

/** Commands that only the host can perform have no simulated form. */
async function nativeOnly<T>(command: string, args: Record<string, unknown>, refusal: string): Promise<T> {
  if (isNativeHost()) return invokeCommand<T>(command, args);
  throw new Error(refusal);
}

// Session and configuration

export function bootstrap(): Promise<BootstrapData> {
  return nativeOrSimulated('bootstrap', {}, () => browserSimulator.bootstrap());
}

export function saveTerminalConfiguration(configuration: TerminalConfiguration): Promise<void> {
  return nativeOrSimulated('save_terminal_configuration', { configuration }, () =>
    browserSimulator.saveTerminalConfiguration(configuration),
  );
}

export function saveLocalSession(session: LocalSession): Promise<void> {
  return nativeOrSimulated('save_local_session', { session }, () => browserSimulator.saveLocalSession(session));
}

export function clearLocalSession(): Promise<void> {
  return nativeOrSimulated('clear_local_session', {}, () => browserSimulator.clearLocalSession());
}

/**
 * What the reset would refuse (an unsettled Payer attempt, a short reason, a wrong confirmation), asked
 * without changing anything before the ERP authorises the reset.
 */
export function checkTerminalReset(reason: string, confirmation: string): Promise<void> {
  return nativeOrSimulated('check_terminal_reset', { reason, confirmation }, () =>
    browserSimulator.checkTerminalReset(reason, confirmation),
  ).then(() => undefined);
}

export function resetTerminalAsNew(reason: string, confirmation: string): Promise<LocalResetResult> {
  return nativeOrSimulated('reset_terminal_as_new', { reason, confirmation }, () =>
    browserSimulator.resetTerminalAsNew(reason, confirmation),
  );
}

// Sync outbox and snapshot

/** Enqueues an event; the aggregate's offline state, when given, travels as JSON text. Returns the sequence. */
export function enqueueSyncEvent(event: SyncEventInput, aggregateState?: unknown): Promise<number> {
  const args: Record<string, unknown> = { event };
  if (aggregateState !== undefined) args.aggregatePayloadJson = JSON.stringify(aggregateState);
  return nativeOrSimulated('enqueue_sync_event', args, () => browserSimulator.enqueueSyncEvent(event, aggregateState));
}

export function getDueSyncEvents(limit = 50): Promise<StoredSyncEvent[]> {
  return nativeOrSimulated('get_due_sync_events', { limit }, () => browserSimulator.getDueSyncEvents(limit));
}

/** Records one delivery outcome of `event`; `nextAttemptAt` is ISO 8601 text or absent. */
export function completeSyncEvent(
  event: Pick<StoredSyncEvent, 'eventId'>,
  result: SyncEventOutcome,
  nextAttemptAt?: string | null,
): Promise<void> {
  return nativeOrSimulated(
    'complete_sync_event',
    {
      eventId: event.eventId,
      status: result.status,
      error: result.message ?? null,
      conflictCode: result.conflictCode ?? null,
      nextAttemptAt: nextAttemptAt ?? null,
      resultJson: JSON.stringify(result),
    },
    () => browserSimulator.completeSyncEvent(event.eventId, result, nextAttemptAt),
  );
}

/** One delivery outcome for completeSyncEvents. */
export interface SyncCompletion {
  event: Pick<StoredSyncEvent, 'eventId'>;
  result: SyncEventOutcome;
  nextAttemptAt?: string | null;
}

/** How many outcomes of a batch were stored and, when fewer than given, why the next one was not. */
export interface SyncCompletionReport {
  stored: number;
  error?: unknown;
}

/**
 * Records a batch's outcomes in order and answers how many were stored. The host stores each one as its own
 * transaction (complete_sync_event) and stops at the first it cannot write; the browser simulator writes the
 * whole batch at once, so there it stores all or none.
 */
export async function completeSyncEvents(completions: readonly SyncCompletion[]): Promise<SyncCompletionReport> {
  if (isNativeHost()) {
    for (let index = 0; index < completions.length; index += 1) {
      const { event, result, nextAttemptAt } = completions[index];
      try {
        await completeSyncEvent(event, result, nextAttemptAt);
      } catch (error) {
        return { stored: index, error };
      }
    }
    return { stored: completions.length };
  }
  try {
    browserSimulator.completeSyncEvents(completions.map(({ event, result, nextAttemptAt }) => ({
      eventId: event.eventId,
      outcome: result,
      nextAttemptAt,
    })));
  } catch (error) {
    return { stored: 0, error };
  }
  return { stored: completions.length };
}

export function retrySyncEvent(eventId: string): Promise<void> {
  return nativeOrSimulated('retry_sync_event', { eventId }, () => browserSimulator.retrySyncEvent(eventId));
}

export function listFailedSyncEvents(limit = 100): Promise<StoredSyncEvent[]> {
  return nativeOrSimulated('list_failed_sync_events', { limit }, () => browserSimulator.listFailedSyncEvents(limit));
}

/** Events of `eventType` not yet delivered (pending, failed or dead-lettered), newest first, with their aggregate state. */
export function listUndeliveredSyncEvents(eventType: string, limit = 100): Promise<UndeliveredSyncEvent[]> {
  return nativeOrSimulated('list_undelivered_sync_events', { eventType, limit }, () =>
    browserSimulator.listUndeliveredSyncEvents(eventType, limit),
  );
}

// What the terminal keeps of its own work between starts

/** Keeps `session` as the open till session of the terminal, or (null) that none is open. */
export function keepCashSession(terminalId: string, session: unknown): Promise<void> {
  const sessionJson = session === null || session === undefined ? null : JSON.stringify(session);
  return nativeOrSimulated('keep_cash_session', { terminalId, sessionJson }, () =>
    browserSimulator.keepCashSession(terminalId, session ?? null),
  );
}

export function getKeptCashSession(terminalId: string): Promise<KeptCashSession> {
  return nativeOrSimulated('get_kept_cash_session', { terminalId }, () => browserSimulator.getKeptCashSession(terminalId));
}

/**
 * The till slot under which a terminal keeps the cash movement it is sending to the ERP: one kept record per
 * terminal beside its till session, so a crash before the ERP's answer leaves the movement and its key.
 */
const movementSlot = (terminalId: string) => `${terminalId}#movimentacao-em-curso`;

/** Keeps the cash movement in flight (an object; its `id` is the terminal's slot), or (null) forgets it. */
export function keepCashMovementInFlight(terminalId: string, movement: Record<string, unknown> | null): Promise<void> {
  const slot = movementSlot(terminalId);
  return keepCashSession(slot, movement === null ? null : { ...movement, id: slot });
}

/** The cash movement kept in flight, or null when none is. */
export async function getCashMovementInFlight(terminalId: string): Promise<Record<string, unknown> | null> {
  const kept = await getKeptCashSession(movementSlot(terminalId));
  const movement = kept.known ? kept.session : null;
  return movement && typeof movement === 'object' ? (movement as Record<string, unknown>) : null;
}

/** Keeps the id of the sale the terminal finalised last (replacing the one before), for a reprint after a restart. */
export function keepLastFinalizedSale(terminalId: string, saleId: string): Promise<void> {
  return nativeOrSimulated('keep_last_finalized_sale', { terminalId, saleId }, () =>
    browserSimulator.keepLastFinalizedSale(terminalId, saleId),
  );
}

/** The id of the sale the terminal finalised last, or null when it never kept one. */
export async function getLastFinalizedSale(terminalId: string): Promise<string | null> {
  const kept = await nativeOrSimulated<{ saleId: string | null }>('get_last_finalized_sale', { terminalId }, () =>
    browserSimulator.getLastFinalizedSale(terminalId),
  );
  return typeof kept?.saleId === 'string' && kept.saleId !== '' ? kept.saleId : null;
}

/** Marks an offline finalisation as begun, before its SALE_COMPLETED is written. */
export function beginSaleFinalization(saleId: string, terminalId: string, sale: unknown): Promise<void> {
  return nativeOrSimulated('begin_sale_finalization', { saleId, terminalId, saleJson: JSON.stringify(sale) }, () =>
    browserSimulator.beginSaleFinalization(saleId, sale),
  );
}

/** Forgets the mark once the operator has seen the finalisation's outcome. */
export function endSaleFinalization(saleId: string): Promise<void> {
  return nativeOrSimulated('end_sale_finalization', { saleId }, () => browserSimulator.endSaleFinalization(saleId));
}

export function listUnfinishedSaleFinalizations(): Promise<UnfinishedFinalization[]> {
  return nativeOrSimulated('list_unfinished_sale_finalizations', {}, () =>
    browserSimulator.listUnfinishedSaleFinalizations(),
  );
}

export function saveSyncSnapshot(snapshot: SyncSnapshot): Promise<void> {
  return nativeOrSimulated(
    'save_sync_snapshot',
    { terminalId: snapshot.terminalId, payloadJson: JSON.stringify(snapshot) },
    () => browserSimulator.saveSyncSnapshot(snapshot),
  );
}

/** The stored snapshot, or null when none was saved. */
export async function getSyncSnapshot(): Promise<SyncSnapshot | null> {
  if (!isNativeHost()) return browserSimulator.getSyncSnapshot();
  const text = await invokeCommand<string | null>('get_sync_snapshot', {});
  return text === null || text === undefined ? null : (JSON.parse(text) as SyncSnapshot);
}

export function getSyncStatus(): Promise<SyncStatus> {
  return nativeOrSimulated('get_sync_status', {}, () => browserSimulator.getSyncStatus());
}

// The open sale's payment rows kept for a restart

/** Keeps the rows of `saleId` (the payload travels as JSON text); refused while another sale's rows are kept. */
export function saveSalePaymentState(saleId: string, payload: unknown): Promise<void> {
  const payloadJson = JSON.stringify(payload);
  return nativeOrSimulated('save_sale_payment_state', { saleId, payloadJson }, () =>
    browserSimulator.saveSalePaymentState(saleId, payloadJson),
  );
}

/** The rows kept, or null. */
export async function getSalePaymentState(): Promise<SalePaymentState | null> {
  if (!isNativeHost()) return browserSimulator.getSalePaymentState();
  const held = await invokeCommand<{ saleId: string; payloadJson: string; updatedAt: string } | null>('get_sale_payment_state', {});
  if (held === null || held === undefined) return null;
  return { saleId: held.saleId, payload: JSON.parse(held.payloadJson), updatedAt: held.updatedAt };
}

/** Removes the rows of `saleId`; answers whether they were kept. */
export function clearSalePaymentState(saleId: string): Promise<boolean> {
  return nativeOrSimulated('clear_sale_payment_state', { saleId }, () => browserSimulator.clearSalePaymentState(saleId));
}

// Security and logs

/** Whether the manager PIN can be checked here: only the native host's store holds the approvers' hashes. */
export function administrativePinCheckAvailable(): boolean {
  return isNativeHost();
}

export function verifyAdministrativePin(pin: string): Promise<PinApprover> {
  return nativeOnly('verify_administrative_pin', { pin }, PIN_NEEDS_NATIVE_MESSAGE);
}

/** How many managers' PINs this terminal can check; none until a snapshot from the ERP brings one. */
export function countPinApprovers(): Promise<{ approvers: number }> {
  return nativeOnly('count_pin_approvers', {}, PIN_NEEDS_NATIVE_MESSAGE);
}

/** Writes one local log row; the context object, when given, travels as JSON text. */
export function appendLocalLog(level: string, category: string, message: string, context?: unknown): Promise<void> {
  const args: Record<string, unknown> = { level, category, message };
  if (context !== undefined && context !== null) args.contextJson = JSON.stringify(context);
  return nativeOrSimulated('append_local_log', args, () =>
    browserSimulator.appendLocalLog(level, category, message, context),
  );
}

export function listLocalLogs(limit = 100): Promise<LocalLog[]> {
  return nativeOrSimulated('list_local_logs', { limit }, () => browserSimulator.listLocalLogs(limit));
}

// Window

export function setFullscreen(fullscreen: boolean): Promise<void> {
  return nativeOrSimulated('set_fullscreen', { fullscreen }, () => browserSimulator.setFullscreen(fullscreen));
}

export const CLOSE_NEEDS_NATIVE_MESSAGE = 'Fechar o TAVRIN PDV por aqui exige o aplicativo instalado; feche a aba do navegador.';

/** A browser tab is never a kiosk, and its exit is the browser's own. */
export function getWindowMode(): Promise<WindowMode> {
  return nativeOrSimulated('get_window_mode', {}, () => ({ kiosk: false, exitRequiresManager: false }));
}

/** Closes the desktop window without asking the page again: the caller asked the guards already. */
export function closeWindow(): Promise<void> {
  return nativeOnly('close_window', {}, CLOSE_NEEDS_NATIVE_MESSAGE);
}

// Printing through the system's queues (host only)

export function listSystemPrinters(): Promise<string[]> {
  return nativeOnly('list_system_printers', {}, PRINTING_NEEDS_NATIVE_MESSAGE);
}

export function listSystemPrinterDetails(): Promise<SystemPrinterDetails[]> {
  return nativeOnly('list_system_printer_details', {}, PRINTING_NEEDS_NATIVE_MESSAGE);
}

export function printSystemDocument(printerName: string, content: string, widthMm: number): Promise<void> {
  return nativeOnly('print_system_document', { printerName, content, widthMm }, PRINTING_NEEDS_NATIVE_MESSAGE);
}

export function printFiscalDocument(printerName: string, pdfBase64: string, pngBase64: string): Promise<void> {
  return nativeOnly('print_fiscal_document', { printerName, pdfBase64, pngBase64 }, PRINTING_NEEDS_NATIVE_MESSAGE);
}

// Cash drawer and scale (host only)

/** Sends the drawer's pulse (and nothing else) to the queue; `pin` is the drawer connector's pin, 2 or 5. */
export function openCashDrawer(printerName: string, pin: number): Promise<void> {
  return nativeOnly('open_cash_drawer', { printerName, pin }, DRAWER_NEEDS_NATIVE_MESSAGE);
}

/** One reading of the serial scale; rejects with the operator's message when the scale gave no weight. */
export function readScaleWeight(devicePath: string, baudRate: number): Promise<ScaleWeight> {
  return nativeOnly('read_scale_weight', { devicePath, baudRate }, SCALE_NEEDS_NATIVE_MESSAGE);
}

// Local TEF relay (host only)

export function localTefRequest(request: LocalTefRequest): Promise<LocalTefHttpResponse> {
  const args: Record<string, unknown> = {
    endpoint: request.endpoint,
    path: request.path,
    method: request.method,
    timeoutSeconds: request.timeoutSeconds,
  };
  if (request.token !== undefined && request.token !== null) args.token = request.token;
  if (request.payloadJson !== undefined && request.payloadJson !== null) args.payloadJson = request.payloadJson;
  return nativeOnly('local_tef_request', args, TEF_RELAY_NEEDS_NATIVE_MESSAGE);
}

// Payer payment attempt ledger (host only)

export function payerClaim(attempt: PayerAttempt): Promise<boolean> {
  return nativeOnly('payer_claim', { attempt }, PAYER_NEEDS_NATIVE_MESSAGE);
}

export function payerFinish(attempt: PayerAttempt): Promise<void> {
  return nativeOnly('payer_finish', { attempt }, PAYER_NEEDS_NATIVE_MESSAGE);
}

export function payerComplete(saleId: string, scope: string): Promise<void> {
  return nativeOnly('payer_complete', { saleId, scope }, PAYER_NEEDS_NATIVE_MESSAGE);
}

export function payerUnsettled(): Promise<PayerAttempt | null> {
  return nativeOnly('payer_unsettled', {}, PAYER_NEEDS_NATIVE_MESSAGE);
}
