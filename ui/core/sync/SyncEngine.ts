// Delivers the local outbox to the ERP: takes the due events in sequence order, sends them as one batch and
// stores each event's outcome, turning failures into timed retries, parked conflicts or dead letters.
//
// What the engine hands to the store for each event (the store maps the status, Part of the outbox rules):
//
//   outcome                               status sent   next attempt          store row
//   APPLIED / DUPLICATE                   as given      none                  SYNCED
//   REJECTED                              REJECTED      none                  DEAD_LETTER
//   retryable, attempts+1 < 10            as given      now + retryDelay      FAILED (due again later)
//   retryable, attempts+1 = 10            REJECTED      none                  DEAD_LETTER (MAX_ATTEMPTS)
//   CONFLICT, not retryable               CONFLICT      9999-12-31T23:59:59Z  FAILED (parked until retried by hand)
//   no result in the reply                RETRY         now + retryDelay      FAILED (PARTIAL_ACK)
//   batch refused by the ERP (4xx, a      RETRY         now + retryDelay      FAILED (SERVER_UNAVAILABLE)
//   reply without results)
//
// A failure of the whole batch that says nothing about its events (the ERP not reached, no answer in time,
// 5xx, 429, the session refused) stores nothing: the events stay as they are, their attempts untouched, and
// the engine holds every send back for the capped backoff of its consecutive outages. The same holds for the
// events after an outcome the store could not write: outcomes already stored stay, the rest are sent again
// after the backoff (the ERP answers DUPLICATE for those it had applied). So only per-event outcomes count
// towards the attempt limit. A batch's outcomes go to the store together, in batch order (the native store
// commits each on its own; the browser simulator writes them at once), and the metrics change once per batch.
import type { CentralApiClient } from '../api/CentralApiClient';
import { CentralApiTimeoutError, CentralApiUnreachableError, isSessionRefused } from '../api/CentralApiError';
import { failureMessage } from '../errors/failureMessage';
import type { OfflineSnapshot, SyncEventResult } from '../api/types';
import type { StoredSyncEvent } from '../../bridge/types';

export const SYNC_BATCH_SIZE = 50;
export const SYNC_MAX_ATTEMPTS = 10;
export const CONFLICT_PARKING_TIME = '9999-12-31T23:59:59.999Z';
const RETRY_BASE_MS = 1_000;
const RETRY_MAX_EXPONENT = 10;
const RETRY_MAX_MS = 900_000;

/** One outbox row as the store lists it (the bridge's record: every envelope field plus the row's state). */
export type { StoredSyncEvent } from '../../bridge/types';

export interface SyncMetrics {
  running: boolean;
  sent: number;
  applied: number;
  failed: number;
  lastRunAt?: string;
  lastError?: string;
}

/** One outcome as the engine hands it to the store. */
export interface SyncCompletion {
  event: StoredSyncEvent;
  result: SyncEventResult;
  nextAttemptAt: string | undefined;
}

export interface SyncStore {
  /** Due events in ascending sequence, at most `limit` (get_due_sync_events). */
  due(limit: number): Promise<StoredSyncEvent[]>;
  /**
   * Stores the outcomes in the order given (complete_sync_event for each) and answers how many were stored:
   * all, or those before the first one that could not be written, with that failure as `error`.
   */
  completeAll(completions: readonly SyncCompletion[]): Promise<{ stored: number; error?: unknown }>;
  saveSnapshot(snapshot: OfflineSnapshot): Promise<void>;
}

export interface SyncTransport {
  /** Sends one batch; answers the reply's per-event results. */
  send(events: StoredSyncEvent[]): Promise<SyncEventResult[]>;
  /** Reads the configured terminal's offline snapshot. */
  bootstrap(): Promise<OfflineSnapshot>;
}

export type RandomSource = () => number;

export interface SyncEngineOptions {
  store: SyncStore;
  transport: SyncTransport;
  notify?: (metrics: SyncMetrics) => void;
  random?: RandomSource;
}

/** Backoff: 1 s doubled per earlier attempt (exponent 0 to 10), capped at 15 min, times a jitter of 0.75 to 1.25. */
export function retryDelay(attempts: number, random: RandomSource = Math.random): number {
  const exponent = Number.isFinite(attempts) ? Math.min(RETRY_MAX_EXPONENT, Math.max(0, Math.trunc(attempts))) : 0;
  const base = Math.min(RETRY_MAX_MS, RETRY_BASE_MS * 2 ** exponent);
  return Math.round(base * (0.75 + random() * 0.5));
}

export function retryResult(event: Pick<StoredSyncEvent, 'eventId'>, code: string, message: string): SyncEventResult {
  return { eventId: event.eventId, status: 'RETRY', retryable: true, conflictCode: code, message };
}

const SETTLED = new Set(['APPLIED', 'DUPLICATE']);

/**
 * Whether a failed send says nothing about its events: the ERP was not reached (a fetch failure, the
 * client's unreachable error), did not answer in time, failed on its side (5xx), asked to slow down (429),
 * or refused the session (401).
 */
export function isBatchOutage(error: unknown): boolean {
  if (error instanceof CentralApiUnreachableError || error instanceof CentralApiTimeoutError) return true;
  if (error instanceof TypeError) return true;
  const status = (error as { status?: unknown } | null)?.status;
  if (typeof status !== 'number') return false;
  return status >= 500 || status === 429 || status === 408 || status === 401;
}

/**
 * Whether the outcome gets a timed retry. Settled and rejected outcomes never do. Any word other than
 * "CONFLICT" that the store keeps as FAILED is retried with backoff even when the server forgot to mark it
 * retryable, so that it neither returns every cycle nor escapes the attempt limit.
 */
function isRetryable(result: SyncEventResult): boolean {
  if (SETTLED.has(result.status) || result.status === 'REJECTED') return false;
  return result.retryable === true || result.status !== 'CONFLICT';
}

export class SyncEngine {
  private readonly store: SyncStore;
  private readonly transport: SyncTransport;
  private readonly notify: (metrics: SyncMetrics) => void;
  private readonly random: RandomSource;
  private running = false;
  private stopped = false;
  // Consecutive failures of the whole batch and the time before which no batch is sent.
  private outages = 0;
  private holdUntil = 0;
  private metrics: SyncMetrics = { running: false, sent: 0, applied: 0, failed: 0 };

  constructor(options: SyncEngineOptions) {
    this.store = options.store;
    this.transport = options.transport;
    this.notify = options.notify ?? (() => {});
    this.random = options.random ?? Math.random;
  }

  currentMetrics(): SyncMetrics {
    return { ...this.metrics };
  }

  /** Merges the changes into the metrics and hands a copy to `notify`, unless the engine was stopped. */
  patch(changes: Partial<SyncMetrics>): void {
    this.metrics = { ...this.metrics, ...changes };
    if (!this.stopped) this.notify(this.currentMetrics());
  }

  /** Stops notifying: a cycle under way still stores its outcomes, but the root hears nothing more. */
  stop(): void {
    this.stopped = true;
  }

  retryDelay(attempts: number, random: RandomSource = this.random): number {
    return retryDelay(attempts, random);
  }

  retryResult(event: Pick<StoredSyncEvent, 'eventId'>, code: string, message: string): SyncEventResult {
    return retryResult(event, code, message);
  }

  /**
   * One delivery cycle; answers a copy of the metrics. While a batch outage holds sending back it does nothing
   * (the outage's message stays in lastError). Fails when the outbox cannot be read or written, and when the
   * ERP refuses the session (the root then asks the operator to log in again).
   */
  async runOnce(): Promise<SyncMetrics> {
    if (this.running || Date.now() < this.holdUntil) return this.currentMetrics();
    this.running = true;
    this.patch({ running: true, lastRunAt: new Date().toISOString(), lastError: undefined });
    try {
      await this.deliverDueEvents();
    } finally {
      this.running = false;
      this.patch({ running: false });
    }
    return this.currentMetrics();
  }

  private async deliverDueEvents(): Promise<void> {
    let events: StoredSyncEvent[];
    try {
      events = await this.store.due(SYNC_BATCH_SIZE);
    } catch (error) {
      this.patch({ lastError: failureMessage(error, 'Falha ao ler a fila local') });
      throw error;
    }
    if (events.length === 0) return;

    this.patch({ sent: this.metrics.sent + events.length });
    let results: SyncEventResult[];
    try {
      results = await this.transport.send(events);
      if (!Array.isArray(results)) throw new Error('Servidor não devolveu os resultados do lote');
    } catch (error) {
      const message = failureMessage(error, 'Servidor indisponível');
      if (!isBatchOutage(error)) {
        // The ERP answered and refused the batch itself: each event's attempt counts.
        const failure = await this.storeOutcomes(
          events.map((event) => this.completion(event, retryResult(event, 'SERVER_UNAVAILABLE', message))),
        );
        if (failure !== undefined) throw failure.error;
        this.patch({ lastError: message });
        return;
      }
      this.holdBack(message);
      if (isSessionRefused(error)) throw error;
      return;
    }
    this.outages = 0;
    this.holdUntil = 0;

    const byId = new Map<string, SyncEventResult>();
    const batchIds = new Set(events.map((event) => event.eventId));
    for (const result of results) {
      if (result && batchIds.has(result.eventId)) byId.set(result.eventId, result);
    }
    const failure = await this.storeOutcomes(events.map((event) => this.completion(
      event,
      byId.get(event.eventId) ?? retryResult(event, 'PARTIAL_ACK', 'Servidor não confirmou este evento do lote'),
    )));
    // The event whose outcome was not written and the ones after it keep their rows as they were and are sent
    // again after the backoff.
    if (failure !== undefined) this.holdBack(failureMessage(failure.error, 'Falha ao gravar o resultado na fila local'));
  }

  /** Counts one more outage and holds sending back for the capped backoff of the outages so far. */
  private holdBack(message: string): void {
    this.holdUntil = Date.now() + this.retryDelay(this.outages);
    this.outages += 1;
    this.patch({ lastError: message });
  }

  /** Stores one outcome and counts it; a failure to write it rejects. */
  async persistResult(event: StoredSyncEvent, result: SyncEventResult): Promise<void> {
    const failure = await this.storeOutcomes([this.completion(event, result)]);
    if (failure !== undefined) throw failure.error;
  }

  /**
   * Hands the outcomes to the store in order and counts those stored in one metrics change: applied for the
   * settled ones, failed (with the last one's message) for the others. Answers the write failure, if any.
   */
  private async storeOutcomes(completions: SyncCompletion[]): Promise<{ error: unknown } | undefined> {
    let report: { stored: number; error?: unknown };
    try {
      report = await this.store.completeAll(completions);
    } catch (error) {
      report = { stored: 0, error };
    }
    const stored = completions.slice(0, Math.max(0, Math.min(completions.length, report.stored)));
    const changes: Partial<SyncMetrics> = {};
    let applied = 0;
    let failed = 0;
    for (const { result } of stored) {
      if (SETTLED.has(result.status)) applied += 1;
      else {
        failed += 1;
        changes.lastError = result.message ?? undefined;
      }
    }
    if (stored.length > 0) {
      this.patch({ ...changes, applied: this.metrics.applied + applied, failed: this.metrics.failed + failed });
    }
    return stored.length < completions.length ? { error: report.error } : undefined;
  }

  /** The outcome stored for `result` and the event's next attempt: the attempt limit, backoff and parking. */
  private completion(event: StoredSyncEvent, result: SyncEventResult): SyncCompletion {
    let outcome = result;
    let retryable = isRetryable(result);
    if (retryable && event.attempts + 1 >= SYNC_MAX_ATTEMPTS) {
      outcome = {
        eventId: event.eventId,
        status: 'REJECTED',
        retryable: false,
        conflictCode: 'MAX_ATTEMPTS',
        message: `Dead-letter após ${SYNC_MAX_ATTEMPTS} tentativas: ${result.message ?? ''}`,
      };
      retryable = false;
    }

    let nextAttemptAt: string | undefined;
    if (retryable) nextAttemptAt = new Date(Date.now() + this.retryDelay(event.attempts)).toISOString();
    else if (outcome.status === 'CONFLICT') nextAttemptAt = CONFLICT_PARKING_TIME;
    return { event, result: outcome, nextAttemptAt };
  }

  /** Reads the terminal's snapshot from the ERP, stores it locally and answers it. */
  async refreshSnapshot(): Promise<OfflineSnapshot> {
    const snapshot = await this.transport.bootstrap();
    await this.store.saveSnapshot(snapshot);
    return snapshot;
  }
}

/** The transport over the central API client for one configured terminal. */
export function clientSyncTransport(
  client: Pick<CentralApiClient, 'syncEvents' | 'syncBootstrap'>,
  terminalId: string,
): SyncTransport {
  return {
    send: async (events) => (await client.syncEvents(events))?.results,
    bootstrap: () => client.syncBootstrap(terminalId),
  };
}
