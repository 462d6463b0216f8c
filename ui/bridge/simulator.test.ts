import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  appendLocalLog,
  bootstrap,
  clearLocalSession,
  clearSalePaymentState,
  completeSyncEvent,
  completeSyncEvents,
  enqueueSyncEvent,
  getDueSyncEvents,
  getSalePaymentState,
  getSyncSnapshot,
  getSyncStatus,
  listFailedSyncEvents,
  listLocalLogs,
  resetTerminalAsNew,
  retrySyncEvent,
  saveLocalSession,
  saveSalePaymentState,
  saveSyncSnapshot,
  saveTerminalConfiguration,
  verifyAdministrativePin,
} from './commands';
import {
  BROWSER_STATE_KEY,
  RESET_CARD_CHARGE_HELD_MESSAGE,
  SALE_PAYMENT_INVALID_MESSAGE,
  SALE_PAYMENT_OTHER_SALE_MESSAGE,
  type BrowserState,
} from './simulator';
import type { StoredSyncEvent, SyncEventInput } from './types';

function eventInput(n: number, overrides: Partial<SyncEventInput> = {}): SyncEventInput {
  return {
    eventId: `event-${n}`,
    aggregateId: `sale-${n}`,
    aggregateType: 'Sale',
    eventType: 'SALE_COMPLETED',
    payload: { total: n },
    tenantId: 't',
    companyId: 'c',
    businessUnitId: 'bu',
    terminalId: 'term',
    userId: 'u',
    deviceId: 'd',
    occurredAt: '2026-01-01T00:00:00.000Z',
    createdAt: '2026-01-01T00:00:00.000Z',
    idempotencyKey: `key-${n}`,
    ...overrides,
  };
}

function stored(): BrowserState {
  return JSON.parse(localStorage.getItem(BROWSER_STATE_KEY)!);
}

/** Writes an outbox directly, for states the public operations reach only through many steps. */
function seedEvents(events: Array<Partial<StoredSyncEvent> & { sequence: number; status: string }>): void {
  const state = stored();
  state.events = events.map((e) => ({ ...eventInput(e.sequence), attempts: 0, ...e }));
  localStorage.setItem(BROWSER_STATE_KEY, JSON.stringify(state));
}

beforeEach(async () => {
  localStorage.clear();
  delete window.__TAVRIN_IPC__;
  await bootstrap();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('browser simulator store: first use', () => {
  it('creates the record once with the simulator defaults and keeps the same device afterwards', async () => {
    localStorage.clear();
    const first = await bootstrap();
    expect(localStorage.getItem(BROWSER_STATE_KEY)).not.toBeNull();
    expect(first.native).toBe(false);
    expect(first.databasePath).toBe('Armazenamento simulado do navegador');
    expect(first.device.deviceId).toMatch(/^[0-9a-f]{32}$/);
    expect(first.device.installationId).toMatch(/^[0-9a-f]{32}$/);
    expect(first.device.installationId).not.toBe(first.device.deviceId);
    expect(Number.isNaN(Date.parse(first.device.createdAt))).toBe(false);
    expect(first.configuration).toEqual({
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
    expect(first.sync).toEqual({ pending: 0, failed: 0, deadLetter: 0 });
    expect(first.session).toBeUndefined();
    expect(stored()).toMatchObject({ logs: [], events: [] });

    const second = await bootstrap();
    expect(second.device).toEqual(first.device);
  });

  it('creates the record on the first call of any wrapper, not only bootstrap', async () => {
    localStorage.clear();
    expect(await listLocalLogs()).toEqual([]);
    const deviceId = stored().bootstrap.device.deviceId;
    expect((await bootstrap()).device.deviceId).toBe(deviceId);
  });

  it('fails every operation with the parse error on an entry that is not JSON, leaving it as it was', async () => {
    localStorage.setItem(BROWSER_STATE_KEY, '{broken');
    const operations = [
      () => bootstrap(),
      () => enqueueSyncEvent(eventInput(1)),
      () => appendLocalLog('INFO', 'sync', 'x'),
      () => getSyncStatus(),
      () => resetTerminalAsNew('motivo', 'RESETAR-000000'),
    ];
    for (const operation of operations) {
      const failure = await operation().then(
        () => undefined,
        (error: unknown) => error,
      );
      expect(failure).toBeInstanceOf(SyntaxError);
      expect((failure as Error).message).toMatch(
        /^Os dados do modo navegador simulado \(vexlor-pdv-browser-state\) estão ilegíveis e o terminal não pode iniciar\. \(.+\)$/,
      );
    }
    expect(localStorage.getItem(BROWSER_STATE_KEY)).toBe('{broken');
  });
});

describe('browser simulator store: configuration, session, snapshot', () => {
  it('replaces the configuration as given and sets or removes the session', async () => {
    const configuration = { ...(await bootstrap()).configuration, terminalId: 'T1', printerWidth: 58 };
    delete (configuration as Partial<typeof configuration>).tefTimeoutSeconds;
    await saveTerminalConfiguration(configuration);
    expect((await bootstrap()).configuration).toEqual(configuration);

    const session = {
      tenantId: 't',
      userId: 'u',
      email: 'op@loja.com.br',
      userName: 'Operadora',
      accessExpiresAt: '2030-01-01T00:00:00.000Z',
      lastOnlineAt: '2026-01-01T00:00:00.000Z',
    };
    await saveLocalSession(session);
    expect((await bootstrap()).session).toEqual(session);
    await clearLocalSession();
    expect((await bootstrap()).session).toBeUndefined();
  });

  it('keeps the supervisor actions sorted once each and refuses an unknown one, as the native store does', async () => {
    const configuration = (await bootstrap()).configuration;
    await saveTerminalConfiguration({ ...configuration, supervisorActions: ['WITHDRAWAL', 'REMOVE_LINE', 'WITHDRAWAL'] });
    expect((await bootstrap()).configuration.supervisorActions).toEqual(['REMOVE_LINE', 'WITHDRAWAL']);

    for (const unknown of ['DISCOUNT', 'withdrawal']) {
      await expect(saveTerminalConfiguration({ ...configuration, supervisorActions: ['RETURN', unknown] })).rejects.toThrow(
        `Ação de supervisor desconhecida: "${unknown}" (use REMOVE_LINE, CANCEL_SALE, RETURN ou WITHDRAWAL)`,
      );
    }
    expect((await bootstrap()).configuration.supervisorActions).toEqual(['REMOVE_LINE', 'WITHDRAWAL']);
  });

  it('stores the snapshot object and reads it back, nothing before the first save', async () => {
    expect(await getSyncSnapshot()).toBeNull();
    const snapshot = { terminalId: 'T1', generatedAt: '2026-01-01T00:00:00Z', products: [{ id: 'p1' }] };
    await saveSyncSnapshot(snapshot);
    expect(await getSyncSnapshot()).toEqual(snapshot);
  });

  it('gives the page the discount approvers without their PIN hashes', async () => {
    const hash = 'scrypt$16384$8$1$c2FsdA$aGFzaGhhc2hoYXNo';
    await saveSyncSnapshot({
      terminalId: 'T1',
      discountApprovers: [{ id: 'm1', name: 'Gerente', pinHash: hash }, { id: 'm2', name: 'Sub' }],
      users: [{ id: 'u1', name: 'Operadora' }],
    });
    const read = await getSyncSnapshot();
    expect(read).toEqual({
      terminalId: 'T1',
      discountApprovers: [{ id: 'm1', name: 'Gerente' }, { id: 'm2', name: 'Sub' }],
      users: [{ id: 'u1', name: 'Operadora' }],
    });
    expect(localStorage.getItem(BROWSER_STATE_KEY)).not.toContain(hash);

    // A record saved before the hashes were dropped is read without them as well.
    const state = JSON.parse(localStorage.getItem(BROWSER_STATE_KEY) ?? '{}');
    state.snapshot.discountApprovers[0].pinHash = hash;
    localStorage.setItem(BROWSER_STATE_KEY, JSON.stringify(state));
    expect(JSON.stringify(await getSyncSnapshot())).not.toContain(hash);
  });

  it('refuses the offline PIN check with its message', async () => {
    await expect(verifyAdministrativePin('1234')).rejects.toThrow(
      'A autorização offline por PIN exige o aplicativo instalado.',
    );
  });
});

describe('browser simulator store: outbox', () => {
  it('numbers events from 1 and makes enqueue idempotent by key', async () => {
    expect(await enqueueSyncEvent(eventInput(1), { state: 'kept nowhere' })).toBe(1);
    expect(await enqueueSyncEvent(eventInput(2))).toBe(2);
    expect(await enqueueSyncEvent(eventInput(9, { idempotencyKey: 'key-1' }))).toBe(1);
    const events = stored().events;
    expect(events.map((e) => [e.eventId, e.sequence, e.attempts, e.status])).toEqual([
      ['event-1', 1, 0, 'PENDING'],
      ['event-2', 2, 0, 'PENDING'],
    ]);
    expect(events[0]).toMatchObject(eventInput(1));
    expect(stored().bootstrap.sync).toEqual({ pending: 2, failed: 0, deadLetter: 0 });
  });

  it('continues after the greatest sequence, counting a missing sequence as 0', async () => {
    seedEvents([{ sequence: 4, status: 'SYNCED' }]);
    const state = stored();
    delete (state.events[0] as Partial<StoredSyncEvent>).sequence;
    state.events.push({ ...eventInput(7), sequence: 7, attempts: 0, status: 'SYNCED' });
    localStorage.setItem(BROWSER_STATE_KEY, JSON.stringify(state));
    expect(await enqueueSyncEvent(eventInput(8))).toBe(8);
  });

  it('lists due events in sequence order, including one due at this very millisecond', async () => {
    vi.useFakeTimers();
    const now = new Date('2026-03-01T12:00:00.000Z');
    vi.setSystemTime(now);
    seedEvents([
      { sequence: 5, status: 'FAILED', nextAttemptAt: '2026-03-01T12:00:00.001Z' },
      { sequence: 3, status: 'FAILED', nextAttemptAt: '2026-03-01T12:00:00.000Z' },
      { sequence: 1, status: 'PENDING' },
      { sequence: 2, status: 'SYNCED' },
      { sequence: 4, status: 'DEAD_LETTER' },
      { sequence: 6, status: 'FAILED', nextAttemptAt: 'não é uma data' },
      { sequence: 7, status: 'PENDING', nextAttemptAt: '2026-03-01T11:00:00.000Z' },
    ]);
    expect((await getDueSyncEvents()).map((e) => e.sequence)).toEqual([1, 3, 7]);
    expect((await getDueSyncEvents(2)).map((e) => e.sequence)).toEqual([1, 3]);

    vi.setSystemTime(new Date(now.getTime() + 1));
    expect((await getDueSyncEvents()).map((e) => e.sequence)).toEqual([1, 3, 5, 7]);
  });

  it.each([
    ['APPLIED', 'SYNCED'],
    ['DUPLICATE', 'SYNCED'],
    ['REJECTED', 'DEAD_LETTER'],
    ['CONFLICT', 'FAILED'],
    ['RETRY', 'FAILED'],
    ['applied', 'FAILED'],
  ])('records outcome %s as %s with the attempt details', async (outcome, storedStatus) => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-03-01T12:00:00.000Z'));
    seedEvents([{ sequence: 1, status: 'FAILED', attempts: 2, lastError: 'antes', conflictCode: 'X', nextAttemptAt: '2026-01-01T00:00:00Z' }]);
    await completeSyncEvent({ eventId: 'event-1' }, { eventId: 'event-1', status: outcome, message: 'resposta' }, null);
    const [event] = stored().events;
    expect(event).toMatchObject({ status: storedStatus, attempts: 3, lastError: 'resposta', lastAttemptAt: '2026-03-01T12:00:00.000Z' });
    expect(event).not.toHaveProperty('conflictCode');
    expect(event).not.toHaveProperty('nextAttemptAt');
    expect(stored().bootstrap.sync).toEqual({
      pending: 0,
      failed: storedStatus === 'FAILED' ? 1 : 0,
      deadLetter: storedStatus === 'DEAD_LETTER' ? 1 : 0,
      lastAttemptAt: '2026-03-01T12:00:00.000Z',
    });
  });

  it.each([
    ['APPLIED', 'SYNCED', true],
    ['DUPLICATE', 'SYNCED', true],
    ['REJECTED', 'DEAD_LETTER', true],
    ['RETRY', 'FAILED', false],
    ['CONFLICT', 'FAILED', false],
  ])('completing an earlier event with %s releases later OUT_OF_ORDER events: %s, %s', async (outcome, settled, releases) => {
    const outOfOrder = { status: 'FAILED', conflictCode: 'OUT_OF_ORDER', nextAttemptAt: '2999-01-01T00:00:00.000Z', lastError: 'fora de ordem' };
    seedEvents([
      { sequence: 1, ...outOfOrder },
      { sequence: 2, status: 'PENDING' },
      { sequence: 3, ...outOfOrder },
      { sequence: 4, status: 'FAILED', conflictCode: 'CONFLICT', nextAttemptAt: '2999-01-01T00:00:00.000Z' },
    ]);

    await completeSyncEvent({ eventId: 'event-2' }, { status: outcome, message: 'resposta' }, '2999-01-01T00:00:00.000Z');
    const events = stored().events;
    expect(events.map((e) => e.status)).toEqual(['FAILED', settled, releases ? 'PENDING' : 'FAILED', 'FAILED']);
    expect(events[0].nextAttemptAt).toBe('2999-01-01T00:00:00.000Z');
    if (releases) {
      expect(events[2]).not.toHaveProperty('nextAttemptAt');
      expect(events[2]).toMatchObject({ conflictCode: 'OUT_OF_ORDER', lastError: 'fora de ordem', attempts: 0 });
      expect((await getDueSyncEvents()).map((e) => e.sequence)).toEqual([3]);
    } else {
      expect(await getDueSyncEvents()).toEqual([]);
    }
  });

  it('stores the outcomes of a batch with one write, as completing them one by one would', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-03-01T12:00:00.000Z'));
    const outOfOrder = { status: 'FAILED', conflictCode: 'OUT_OF_ORDER', nextAttemptAt: '2999-01-01T00:00:00.000Z' };
    const seed = () => seedEvents([
      { sequence: 1, status: 'PENDING' },
      { sequence: 2, ...outOfOrder },
      { sequence: 3, status: 'PENDING', attempts: 4 },
      { sequence: 4, status: 'FAILED', attempts: 1, lastError: 'antes', nextAttemptAt: '2026-03-01T11:00:00.000Z' },
      { sequence: 5, ...outOfOrder },
    ]);
    // A conflict, a retry, a rejection that releases the later OUT_OF_ORDER rows, an applied one, an unknown id.
    const batch = [
      { event: { eventId: 'event-1' }, result: { status: 'CONFLICT', conflictCode: 'STOCK', message: 'sem estoque' }, nextAttemptAt: '9999-12-31T23:59:59.999Z' },
      { event: { eventId: 'event-3' }, result: { status: 'RETRY', message: 'depois' }, nextAttemptAt: '2026-03-01T12:00:16.000Z' },
      { event: { eventId: 'event-4' }, result: { status: 'REJECTED', message: 'inválido' }, nextAttemptAt: null },
      { event: { eventId: 'event-2' }, result: { status: 'APPLIED' } },
      { event: { eventId: 'event-9' }, result: { status: 'APPLIED' } },
    ];
    seed();
    for (const { event, result, nextAttemptAt } of batch) await completeSyncEvent(event, result, nextAttemptAt);
    const oneByOne = stored();

    seed();
    const write = vi.spyOn(Storage.prototype, 'setItem');
    await expect(completeSyncEvents(batch)).resolves.toEqual({ stored: batch.length });
    expect(write).toHaveBeenCalledTimes(1);
    expect(stored()).toEqual(oneByOne);
    expect(oneByOne.events.map((e) => e.status)).toEqual(['FAILED', 'SYNCED', 'FAILED', 'DEAD_LETTER', 'PENDING']);
    expect(oneByOne.bootstrap.sync).toMatchObject({ pending: 1, failed: 2, deadLetter: 1 });
  });

  it('stores none of a batch when its write fails, and says why', async () => {
    seedEvents([{ sequence: 1, status: 'PENDING' }, { sequence: 2, status: 'PENDING' }]);
    const before = localStorage.getItem(BROWSER_STATE_KEY);
    const full = new DOMException('A cota do armazenamento foi excedida', 'QuotaExceededError');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => { throw full; });
    const applied = (n: number) => ({ event: { eventId: `event-${n}` }, result: { status: 'APPLIED' } });
    await expect(completeSyncEvents([applied(1), applied(2)])).resolves.toEqual({ stored: 0, error: full });
    expect(localStorage.getItem(BROWSER_STATE_KEY)).toBe(before);
  });

  it('keeps a CONFLICT out of the due list until it is retried by hand', async () => {
    await enqueueSyncEvent(eventInput(1));
    await completeSyncEvent(
      { eventId: 'event-1' },
      { status: 'CONFLICT', conflictCode: 'STOCK', message: 'conflito' },
      '9999-12-31T23:59:59.999Z',
    );
    expect(stored().events[0]).toMatchObject({ status: 'FAILED', conflictCode: 'STOCK', nextAttemptAt: '9999-12-31T23:59:59.999Z' });
    expect(await getDueSyncEvents()).toEqual([]);

    await retrySyncEvent('event-1');
    const [event] = await getDueSyncEvents();
    expect(event).toMatchObject({ sequence: 1, status: 'PENDING', attempts: 1 });
    expect(event).not.toHaveProperty('conflictCode');
    expect(event).not.toHaveProperty('lastError');
  });

  it('puts a dead letter back in the queue on retry and ignores unknown ids', async () => {
    seedEvents([{ sequence: 1, status: 'DEAD_LETTER', lastError: 'rejeitado', attempts: 8 }]);
    await getSyncStatus();
    expect(stored().bootstrap.sync).toMatchObject({ pending: 0, deadLetter: 1 });

    await retrySyncEvent('event-1');
    expect(stored().events[0]).toMatchObject({ status: 'PENDING', attempts: 8 });
    expect(stored().bootstrap.sync).toEqual({ pending: 1, failed: 0, deadLetter: 0 });

    // Operations that change nothing (unknown ids, a status read with the counters already current) never
    // write the record again.
    const before = localStorage.getItem(BROWSER_STATE_KEY);
    const write = vi.spyOn(Storage.prototype, 'setItem');
    await retrySyncEvent('nope');
    await completeSyncEvent({ eventId: 'nope' }, { status: 'APPLIED' });
    await getSyncStatus();
    expect(write).not.toHaveBeenCalled();
    expect(localStorage.getItem(BROWSER_STATE_KEY)).toBe(before);
  });

  it('lists failed and dead-letter events newest first, at most the limit', async () => {
    seedEvents([
      { sequence: 1, status: 'FAILED' },
      { sequence: 2, status: 'DEAD_LETTER' },
      { sequence: 3, status: 'SYNCED' },
      { sequence: 4, status: 'FAILED' },
      { sequence: 5, status: 'PENDING' },
    ]);
    expect((await listFailedSyncEvents()).map((e) => e.sequence)).toEqual([4, 2, 1]);
    expect((await listFailedSyncEvents(2)).map((e) => e.sequence)).toEqual([4, 2]);
  });

  it('recomputes the counters into the bootstrap record on a status read', async () => {
    seedEvents([
      { sequence: 1, status: 'PENDING' },
      { sequence: 2, status: 'PROCESSING' },
      { sequence: 3, status: 'FAILED', lastAttemptAt: '2026-02-01T00:00:00.000Z' },
      { sequence: 4, status: 'DEAD_LETTER', lastAttemptAt: '2026-03-01T00:00:00.000Z' },
      { sequence: 5, status: 'SYNCED', lastAttemptAt: '2026-01-01T00:00:00.000Z' },
    ]);
    const expected = { pending: 2, failed: 1, deadLetter: 1, lastAttemptAt: '2026-03-01T00:00:00.000Z' };
    expect(await getSyncStatus()).toEqual(expected);
    expect((await bootstrap()).sync).toEqual(expected);
  });
});

describe('browser simulator store: the open sale\'s payment rows', () => {
  it('keeps one sale\'s rows at a time; only that sale replaces or removes them', async () => {
    await expect(getSalePaymentState()).resolves.toBeNull();
    await saveSalePaymentState('sale-1', { rows: [{ id: 'p1', tefOutcomeUnknown: true }] });
    await saveSalePaymentState('sale-1', { rows: [{ id: 'p1', reference: 'T-1' }] });
    await expect(saveSalePaymentState('sale-2', { rows: [] })).rejects.toThrow(SALE_PAYMENT_OTHER_SALE_MESSAGE);
    await expect(clearSalePaymentState('sale-2')).resolves.toBe(false);
    expect(await getSalePaymentState()).toMatchObject({ saleId: 'sale-1', payload: { rows: [{ id: 'p1', reference: 'T-1' }] } });
    await expect(clearSalePaymentState('sale-1')).resolves.toBe(true);
    await expect(getSalePaymentState()).resolves.toBeNull();
    await saveSalePaymentState('sale-2', {});
    expect((await getSalePaymentState())?.saleId).toBe('sale-2');
  });

  it.each<[string, string, unknown]>([
    ['no sale', '', {}],
    ['a list', 'sale-1', [1]],
    ['a plain value', 'sale-1', 'texto'],
  ])('refuses %s as a record', async (_case, saleId, payload) => {
    await expect(saveSalePaymentState(saleId, payload)).rejects.toThrow(SALE_PAYMENT_INVALID_MESSAGE);
    await expect(getSalePaymentState()).resolves.toBeNull();
  });

  it('the outbox taking the sale\'s completion removes its rows, any other event leaves them', async () => {
    await saveSalePaymentState('sale-2', { rows: [] });
    await enqueueSyncEvent(eventInput(1));
    await enqueueSyncEvent(eventInput(3, { aggregateId: 'sale-2', eventType: 'SALE_CANCELLED' }));
    expect((await getSalePaymentState())?.saleId).toBe('sale-2');
    await enqueueSyncEvent(eventInput(2));
    await expect(getSalePaymentState()).resolves.toBeNull();
  });

  it('the reset is refused while rows are kept', async () => {
    const code = (await bootstrap()).device.deviceId.slice(-6);
    await saveSalePaymentState('sale-1', {});
    await expect(resetTerminalAsNew('troca de loja', `RESETAR-${code}`)).rejects.toThrow(RESET_CARD_CHARGE_HELD_MESSAGE);
    await clearSalePaymentState('sale-1');
    await expect(resetTerminalAsNew('troca de loja', `RESETAR-${code}`)).resolves.toMatchObject({ eventsArchived: 0 });
  });
});

describe('browser simulator store: logs', () => {
  it('keeps the newest 500 rows, newest first, with the context as JSON text', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-03-01T12:00:00.000Z'));
    await appendLocalLog('INFO', 'sync', 'primeira');
    await appendLocalLog('WARN', 'device', 'segunda', { code: 7 });
    const [newest, oldest] = await listLocalLogs();
    expect(newest).toMatchObject({ level: 'WARN', category: 'device', message: 'segunda', contextJson: '{"code":7}', createdAt: '2026-03-01T12:00:00.000Z' });
    expect(oldest).not.toHaveProperty('contextJson');
    expect(newest.id).toBeGreaterThan(oldest.id);

    for (let i = 3; i <= 501; i += 1) await appendLocalLog('INFO', 'sync', `linha ${i}`);
    const logs = stored().logs;
    expect(logs).toHaveLength(500);
    expect(logs[0].message).toBe('linha 501');
    expect(logs.at(-1)!.message).toBe('segunda');
    expect((await listLocalLogs()).map((l) => l.message).slice(0, 2)).toEqual(['linha 501', 'linha 500']);
    expect(await listLocalLogs()).toHaveLength(100);
    expect(await listLocalLogs(1000)).toHaveLength(500);
  });
});

describe('browser simulator store: reset as new', () => {
  async function boundTerminal() {
    const record = await bootstrap();
    await saveTerminalConfiguration({
      ...record.configuration,
      companyId: 'C1',
      companyName: 'Loja',
      businessUnitId: 'BU1',
      businessUnitName: 'Centro',
      terminalId: 'T1',
      terminalName: 'Caixa 1',
      configuredAt: '2026-01-01T00:00:00.000Z',
      printerMode: 'SYSTEM',
      printerName: 'TERMICA',
      tefMode: 'LOCAL_REST',
      tefEndpoint: 'http://127.0.0.1:7070',
    });
    await saveLocalSession({ tenantId: 't', userId: 'u', email: 'e', userName: 'n', accessExpiresAt: '2030-01-01T00:00:00Z' });
    await saveSyncSnapshot({ terminalId: 'T1' });
    await enqueueSyncEvent(eventInput(1));
    await enqueueSyncEvent(eventInput(2));
    await completeSyncEvent({ eventId: 'event-2' }, { status: 'REJECTED', message: 'não' });
    return record.device.deviceId;
  }

  it('accepts the confirmation in lower case with blanks, archives the outbox and unbinds the terminal', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-04-01T10:00:00.000Z'));
    const deviceId = await boundTerminal();
    const code = deviceId.slice(-6);
    const outboxBefore = stored().events;

    const result = await resetTerminalAsNew('  troca de loja ', `  resetar-${code}  `);
    const now = Date.parse('2026-04-01T10:00:00.000Z');
    expect(result).toEqual({
      archiveId: `reset-${deviceId}-${now}`,
      previousTerminalId: 'T1',
      eventsArchived: 2,
      resetAt: '2026-04-01T10:00:00.000Z',
    });

    const state = stored();
    expect(state.resetArchives).toEqual([
      { id: result.archiveId, reason: 'troca de loja', events: outboxBefore, createdAt: '2026-04-01T10:00:00.000Z' },
    ]);
    expect(state.events).toEqual([]);
    expect(state).not.toHaveProperty('snapshot');
    expect(state.bootstrap).not.toHaveProperty('session');
    expect(state.bootstrap.sync).toEqual({ pending: 0, failed: 0, deadLetter: 0 });
    const configuration = state.bootstrap.configuration;
    for (const key of ['companyId', 'companyName', 'businessUnitId', 'businessUnitName', 'terminalId', 'terminalName', 'configuredAt']) {
      expect(configuration).not.toHaveProperty(key);
    }
    expect(configuration).toMatchObject({ printerMode: 'SYSTEM', printerName: 'TERMICA', tefMode: 'LOCAL_REST', tefEndpoint: 'http://127.0.0.1:7070' });

    const [log] = state.logs;
    expect(log).toMatchObject({ level: 'WARN', category: 'device', message: 'Terminal resetado como novo' });
    expect(JSON.parse(log.contextJson!)).toEqual({
      archiveId: result.archiveId,
      previousTerminalId: 'T1',
      eventsArchived: 2,
      reason: '  troca de loja ',
    });

    expect(await enqueueSyncEvent(eventInput(3))).toBe(1);
    const second = await resetTerminalAsNew('outra vez', `RESETAR-${code.toUpperCase()}`);
    expect(second.previousTerminalId).toBeNull();
    expect(stored().resetArchives).toHaveLength(2);
  });

  it.each([
    ['a confirmation one character short', 'motivo válido', (code: string) => `RESETAR-${code.slice(0, 5)}`, 'confirmation'],
    ['another device code', 'motivo válido', () => 'RESETAR-ZZZZZZ', 'confirmation'],
    ['a reason of two letters and blanks', '  ok  ', (code: string) => `RESETAR-${code}`, 'reason'],
    ['a reason of two accented letters', 'éá', (code: string) => `resetar-${code.toLowerCase()}`, 'reason'],
    ['a bad confirmation and a bad reason (confirmation is checked first)', 'x', () => 'nada', 'confirmation'],
  ])('refuses %s without changing anything', async (_label, reason, confirmationFor, failure) => {
    const deviceId = await boundTerminal();
    const code = deviceId.slice(-6).toUpperCase();
    const before = localStorage.getItem(BROWSER_STATE_KEY);
    const expected =
      failure === 'confirmation' ? `Confirmação inválida. Digite RESETAR-${code}` : 'Informe um motivo com pelo menos 3 caracteres';
    await expect(resetTerminalAsNew(reason, confirmationFor(code))).rejects.toThrow(expected);
    expect(localStorage.getItem(BROWSER_STATE_KEY)).toBe(before);
  });
});
