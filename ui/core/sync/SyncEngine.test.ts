import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CONFLICT_PARKING_TIME,
  SyncEngine,
  clientSyncTransport,
  retryDelay,
  type StoredSyncEvent,
  type SyncMetrics,
  type SyncStore,
  type SyncTransport,
} from './SyncEngine';
import type { OfflineSnapshot, SyncEventResult } from '../api/types';
import { CentralApiError, CentralApiTimeoutError, CentralApiUnreachableError } from '../api/CentralApiError';

const NOW = Date.parse('2026-03-01T12:00:00.000Z');
const at = (ms: number) => new Date(NOW + ms).toISOString();

function event(sequence: number, attempts = 0): StoredSyncEvent {
  return {
    eventId: `e${sequence}`, aggregateId: `sale-${sequence}`, aggregateType: 'Sale', eventType: 'SALE_COMPLETED',
    payload: { n: sequence }, tenantId: 't', companyId: 'c', businessUnitId: 'bu', terminalId: 'T', userId: 'u',
    deviceId: 'd', sequence, occurredAt: at(0), createdAt: at(0), idempotencyKey: `k${sequence}`,
    attempts, status: 'PENDING', lastError: null, lastAttemptAt: null, nextAttemptAt: null, conflictCode: null,
  };
}

interface Completion { eventId: string; result: SyncEventResult; nextAttemptAt: string | undefined }

function harness(due: StoredSyncEvent[] | (() => Promise<StoredSyncEvent[]>), send: SyncTransport['send']) {
  const completions: Completion[] = [];
  const notified: SyncMetrics[] = [];
  const store: SyncStore = {
    due: vi.fn(typeof due === 'function' ? due : async () => due),
    completeAll: vi.fn(async (batch) => {
      for (const { event: e, result, nextAttemptAt } of batch) completions.push({ eventId: e.eventId, result, nextAttemptAt });
      return { stored: batch.length };
    }),
    saveSnapshot: vi.fn(async () => {}),
  };
  const transport: SyncTransport = { send: vi.fn(send), bootstrap: vi.fn(async () => ({ terminalId: 'T' })) };
  // A fixed jitter of 0.5 makes every delay exactly the base delay.
  const engine = new SyncEngine({ store, transport, notify: (m) => notified.push(m), random: () => 0.5 });
  return { engine, store, transport, completions, notified };
}

const applied = (id: string): SyncEventResult => ({ eventId: id, status: 'APPLIED', retryable: false });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

describe('retryDelay', () => {
  it.each([
    [0, 0, 750], [3, 0, 6_000], [8, 0, 192_000],
    [0, 0.9999999, 1_250], [3, 0.9999999, 10_000], [8, 0.9999999, 320_000],
    [0, 0.5, 1_000], [-2, 0.5, 1_000], [9, 0.5, 512_000],
    [10, 0.5, 900_000], [25, 0, 675_000], [Number.NaN, 0.5, 1_000],
  ])('attempts %s with random %s gives %s ms', (attempts, random, expected) => {
    expect(retryDelay(attempts, () => random)).toBe(expected);
  });

  it('stays within ±25 % of the base for any random draw', () => {
    for (const r of [0, 0.1, 0.37, 0.5, 0.81, 0.999]) {
      const delay = retryDelay(4, () => r);
      expect(delay).toBeGreaterThanOrEqual(12_000);
      expect(delay).toBeLessThanOrEqual(20_000);
    }
  });
});

describe('runOnce', () => {
  it('sends nothing when no event is due and leaves sent unchanged', async () => {
    const h = harness([], async () => []);
    const metrics = await h.engine.runOnce();
    expect(h.transport.send).not.toHaveBeenCalled();
    expect(h.store.due).toHaveBeenCalledWith(50);
    expect(metrics).toEqual({ running: false, sent: 0, applied: 0, failed: 0, lastRunAt: at(0), lastError: undefined });
    expect(h.notified.map((m) => m.running)).toEqual([true, false]);
  });

  it('stores a dropped result as PARTIAL_ACK, follows the last result of a repeated id and ignores foreign ids', async () => {
    const h = harness([event(1), event(2), event(3)], async () => [
      applied('e1'),
      { eventId: 'e2', status: 'REJECTED', retryable: false, message: 'primeira resposta' },
      { eventId: 'e2', status: 'DUPLICATE', retryable: false },
      applied('e99'),
    ]);
    const metrics = await h.engine.runOnce();
    expect(h.completions).toEqual([
      { eventId: 'e1', result: applied('e1'), nextAttemptAt: undefined },
      { eventId: 'e2', result: { eventId: 'e2', status: 'DUPLICATE', retryable: false }, nextAttemptAt: undefined },
      {
        eventId: 'e3',
        result: { eventId: 'e3', status: 'RETRY', retryable: true, conflictCode: 'PARTIAL_ACK', message: 'Servidor não confirmou este evento do lote' },
        nextAttemptAt: at(1_000),
      },
    ]);
    expect(metrics).toMatchObject({ running: false, sent: 3, applied: 2, failed: 1, lastError: 'Servidor não confirmou este evento do lote' });
  });

  it('hands the outcomes of a batch to the store at once, in batch order, and tells the root once', async () => {
    const h = harness([event(1), event(2), event(3)], async () => [
      applied('e3'), { eventId: 'e1', status: 'CONFLICT', retryable: false, message: 'estoque' }, applied('e2'),
    ]);
    await h.engine.runOnce();
    expect(h.store.completeAll).toHaveBeenCalledTimes(1);
    expect(h.completions.map((c) => [c.eventId, c.result.status])).toEqual([['e1', 'CONFLICT'], ['e2', 'APPLIED'], ['e3', 'APPLIED']]);
    // running, sent, the batch's outcomes, not running: one change for the three outcomes.
    expect(h.notified.map((m) => [m.running, m.sent, m.applied, m.failed])).toEqual([
      [true, 0, 0, 0], [true, 3, 0, 0], [true, 3, 2, 1], [false, 3, 2, 1],
    ]);
    expect(h.notified.at(-1)?.lastError).toBe('estoque');
  });

  it.each([
    ['a 4xx reply', () => Promise.reject(new CentralApiError('Lote inválido', 400, '/sync/events')), 'Lote inválido'],
    ['a reply without results', () => Promise.resolve(undefined as unknown as SyncEventResult[]), 'Servidor não devolveu os resultados do lote'],
  ])('a batch the ERP refuses (%s) is stored as SERVER_UNAVAILABLE retries that count', async (_name, send, message) => {
    const h = harness([event(1, 0), event(2, 3)], send);
    const metrics = await h.engine.runOnce();
    expect(h.completions).toEqual([
      { eventId: 'e1', result: { eventId: 'e1', status: 'RETRY', retryable: true, conflictCode: 'SERVER_UNAVAILABLE', message }, nextAttemptAt: at(1_000) },
      { eventId: 'e2', result: { eventId: 'e2', status: 'RETRY', retryable: true, conflictCode: 'SERVER_UNAVAILABLE', message }, nextAttemptAt: at(8_000) },
    ]);
    expect(metrics).toMatchObject({ running: false, sent: 2, applied: 0, failed: 2, lastError: message });
  });

  it.each([
    ['a 500 reply', () => new CentralApiError('Erro interno do servidor', 500, '/sync/events'), 'Erro interno do servidor'],
    ['a 503 reply', () => new CentralApiError('API indisponível (503)', 503, '/sync/events'), 'API indisponível (503)'],
    ['a 408 reply', () => new CentralApiError('Tempo da requisição esgotado', 408, '/sync/events'), 'Tempo da requisição esgotado'],
    ['a 429 reply', () => new CentralApiError('Muitas requisições', 429, '/sync/events'), 'Muitas requisições'],
    ['a time-out', () => new CentralApiTimeoutError('http://erp', 30), 'A API central em http://erp não respondeu em 30 s: verifique a rede e tente novamente.'],
    ['an unreachable ERP', () => new CentralApiUnreachableError('http://erp', new TypeError('Failed to fetch')),
      'Não foi possível conectar à API central em http://erp: verifique o endereço e a rede.'],
    ['a fetch failure without message', () => new TypeError(''), 'Servidor indisponível'],
  ])('a batch outage (%s) stores nothing and holds sending back with the capped backoff', async (_name, failure, message) => {
    // An endpoint that fails for an hour: the events stay as they were and never reach the attempt limit.
    const h = harness([event(1, 0), event(2, 8)], () => Promise.reject(failure()));
    const sendTimes: number[] = [];
    (h.transport.send as ReturnType<typeof vi.fn>).mockImplementation(async () => {
      sendTimes.push(Date.now() - NOW);
      throw failure();
    });
    for (let elapsed = 0; elapsed <= 3_600_000; elapsed += 5_000) {
      vi.setSystemTime(NOW + elapsed);
      await h.engine.runOnce();
    }
    expect(h.completions).toEqual([]);
    expect(h.engine.currentMetrics()).toMatchObject({ running: false, applied: 0, failed: 0, lastError: message });
    // Every 5 s at first, then further apart, at most 15 min apart.
    expect(sendTimes.slice(0, 4)).toEqual([0, 5_000, 10_000, 15_000]);
    const gaps = sendTimes.slice(1).map((t, i) => t - sendTimes[i]);
    expect(Math.max(...gaps)).toBe(900_000);
    expect(gaps.at(-1)).toBe(900_000);
    expect(sendTimes.length).toBeLessThan(20);
  });

  it('a batch delivered after an outage stores the outcomes and sends again every cycle', async () => {
    let down = true;
    const h = harness([event(1)], async (events) => {
      if (down) throw new CentralApiError('API indisponível (502)', 502, '/sync/events');
      return events.map((e) => applied(e.eventId));
    });
    for (let elapsed = 0; elapsed < 60_000; elapsed += 5_000) {
      vi.setSystemTime(NOW + elapsed);
      await h.engine.runOnce();
    }
    const sendsWhileDown = (h.transport.send as ReturnType<typeof vi.fn>).mock.calls.length;
    down = false;
    vi.setSystemTime(NOW + 120_000);
    await h.engine.runOnce();
    expect(h.completions.map((c) => c.result.status)).toEqual(['APPLIED']);
    vi.setSystemTime(NOW + 125_000);
    await h.engine.runOnce();
    expect(h.transport.send).toHaveBeenCalledTimes(sendsWhileDown + 2);
  });

  it('a session refused by the ERP stores nothing and fails the cycle with the refusal', async () => {
    const refusal = new CentralApiError('Sessão expirada', 401, '/auth/refresh');
    const h = harness([event(1, 9)], () => Promise.reject(refusal));
    await expect(h.engine.runOnce()).rejects.toBe(refusal);
    expect(h.completions).toEqual([]);
    expect(h.engine.currentMetrics()).toMatchObject({ running: false, failed: 0, lastError: 'Sessão expirada' });
  });

  it('when storing one outcome fails, keeps the outcomes already stored and sends the rest again after the backoff', async () => {
    const h = harness([event(1), event(2), event(3)], async (events) => events.map((e) => applied(e.eventId)));
    const completeAll = vi.mocked(h.store.completeAll);
    const normal = completeAll.getMockImplementation()!;
    // The store wrote the first outcome and could not write the second.
    completeAll.mockImplementationOnce(async (batch) => ({ ...(await normal(batch.slice(0, 1))), error: 'database is locked' }));
    const metrics = await h.engine.runOnce();
    expect(h.completions.map((c) => [c.eventId, c.result.status])).toEqual([['e1', 'APPLIED']]);
    expect(metrics).toMatchObject({ applied: 1, failed: 0, lastError: 'database is locked' });
    // Held back for the first backoff step (1 s), then the rest of the batch is delivered again.
    h.store.due = vi.fn(async () => [event(2), event(3)]);
    vi.setSystemTime(NOW + 999);
    await h.engine.runOnce();
    expect(h.store.due).not.toHaveBeenCalled();
    vi.setSystemTime(NOW + 1_000);
    await h.engine.runOnce();
    expect(h.completions.map((c) => [c.eventId, c.result.status])).toEqual([['e1', 'APPLIED'], ['e2', 'APPLIED'], ['e3', 'APPLIED']]);
  });

  it.each([
    ['an error', new Error('SQLite: disk I/O error'), 'SQLite: disk I/O error'],
    ['a native message string', 'poisoned lock: another task failed inside', 'poisoned lock: another task failed inside'],
    ['a failure without message', new Error(''), 'Falha ao ler a fila local'],
  ])('fails the cycle when the outbox cannot be read (%s) and can run again', async (_name, failure, lastError) => {
    const h = harness(() => Promise.reject(failure), async () => []);
    await expect(h.engine.runOnce()).rejects.toBe(failure);
    expect(h.engine.currentMetrics()).toMatchObject({ running: false, lastError });
    expect(h.transport.send).not.toHaveBeenCalled();
    await expect(h.engine.runOnce()).rejects.toBe(failure);
    expect(h.store.due).toHaveBeenCalledTimes(2);
  });

  it('runs one cycle at a time and clears lastError when a cycle starts', async () => {
    let release!: (events: StoredSyncEvent[]) => void;
    const h = harness(() => new Promise((resolve) => { release = resolve; }), async () => []);
    h.engine.patch({ lastError: 'antigo' });
    const first = h.engine.runOnce();
    expect(h.engine.currentMetrics()).toMatchObject({ running: true, lastError: undefined });
    const second = await h.engine.runOnce();
    expect(second.running).toBe(true);
    expect(h.store.due).toHaveBeenCalledTimes(1);
    release([]);
    expect((await first).running).toBe(false);
  });
});

describe('persistResult', () => {
  it.each<[string, number, SyncEventResult, SyncEventResult, string | undefined]>([
    ['a retryable result at the tenth attempt becomes a dead letter', 9,
      { eventId: 'e1', status: 'RETRY', retryable: true, message: 'estoque bloqueado' },
      { eventId: 'e1', status: 'REJECTED', retryable: false, conflictCode: 'MAX_ATTEMPTS', message: 'Dead-letter após 10 tentativas: estoque bloqueado' },
      undefined],
    ['a dead letter without a server message', 9,
      { eventId: 'e1', status: 'RETRY', retryable: true },
      { eventId: 'e1', status: 'REJECTED', retryable: false, conflictCode: 'MAX_ATTEMPTS', message: 'Dead-letter após 10 tentativas: ' },
      undefined],
    ['a retryable result at the ninth attempt waits 256 s', 8,
      { eventId: 'e1', status: 'RETRY', retryable: true, message: 'x' },
      { eventId: 'e1', status: 'RETRY', retryable: true, message: 'x' },
      at(256_000)],
    ['a conflict is parked, even at the tenth attempt', 9,
      { eventId: 'e1', status: 'CONFLICT', retryable: false, conflictCode: 'STOCK', message: 'Revisar' },
      { eventId: 'e1', status: 'CONFLICT', retryable: false, conflictCode: 'STOCK', message: 'Revisar' },
      CONFLICT_PARKING_TIME],
    ['a retryable conflict is retried later', 2,
      { eventId: 'e1', status: 'CONFLICT', retryable: true, conflictCode: 'OUT_OF_ORDER' },
      { eventId: 'e1', status: 'CONFLICT', retryable: true, conflictCode: 'OUT_OF_ORDER' },
      at(4_000)],
    ['a rejection has no next attempt', 0,
      { eventId: 'e1', status: 'REJECTED', retryable: false, message: 'inválido' },
      { eventId: 'e1', status: 'REJECTED', retryable: false, message: 'inválido' },
      undefined],
    ['an applied result is never dead-lettered', 9,
      { eventId: 'e1', status: 'APPLIED', retryable: true },
      { eventId: 'e1', status: 'APPLIED', retryable: true },
      undefined],
    ['a RETRY not marked retryable still backs off', 1,
      { eventId: 'e1', status: 'RETRY', retryable: false },
      { eventId: 'e1', status: 'RETRY', retryable: false },
      at(2_000)],
    ['an unknown word not marked retryable still reaches the attempt limit', 9,
      { eventId: 'e1', status: 'LATER', retryable: false, message: 'm' },
      { eventId: 'e1', status: 'REJECTED', retryable: false, conflictCode: 'MAX_ATTEMPTS', message: 'Dead-letter após 10 tentativas: m' },
      undefined],
  ])('%s', async (_name, attempts, result, stored, nextAttemptAt) => {
    const h = harness([], async () => []);
    await h.engine.persistResult(event(1, attempts), result);
    expect(h.completions).toEqual([{ eventId: 'e1', result: stored, nextAttemptAt }]);
  });

  it('a batch the ERP refuses fails the cycle when its outcomes cannot be stored, counting those that were', async () => {
    const h = harness([event(1), event(2)], () => Promise.reject(new CentralApiError('Lote inválido', 400, '/sync/events')));
    vi.mocked(h.store.completeAll).mockImplementationOnce(async () => ({ stored: 1, error: 'disk full' }));
    await expect(h.engine.runOnce()).rejects.toBe('disk full');
    expect(h.engine.currentMetrics()).toMatchObject({ running: false, sent: 2, failed: 1 });
  });

  it('counts applied and failed outcomes and notifies a copy after each', async () => {
    const h = harness([], async () => []);
    await h.engine.persistResult(event(1), { eventId: 'e1', status: 'DUPLICATE', retryable: false });
    await h.engine.persistResult(event(2), { eventId: 'e2', status: 'REJECTED', retryable: false, message: 'não' });
    expect(h.engine.currentMetrics()).toMatchObject({ applied: 1, failed: 1, lastError: 'não' });
    h.notified[0].applied = 99;
    expect(h.engine.currentMetrics().applied).toBe(1);
  });
});

describe('stop', () => {
  it('a stopped engine finishes storing its cycle but notifies nothing more', async () => {
    let release!: (results: SyncEventResult[]) => void;
    const h = harness([event(1)], () => new Promise((resolve) => { release = resolve; }));
    const cycle = h.engine.runOnce();
    await vi.waitFor(() => expect(h.transport.send).toHaveBeenCalled());
    const heard = h.notified.length;
    h.engine.stop();
    release([applied('e1')]);
    await cycle;
    expect(h.completions.map((c) => c.eventId)).toEqual(['e1']);
    expect(h.engine.currentMetrics()).toMatchObject({ running: false, applied: 1 });
    expect(h.notified).toHaveLength(heard);
  });
});

describe('snapshot and client transport', () => {
  it('refreshSnapshot reads, stores and answers the snapshot', async () => {
    const h = harness([], async () => []);
    const snapshot = await h.engine.refreshSnapshot();
    expect(snapshot).toEqual({ terminalId: 'T' });
    expect(h.store.saveSnapshot).toHaveBeenCalledWith({ terminalId: 'T' });
  });

  it('the client transport answers the reply results and reads the configured terminal', async () => {
    const snapshot: OfflineSnapshot = { terminalId: 'T7' };
    const client = {
      syncEvents: vi.fn(async () => ({ results: [applied('e1')] })),
      syncBootstrap: vi.fn(async () => snapshot),
    };
    const transport = clientSyncTransport(client, 'T7');
    await expect(transport.send([event(1)])).resolves.toEqual([applied('e1')]);
    await expect(transport.bootstrap()).resolves.toBe(snapshot);
    expect(client.syncBootstrap).toHaveBeenCalledWith('T7');
  });
});
