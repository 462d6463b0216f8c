import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CentralApiError } from '../api/CentralApiError';
import type { LoginReply } from '../api/types';
import { startSyncLoop, type SyncLoopDeps } from './syncLoop';
import { SyncEngine, type StoredSyncEvent, type SyncMetrics } from './SyncEngine';

const NOW = Date.parse('2026-03-01T12:00:00.000Z');
const user = { id: 'u1', tenantId: 't1', email: 'op@x', name: 'Op' };
const reply: LoginReply = { accessToken: 'A', user, sessionExpiresAt: '2026-03-02T00:00:00.000Z' };

function deps(overrides: Partial<SyncLoopDeps> = {}) {
  const trail: string[] = [];
  let flag = false;
  const client = { authenticated: true, refresh: vi.fn(async () => { trail.push('refresh'); client.authenticated = true; return reply; }) };
  const base: SyncLoopDeps = {
    engine: {
      runOnce: vi.fn(async () => { trail.push('runOnce'); return { running: false, sent: 0, applied: 0, failed: 0 }; }),
      refreshSnapshot: vi.fn(async () => { trail.push('snapshot'); return { terminalId: 'T1' }; }),
      stop: vi.fn(),
    },
    client,
    cycleFlag: { get: () => flag, set: (value) => { flag = value; trail.push(`flag:${value}`); } },
    persistSession: vi.fn(async () => { trail.push('persistSession'); }),
    setUser: vi.fn(() => { trail.push('setUser'); }),
    lastSnapshotSaveAt: () => NOW - 1_000,
    adoptSnapshot: vi.fn(() => { trail.push('adoptSnapshot'); }),
    readStatus: vi.fn(async () => ({ pending: 1, failed: 0, deadLetter: 0 })),
    readFailures: vi.fn(async () => []),
    adoptQueue: vi.fn(() => { trail.push('adoptQueue'); }),
    hasBootstrap: () => true,
    terminalName: () => 'Caixa 2',
    releaseTerminal: vi.fn(async () => { trail.push('release'); }),
    sessionRefused: vi.fn(() => { trail.push('sessionRefused'); }),
    log: vi.fn(async () => { trail.push('log'); }),
    onError: vi.fn(),
    ...overrides,
  };
  return { d: base, trail, client, setFlag: (value: boolean) => { flag = value; } };
}

let stops: (() => void)[] = [];
const start = (d: SyncLoopDeps) => { const stop = startSyncLoop(d); stops.push(stop); return stop; };

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => {
  for (const stop of stops) stop();
  stops = [];
  vi.useRealTimers();
});

describe('sync loop', () => {
  it('after an offline start renews the token, sends the outbox and fetches a snapshot at once', async () => {
    const { d, trail, client } = deps({ lastSnapshotSaveAt: () => 0 });
    client.authenticated = false;
    start(d);
    await vi.advanceTimersByTimeAsync(0);
    expect(trail).toEqual([
      'flag:true', 'refresh', 'persistSession', 'setUser', 'runOnce', 'snapshot', 'adoptSnapshot', 'adoptQueue', 'flag:false',
    ]);
    expect(d.persistSession).toHaveBeenCalledWith(user, reply.sessionExpiresAt);
    expect(d.readFailures).toHaveBeenCalledWith(100);
    expect(d.adoptQueue).toHaveBeenCalledWith({ pending: 1, failed: 0, deadLetter: 0 }, []);
  });

  it('with a token and a recent snapshot only delivers, and repeats 5 s after each cycle', async () => {
    const { d, trail } = deps();
    start(d);
    await vi.advanceTimersByTimeAsync(0);
    expect(trail).toEqual(['flag:true', 'runOnce', 'adoptQueue', 'flag:false']);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(d.engine.runOnce).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(d.engine.runOnce).toHaveBeenCalledTimes(2);
  });

  it.each([
    [NOW - 300_000, false],
    [NOW - 300_001, true],
  ])('refreshes the snapshot only after more than 5 minutes (last save %s)', async (savedAt, refreshed) => {
    const { d } = deps({ lastSnapshotSaveAt: () => savedAt });
    start(d);
    await vi.advanceTimersByTimeAsync(0);
    expect(d.engine.refreshSnapshot).toHaveBeenCalledTimes(refreshed ? 1 : 0);
  });

  it('skips a cycle while the root flag is set by another loop', async () => {
    const { d, setFlag } = deps();
    setFlag(true);
    start(d);
    await vi.advanceTimersByTimeAsync(0);
    expect(d.engine.runOnce).not.toHaveBeenCalled();
    setFlag(false);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(d.engine.runOnce).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['named terminal', () => 'Caixa 2', 'O terminal Caixa 2 foi removido ou deixou de pertencer a esta organização. Selecione outro terminal.'],
    ['unnamed terminal', () => undefined, 'O terminal anterior foi removido ou deixou de pertencer a esta organização. Selecione outro terminal.'],
  ])('releases a removed terminal (%s)', async (_name, terminalName, notice) => {
    const removed = new CentralApiError('Terminal não encontrado', 404, '/sync/bootstrap/T1');
    const { d } = deps({
      terminalName,
      lastSnapshotSaveAt: () => 0,
      engine: {
        runOnce: vi.fn(async () => ({ running: false, sent: 0, applied: 0, failed: 0 })),
        refreshSnapshot: () => Promise.reject(removed),
        stop: vi.fn(),
      },
    });
    start(d);
    await vi.advanceTimersByTimeAsync(0);
    expect(d.releaseTerminal).toHaveBeenCalledWith(notice);
    expect(d.log).not.toHaveBeenCalled();
    expect(d.adoptQueue).not.toHaveBeenCalled();
  });

  it('logs a cycle that was not concluded, ignoring a failing log, and tries again later', async () => {
    const { d, client } = deps({
      hasBootstrap: () => false,
      log: vi.fn(() => Promise.reject(new Error('log indisponível'))),
    });
    client.authenticated = false;
    client.refresh.mockRejectedValue(new CentralApiError('Terminal não encontrado', 404, '/auth/refresh'));
    start(d);
    await vi.advanceTimersByTimeAsync(0);
    expect(d.engine.runOnce).not.toHaveBeenCalled();
    expect(d.releaseTerminal).not.toHaveBeenCalled();
    expect(d.log).toHaveBeenCalledWith('WARN', 'sync', 'Ciclo de sincronização não concluído', { error: 'Terminal não encontrado' });
    expect(d.onError).not.toHaveBeenCalled();
    (d.engine.runOnce as ReturnType<typeof vi.fn>).mockRejectedValue('database is locked');
    client.refresh.mockResolvedValue(reply);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(d.log).toHaveBeenLastCalledWith('WARN', 'sync', 'Ciclo de sincronização não concluído', { error: 'database is locked' });
  });

  it('a loop stopped during a cycle hands nothing more to the root and clears the flag', async () => {
    let finishRun!: () => void;
    const { d, trail } = deps({ lastSnapshotSaveAt: () => 0 });
    d.engine.runOnce = vi.fn(() => new Promise<SyncMetrics>((resolve) => {
      finishRun = () => resolve({ running: false, sent: 0, applied: 0, failed: 0 });
    }));
    const stop = start(d);
    await vi.advanceTimersByTimeAsync(0);
    stop();
    finishRun();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(trail).toEqual(['flag:true', 'flag:false']);
    expect(d.engine.refreshSnapshot).not.toHaveBeenCalled();
    expect(d.adoptQueue).not.toHaveBeenCalled();
    expect(d.log).not.toHaveBeenCalled();
    expect(d.engine.runOnce).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the renewal', (d: SyncLoopDeps, client: { authenticated: boolean; refresh: ReturnType<typeof vi.fn> }) => {
      client.authenticated = false;
      client.refresh.mockRejectedValue(new CentralApiError('Sessão expirada', 401, '/auth/refresh'));
    }],
    ['the batch', (d: SyncLoopDeps) => {
      d.engine.runOnce = vi.fn(() => Promise.reject(new CentralApiError('Sessão expirada', 401, '/auth/refresh')));
    }],
  ])('a session the ERP refuses on %s is handed to the root, not logged as a broken cycle', async (_name, arrange) => {
    const { d, client } = deps();
    arrange(d, client);
    start(d);
    await vi.advanceTimersByTimeAsync(0);
    expect(d.sessionRefused).toHaveBeenCalledWith(expect.objectContaining({ status: 401, message: 'Sessão expirada' }));
    expect(d.log).not.toHaveBeenCalled();
    expect(d.adoptQueue).not.toHaveBeenCalled();
  });

  it('a loop stopped while its engine stores a batch: the engine tells the root nothing more', async () => {
    const event = { eventId: 'e1', sequence: 1, attempts: 0 } as StoredSyncEvent;
    let storeOutcome!: () => void;
    const notified: SyncMetrics[] = [];
    const engine = new SyncEngine({
      store: {
        due: async () => [event],
        completeAll: (completions) => new Promise((resolve) => { storeOutcome = () => resolve({ stored: completions.length }); }),
        saveSnapshot: async () => {},
      },
      transport: { send: async () => [{ eventId: 'e1', status: 'APPLIED', retryable: false }], bootstrap: async () => ({ terminalId: 'T1' }) },
      notify: (metrics) => notified.push(metrics),
    });
    const { d } = deps({ engine });
    const stop = start(d);
    await vi.advanceTimersByTimeAsync(0);
    const heard = notified.length;
    stop();
    storeOutcome();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(engine.currentMetrics()).toMatchObject({ running: false, applied: 1 });
    expect(notified).toHaveLength(heard);
  });
});
