// Browser simulator store: what the native store does, kept as one JSON record in local storage
// so the interface runs in a plain browser. Every operation reads the whole record, changes it
// in memory and writes it back only when something changed; nothing is held between calls. The
// outcomes of one delivered batch are one operation (completeSyncEvents): one read, one write.
//
// Outbox row in the simulator:
//   (none)              --enqueue, new idempotency key-->           PENDING, attempts 0
//   any                 --complete APPLIED / DUPLICATE-->          SYNCED
//   any                 --complete REJECTED-->                     DEAD_LETTER
//   any                 --complete with any other outcome-->       FAILED (due at nextAttemptAt)
//   FAILED/OUT_OF_ORDER --an earlier event settles (APPLIED, DUPLICATE, REJECTED)--> PENDING, due at once
//   any                 --manual retry-->                          PENDING, due at once
//   any                 --reset-->                                 archived, removed

import type {
  BootstrapData,
  KeptCashSession,
  LocalLog,
  LocalResetResult,
  LocalSession,
  SalePaymentState,
  StoredSyncEvent,
  SyncEventInput,
  SyncEventOutcome,
  SyncSnapshot,
  SyncStatus,
  TerminalConfiguration,
  UndeliveredSyncEvent,
  UnfinishedFinalization,
} from './types';
import { withoutPinHashes } from './pinHashes';

export const BROWSER_STATE_KEY = 'vexlor-pdv-browser-state';
export const SIMULATED_DATABASE_PATH = 'Armazenamento simulado do navegador';
export const SIMULATED_LOG_LIMIT = 500;
export const PIN_NEEDS_NATIVE_MESSAGE = 'A autorização offline por PIN exige o aplicativo instalado.';
export const REASON_TOO_SHORT_MESSAGE = 'Informe um motivo com pelo menos 3 caracteres';
export const SALE_PAYMENT_OTHER_SALE_MESSAGE = 'Há pagamento no cartão de outra venda ainda não gravado neste computador. '
  + 'Retome aquela venda para concluí-la ou cancelar a aprovação antes de receber esta.';
export const SALE_PAYMENT_INVALID_MESSAGE = 'Estado de pagamento da venda inválido';
export const RESET_CARD_CHARGE_HELD_MESSAGE = 'Há pagamento no cartão via TEF ainda não gravado neste computador. '
  + 'Conclua a venda ou cancele as aprovações antes de redefinir este terminal';

/** The actions a shop may put behind the manager's PIN, as the native store accepts them. */
export const SUPERVISOR_ACTION_CODES: readonly string[] = ['CANCEL_SALE', 'REMOVE_LINE', 'RETURN', 'WITHDRAWAL'];

export function unknownSupervisorActionMessage(code: string): string {
  return `Ação de supervisor desconhecida: "${code}" (use REMOVE_LINE, CANCEL_SALE, RETURN ou WITHDRAWAL)`;
}

export interface ResetArchive {
  id: string;
  reason: string;
  events: StoredSyncEvent[];
  createdAt: string;
}

export interface BrowserState {
  bootstrap: BootstrapData;
  logs: LocalLog[];
  events: StoredSyncEvent[];
  snapshot?: SyncSnapshot;
  resetArchives?: ResetArchive[];
  /** The open sale's payment rows kept for a restart (the payload as JSON text, as the native store keeps it). */
  salePayment?: { saleId: string; payloadJson: string; updatedAt: string };
  /** Aggregate states kept with outbox events, by "type:id". */
  aggregates?: Record<string, unknown>;
  /** The till session each terminal last knew (null: known closed). */
  cashSessions?: Record<string, unknown>;
  /** Offline finalisations begun and not ended, oldest first. */
  finalizations?: { saleId: string; sale: unknown }[];
  /** The sale each terminal finalised last, by terminal id. */
  lastSales?: Record<string, string>;
}

export const SIMULATOR_DEFAULT_CONFIGURATION: TerminalConfiguration = Object.freeze({
  apiBaseUrl: 'http://localhost:3001/api',
  touchMode: true,
  autoFullscreen: false,
  simulatorMode: true,
  updateChannel: 'stable',
  printerMode: 'SIMULATED',
  printerWidth: 80,
  autoPrintNonFiscal: true,
  autoPrintFiscal: true,
  printCopies: 1,
  openDrawerOnCash: true,
  tefMode: 'DISABLED',
  tefTimeoutSeconds: 45,
});

const TERMINAL_BINDING_KEYS = [
  'companyId',
  'companyName',
  'businessUnitId',
  'businessUnitName',
  'terminalId',
  'terminalName',
  'configuredAt',
] as const;

/** Random version-4 UUID; falls back to getRandomValues where randomUUID is not offered (insecure origins). */
export function randomUuid(): string {
  const cryptoApi = globalThis.crypto;
  if (typeof cryptoApi?.randomUUID === 'function') return cryptoApi.randomUUID();
  const bytes = new Uint8Array(16);
  cryptoApi.getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

function storage(): Storage {
  const store = globalThis.localStorage;
  if (!store) throw new Error('Armazenamento local do navegador indisponível.');
  return store;
}

function freshState(now: number): BrowserState {
  return {
    bootstrap: {
      native: false,
      databasePath: SIMULATED_DATABASE_PATH,
      device: {
        deviceId: randomUuid().replace(/-/g, ''),
        installationId: randomUuid().replace(/-/g, ''),
        createdAt: new Date(now).toISOString(),
      },
      configuration: { ...SIMULATOR_DEFAULT_CONFIGURATION },
      sync: { pending: 0, failed: 0, deadLetter: 0 },
    },
    logs: [],
    events: [],
  };
}

/**
 * The simulator's saved state cannot be parsed. Nothing repairs or replaces it on its own: the start-up
 * screen offers to clear it (clearBrowserState) after the operator confirms.
 */
export class BrowserStateUnreadableError extends SyntaxError {
  constructor(parserText: string) {
    super(`Os dados do modo navegador simulado (${BROWSER_STATE_KEY}) estão ilegíveis e o terminal não pode iniciar. `
      + `(${parserText})`);
    this.name = 'BrowserStateUnreadableError';
  }
}

/** Removes the simulator's saved state; the next read starts a fresh one. */
export function clearBrowserState(): void {
  storage().removeItem(BROWSER_STATE_KEY);
}

/** Reads the record, creating and writing it at once on first use. Invalid JSON fails with the parse error. */
export function readBrowserState(): BrowserState {
  return readStoredState().state;
}

/** The record and the text it was read from (or written as, on first use). */
function readStoredState(): { state: BrowserState; text: string } {
  const text = storage().getItem(BROWSER_STATE_KEY);
  if (text === null) {
    const state = freshState(Date.now());
    const written = JSON.stringify(state);
    storage().setItem(BROWSER_STATE_KEY, written);
    return { state, text: written };
  }
  try {
    return { state: JSON.parse(text) as BrowserState, text };
  } catch (error) {
    // Nothing repairs or replaces the entry; the failure names it and keeps the parser's text.
    throw new BrowserStateUnreadableError((error as Error).message);
  }
}

/**
 * Runs one simulated operation: read, change in memory, write back only when something changed. The result
 * is compared with the stored text itself (the record is always written by JSON.stringify, so an unchanged
 * record serialises to the same text): with thousands of outbox events, serialising the record once more
 * before each change was a third of an operation's time.
 */
function withState<T>(change: (state: BrowserState) => T): T {
  const { state, text } = readStoredState();
  const result = change(state);
  const after = JSON.stringify(state);
  if (after !== text) storage().setItem(BROWSER_STATE_KEY, after);
  return result;
}

/** What a reset refuses, in the simulator's order; throws the refusal, changes nothing. */
function refuseReset(state: BrowserState, reason: string, confirmation: string): void {
  if (state.salePayment) throw new Error(RESET_CARD_CHARGE_HELD_MESSAGE);
  const code = state.bootstrap.device.deviceId.slice(-6).toLocaleUpperCase('pt-BR');
  if (String(confirmation ?? '').trim().toLocaleUpperCase('pt-BR') !== `RESETAR-${code}`) {
    throw new Error(`Confirmação inválida. Digite RESETAR-${code}`);
  }
  if (Array.from(String(reason ?? '').trim()).length < 3) throw new Error(REASON_TOO_SHORT_MESSAGE);
}

/** Queue counters by the same rule as the native status read (pending includes PROCESSING). */
export function countSyncStatus(events: readonly StoredSyncEvent[]): SyncStatus {
  const status: SyncStatus = { pending: 0, failed: 0, deadLetter: 0 };
  let lastAttemptAt: string | undefined;
  for (const event of events) {
    if (event.status === 'PENDING' || event.status === 'PROCESSING') status.pending += 1;
    else if (event.status === 'FAILED') status.failed += 1;
    else if (event.status === 'DEAD_LETTER') status.deadLetter += 1;
    const attempt = event.lastAttemptAt;
    if (attempt && (lastAttemptAt === undefined || attempt > lastAttemptAt)) lastAttemptAt = attempt;
  }
  if (lastAttemptAt !== undefined) status.lastAttemptAt = lastAttemptAt;
  return status;
}

function refreshCounters(state: BrowserState): SyncStatus {
  state.bootstrap.sync = countSyncStatus(state.events);
  return state.bootstrap.sync;
}

function setOrDrop<K extends string>(target: Partial<Record<K, unknown>>, key: K, value: unknown): void {
  if (value === undefined || value === null) delete target[key];
  else target[key] = value;
}

function prependLog(state: BrowserState, row: Omit<LocalLog, 'id' | 'createdAt'>, now: number): void {
  // Ids are the write time in milliseconds, kept strictly increasing so two rows written
  // within one millisecond still have distinct ids.
  const newest = state.logs[0]?.id ?? 0;
  const log: LocalLog = { id: Math.max(now, newest + 1), ...row, createdAt: new Date(now).toISOString() };
  if (log.contextJson === undefined || log.contextJson === null) delete log.contextJson;
  state.logs.unshift(log);
  if (state.logs.length > SIMULATED_LOG_LIMIT) state.logs.length = SIMULATED_LOG_LIMIT;
}

function isDue(event: StoredSyncEvent, now: number): boolean {
  if (event.status !== 'PENDING' && event.status !== 'FAILED') return false;
  if (event.nextAttemptAt === undefined || event.nextAttemptAt === null) return true;
  // A time that cannot be read keeps the event out of the due list, as in the native store.
  const next = Date.parse(event.nextAttemptAt);
  return !Number.isNaN(next) && next <= now;
}

function atMost<T>(rows: T[], limit: number): T[] {
  const count = Number.isFinite(limit) ? Math.max(0, Math.trunc(limit)) : 0;
  return rows.slice(0, count);
}

function storedStatusFor(outcome: string): string {
  if (outcome === 'APPLIED' || outcome === 'DUPLICATE') return 'SYNCED';
  if (outcome === 'REJECTED') return 'DEAD_LETTER';
  return 'FAILED';
}

/** One delivery outcome for the outbox row `eventId`; `nextAttemptAt` is ISO 8601 text or absent. */
export interface SimulatedCompletion {
  eventId: string;
  outcome: SyncEventOutcome;
  nextAttemptAt?: string | null;
}

/** Records one outcome on its row (an unknown id changes nothing) and releases the rows it held back. */
function storeOutcome(state: BrowserState, { eventId, outcome, nextAttemptAt }: SimulatedCompletion): void {
  const event = state.events.find((stored) => stored.eventId === eventId);
  if (!event) return;
  event.attempts = (event.attempts ?? 0) + 1;
  event.lastAttemptAt = new Date().toISOString();
  setOrDrop(event, 'lastError', outcome.message);
  setOrDrop(event, 'conflictCode', outcome.conflictCode);
  setOrDrop(event, 'nextAttemptAt', nextAttemptAt);
  event.status = storedStatusFor(outcome.status);
  if (outcome.status === 'APPLIED' || outcome.status === 'DUPLICATE' || outcome.status === 'REJECTED') {
    for (const later of state.events) {
      if (later.sequence > event.sequence && later.status === 'FAILED' && later.conflictCode === 'OUT_OF_ORDER') {
        later.status = 'PENDING';
        delete later.nextAttemptAt;
      }
    }
  }
}

export const browserSimulator = {
  bootstrap(): BootstrapData {
    return readBrowserState().bootstrap;
  },

  saveTerminalConfiguration(configuration: TerminalConfiguration): void {
    const actions = configuration.supervisorActions;
    const unknown = (actions ?? []).find((code) => !SUPERVISOR_ACTION_CODES.includes(code));
    if (unknown !== undefined) throw new Error(unknownSupervisorActionMessage(unknown));
    withState((state) => {
      state.bootstrap.configuration = Array.isArray(actions)
        ? { ...configuration, supervisorActions: [...new Set(actions)].sort() }
        : configuration;
    });
  },

  saveLocalSession(session: LocalSession): void {
    withState((state) => {
      state.bootstrap.session = session;
    });
  },

  clearLocalSession(): void {
    withState((state) => {
      delete state.bootstrap.session;
    });
  },

  checkTerminalReset(reason: string, confirmation: string): void {
    refuseReset(readBrowserState(), reason, confirmation);
  },

  resetTerminalAsNew(reason: string, confirmation: string): LocalResetResult {
    return withState((state) => {
      refuseReset(state, reason, confirmation);
      const trimmedReason = String(reason ?? '').trim();

      const now = Date.now();
      const resetAt = new Date(now).toISOString();
      const archiveId = `reset-${state.bootstrap.device.deviceId}-${now}`;
      const eventsArchived = state.events.length;
      (state.resetArchives ??= []).push({
        id: archiveId,
        reason: trimmedReason,
        events: structuredClone(state.events),
        createdAt: resetAt,
      });

      const configuration = state.bootstrap.configuration;
      const previousTerminalId = configuration.terminalId ?? null;
      state.events = [];
      delete state.snapshot;
      delete state.aggregates;
      delete state.cashSessions;
      delete state.finalizations;
      delete state.lastSales;
      delete state.bootstrap.session;
      for (const key of TERMINAL_BINDING_KEYS) delete configuration[key];
      state.bootstrap.sync = { pending: 0, failed: 0, deadLetter: 0 };

      prependLog(
        state,
        {
          level: 'WARN',
          category: 'device',
          message: 'Terminal resetado como novo',
          contextJson: JSON.stringify({ archiveId, previousTerminalId, eventsArchived, reason }),
        },
        now,
      );
      return { archiveId, previousTerminalId, eventsArchived, resetAt };
    });
  },

  enqueueSyncEvent(event: SyncEventInput, aggregateState?: unknown): number {
    return withState((state) => {
      const existing = state.events.find((stored) => stored.idempotencyKey === event.idempotencyKey);
      if (existing) return existing.sequence;
      const sequence = state.events.reduce((max, stored) => Math.max(max, stored.sequence ?? 0), 0) + 1;
      state.events.push({ ...event, sequence, attempts: 0, status: 'PENDING' });
      // The sale recorded offline takes its card charges with it, in the same write.
      if (event.aggregateType === 'Sale' && event.eventType === 'SALE_COMPLETED' && state.salePayment?.saleId === event.aggregateId) {
        delete state.salePayment;
      }
      if (aggregateState !== undefined) {
        (state.aggregates ??= {})[`${event.aggregateType}:${event.aggregateId}`] = structuredClone(aggregateState);
      }
      refreshCounters(state);
      return sequence;
    });
  },

  getDueSyncEvents(limit: number): StoredSyncEvent[] {
    const now = Date.now();
    const due = readBrowserState()
      .events.filter((event) => isDue(event, now))
      .sort((a, b) => a.sequence - b.sequence);
    return atMost(due, limit);
  },

  completeSyncEvent(eventId: string, outcome: SyncEventOutcome, nextAttemptAt?: string | null): void {
    withState((state) => {
      storeOutcome(state, { eventId, outcome, nextAttemptAt });
      refreshCounters(state);
    });
  },

  /** The outcomes of one delivered batch, applied in order as completeSyncEvent applies each, with one write. */
  completeSyncEvents(completions: readonly SimulatedCompletion[]): void {
    if (completions.length === 0) return;
    withState((state) => {
      for (const completion of completions) storeOutcome(state, completion);
      refreshCounters(state);
    });
  },

  retrySyncEvent(eventId: string): void {
    withState((state) => {
      const event = state.events.find((stored) => stored.eventId === eventId);
      if (!event) return;
      event.status = 'PENDING';
      delete event.nextAttemptAt;
      delete event.lastError;
      delete event.conflictCode;
      refreshCounters(state);
    });
  },

  listFailedSyncEvents(limit: number): StoredSyncEvent[] {
    const failed = readBrowserState()
      .events.filter((event) => event.status === 'FAILED' || event.status === 'DEAD_LETTER')
      .sort((a, b) => b.sequence - a.sequence);
    return atMost(failed, limit);
  },

  listUndeliveredSyncEvents(eventType: string, limit: number): UndeliveredSyncEvent[] {
    const state = readBrowserState();
    const undelivered = state.events
      .filter((event) => event.eventType === eventType && event.status !== 'SYNCED')
      .sort((a, b) => b.sequence - a.sequence)
      .map((event) => ({
        ...event,
        aggregateState: state.aggregates?.[`${event.aggregateType}:${event.aggregateId}`] ?? null,
      }));
    return atMost(undelivered, limit);
  },

  keepCashSession(terminalId: string, session: unknown): void {
    withState((state) => {
      (state.cashSessions ??= {})[terminalId] = structuredClone(session ?? null);
    });
  },

  getKeptCashSession(terminalId: string): KeptCashSession {
    const sessions = readBrowserState().cashSessions ?? {};
    if (!Object.prototype.hasOwnProperty.call(sessions, terminalId)) return { known: false, session: null };
    return { known: true, session: sessions[terminalId] ?? null };
  },

  keepLastFinalizedSale(terminalId: string, saleId: string): void {
    if (saleId === '') throw new Error('A venda finalizada a guardar não tem id.');
    withState((state) => {
      (state.lastSales ??= {})[terminalId] = saleId;
    });
  },

  getLastFinalizedSale(terminalId: string): { saleId: string | null } {
    const sales = readBrowserState().lastSales ?? {};
    return { saleId: Object.prototype.hasOwnProperty.call(sales, terminalId) ? sales[terminalId] : null };
  },

  beginSaleFinalization(saleId: string, sale: unknown): void {
    withState((state) => {
      const others = (state.finalizations ?? []).filter((entry) => entry.saleId !== saleId);
      state.finalizations = [...others, { saleId, sale: structuredClone(sale) }];
    });
  },

  endSaleFinalization(saleId: string): void {
    withState((state) => {
      if (state.finalizations) state.finalizations = state.finalizations.filter((entry) => entry.saleId !== saleId);
    });
  },

  listUnfinishedSaleFinalizations(): UnfinishedFinalization[] {
    const state = readBrowserState();
    return (state.finalizations ?? []).map(({ saleId, sale }) => {
      const recorded = state.events
        .filter((event) => event.aggregateId === saleId && event.eventType === 'SALE_COMPLETED')
        .sort((a, b) => b.sequence - a.sequence)[0];
      return { saleId, sale, recordedStatus: recorded ? String(recorded.status) : null };
    });
  },


  // The simulator checks no PIN, so it keeps no hash; a record written before is read without them too.
  saveSyncSnapshot(snapshot: SyncSnapshot): void {
    withState((state) => {
      state.snapshot = withoutPinHashes(snapshot);
    });
  },

  getSyncSnapshot(): SyncSnapshot | null {
    const snapshot = readBrowserState().snapshot;
    return snapshot ? withoutPinHashes(snapshot) : null;
  },

  getSyncStatus(): SyncStatus {
    return withState((state) => refreshCounters(state));
  },

  /** Keeps the rows of `saleId`; refused while another sale's rows are kept. */
  saveSalePaymentState(saleId: string, payloadJson: string): void {
    let payload: unknown;
    try {
      payload = JSON.parse(payloadJson);
    } catch {
      payload = undefined;
    }
    if (!saleId || payload === null || typeof payload !== 'object' || Array.isArray(payload)) {
      throw new Error(SALE_PAYMENT_INVALID_MESSAGE);
    }
    withState((state) => {
      if (state.salePayment && state.salePayment.saleId !== saleId) throw new Error(SALE_PAYMENT_OTHER_SALE_MESSAGE);
      state.salePayment = { saleId, payloadJson, updatedAt: new Date().toISOString() };
    });
  },

  getSalePaymentState(): SalePaymentState | null {
    const held = readBrowserState().salePayment;
    return held ? { saleId: held.saleId, payload: JSON.parse(held.payloadJson), updatedAt: held.updatedAt } : null;
  },

  /** Removes the rows of `saleId`; true when they were kept. */
  clearSalePaymentState(saleId: string): boolean {
    return withState((state) => {
      if (state.salePayment?.saleId !== saleId) return false;
      delete state.salePayment;
      return true;
    });
  },

  verifyAdministrativePin(): never {
    throw new Error(PIN_NEEDS_NATIVE_MESSAGE);
  },

  appendLocalLog(level: string, category: string, message: string, context?: unknown): void {
    withState((state) => {
      const contextJson = context === undefined || context === null ? undefined : JSON.stringify(context);
      prependLog(state, { level, category, message, contextJson }, Date.now());
    });
  },

  listLocalLogs(limit: number): LocalLog[] {
    return atMost(readBrowserState().logs, limit);
  },

  async setFullscreen(fullscreen: boolean): Promise<void> {
    const doc = globalThis.document;
    if (!doc) return;
    try {
      if (fullscreen) {
        if (doc.fullscreenElement || typeof doc.documentElement?.requestFullscreen !== 'function') return;
        await doc.documentElement.requestFullscreen();
      } else {
        if (!doc.fullscreenElement || typeof doc.exitFullscreen !== 'function') return;
        await doc.exitFullscreen();
      }
    } catch {
      throw new Error('O navegador não permitiu alterar a tela cheia.');
    }
  },
};
