import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as commands from './commands';
import { invokeCommand, isNativeHost } from './native';
import { BROWSER_STATE_KEY } from './simulator';
import type { PayerAttempt, SyncEventInput, TerminalConfiguration } from './types';

const configuration: TerminalConfiguration = {
  apiBaseUrl: 'https://erp.example/api',
  touchMode: true,
  autoFullscreen: true,
  simulatorMode: false,
  updateChannel: 'stable',
  printerMode: 'SYSTEM',
  printerName: 'TERMICA',
  printerWidth: 58,
  autoPrintNonFiscal: true,
  autoPrintFiscal: false,
  printCopies: 2,
  openDrawerOnCash: true,
  tefMode: 'DISABLED',
  tefTimeoutSeconds: 45,
};
const session = { tenantId: 't', userId: 'u', email: 'e', userName: 'n', accessExpiresAt: '2030-01-01T00:00:00Z' };
const event: SyncEventInput = {
  eventId: 'e1',
  aggregateId: 'a1',
  aggregateType: 'Sale',
  eventType: 'SALE_COMPLETED',
  payload: { total: 10 },
  tenantId: 't',
  companyId: 'c',
  businessUnitId: 'b',
  terminalId: 'T',
  userId: 'u',
  deviceId: 'd',
  occurredAt: '2026-01-01T00:00:00Z',
  createdAt: '2026-01-01T00:00:00Z',
  idempotencyKey: 'k1',
};
const attempt: PayerAttempt = {
  id: 'att-1',
  saleId: 's1',
  scope: 'c:b:T',
  endpoint: 'http://127.0.0.1:6060',
  amount: 10.5,
  paymentType: 'DEBIT',
  status: 'PENDING',
  authorization: null,
};
const conflictResult = { eventId: 'e1', status: 'CONFLICT', retryable: false, conflictCode: 'STOCK', message: 'sem estoque' };

type InvokeMock = ReturnType<typeof vi.fn<(command: string, args: Record<string, unknown>, options?: unknown) => Promise<unknown>>>;
let invoke: InvokeMock;

function installBridge(answer: unknown = null): void {
  invoke = vi.fn(async (_command: string, _args: Record<string, unknown>, _options?: unknown): Promise<unknown> => answer);
  window.__TAVRIN_IPC__ = { invoke };
}

beforeEach(() => {
  localStorage.clear();
  delete window.__TAVRIN_IPC__;
});

afterEach(() => {
  delete window.__TAVRIN_IPC__;
});

describe('wrappers inside the native host', () => {
  // [wrapper call, command, argument object exactly as sent]
  const cases: Array<[string, () => Promise<unknown>, string, Record<string, unknown>]> = [
    ['bootstrap', () => commands.bootstrap(), 'bootstrap', {}],
    ['saveTerminalConfiguration', () => commands.saveTerminalConfiguration(configuration), 'save_terminal_configuration', { configuration }],
    ['saveLocalSession', () => commands.saveLocalSession(session), 'save_local_session', { session }],
    ['clearLocalSession', () => commands.clearLocalSession(), 'clear_local_session', {}],
    ['checkTerminalReset', () => commands.checkTerminalReset(' motivo ', 'resetar-abc123'), 'check_terminal_reset', { reason: ' motivo ', confirmation: 'resetar-abc123' }],
    ['resetTerminalAsNew', () => commands.resetTerminalAsNew(' motivo ', 'resetar-abc123'), 'reset_terminal_as_new', { reason: ' motivo ', confirmation: 'resetar-abc123' }],
    ['enqueueSyncEvent with state', () => commands.enqueueSyncEvent(event, { id: 's1', items: [] }), 'enqueue_sync_event', { event, aggregatePayloadJson: '{"id":"s1","items":[]}' }],
    ['enqueueSyncEvent without state', () => commands.enqueueSyncEvent(event), 'enqueue_sync_event', { event }],
    ['getDueSyncEvents default', () => commands.getDueSyncEvents(), 'get_due_sync_events', { limit: 50 }],
    ['getDueSyncEvents', () => commands.getDueSyncEvents(7), 'get_due_sync_events', { limit: 7 }],
    [
      'completeSyncEvent',
      () => commands.completeSyncEvent({ eventId: 'e1' }, conflictResult, '9999-12-31T23:59:59.999Z'),
      'complete_sync_event',
      {
        eventId: 'e1',
        status: 'CONFLICT',
        error: 'sem estoque',
        conflictCode: 'STOCK',
        nextAttemptAt: '9999-12-31T23:59:59.999Z',
        resultJson: JSON.stringify(conflictResult),
      },
    ],
    [
      'completeSyncEvent applied',
      () => commands.completeSyncEvent({ eventId: 'e1' }, { eventId: 'e1', status: 'APPLIED', retryable: false }),
      'complete_sync_event',
      {
        eventId: 'e1',
        status: 'APPLIED',
        error: null,
        conflictCode: null,
        nextAttemptAt: null,
        resultJson: '{"eventId":"e1","status":"APPLIED","retryable":false}',
      },
    ],
    ['retrySyncEvent', () => commands.retrySyncEvent('e1'), 'retry_sync_event', { eventId: 'e1' }],
    ['listFailedSyncEvents default', () => commands.listFailedSyncEvents(), 'list_failed_sync_events', { limit: 100 }],
    ['saveSyncSnapshot', () => commands.saveSyncSnapshot({ terminalId: 'T9', tenantId: 't' }), 'save_sync_snapshot', { terminalId: 'T9', payloadJson: '{"terminalId":"T9","tenantId":"t"}' }],
    ['getSyncSnapshot', () => commands.getSyncSnapshot(), 'get_sync_snapshot', {}],
    ['getSyncStatus', () => commands.getSyncStatus(), 'get_sync_status', {}],
    ['verifyAdministrativePin', () => commands.verifyAdministrativePin('0042'), 'verify_administrative_pin', { pin: '0042' }],
    ['countPinApprovers', () => commands.countPinApprovers(), 'count_pin_approvers', {}],
    ['appendLocalLog with context', () => commands.appendLocalLog('WARN', 'sync', 'falhou', { id: 1 }), 'append_local_log', { level: 'WARN', category: 'sync', message: 'falhou', contextJson: '{"id":1}' }],
    ['appendLocalLog without context', () => commands.appendLocalLog('INFO', 'device', 'ok'), 'append_local_log', { level: 'INFO', category: 'device', message: 'ok' }],
    ['listLocalLogs default', () => commands.listLocalLogs(), 'list_local_logs', { limit: 100 }],
    ['setFullscreen', () => commands.setFullscreen(false), 'set_fullscreen', { fullscreen: false }],
    ['getWindowMode', () => commands.getWindowMode(), 'get_window_mode', {}],
    ['closeWindow', () => commands.closeWindow(), 'close_window', {}],
    ['listSystemPrinters', () => commands.listSystemPrinters(), 'list_system_printers', {}],
    ['listSystemPrinterDetails', () => commands.listSystemPrinterDetails(), 'list_system_printer_details', {}],
    ['printSystemDocument', () => commands.printSystemDocument('TERMICA', 'texto', 80), 'print_system_document', { printerName: 'TERMICA', content: 'texto', widthMm: 80 }],
    ['printFiscalDocument', () => commands.printFiscalDocument('TERMICA', 'JVBE', 'iVBO'), 'print_fiscal_document', { printerName: 'TERMICA', pdfBase64: 'JVBE', pngBase64: 'iVBO' }],
    ['openCashDrawer', () => commands.openCashDrawer('TERMICA', 5), 'open_cash_drawer', { printerName: 'TERMICA', pin: 5 }],
    ['readScaleWeight', () => commands.readScaleWeight('/dev/ttyUSB0', 9600), 'read_scale_weight', { devicePath: '/dev/ttyUSB0', baudRate: 9600 }],
    [
      'localTefRequest with token and body',
      () => commands.localTefRequest({ endpoint: 'http://127.0.0.1:7070', path: '/transactions', method: 'POST', token: 'tok', payloadJson: '{"a":1}', timeoutSeconds: 45 }),
      'local_tef_request',
      { endpoint: 'http://127.0.0.1:7070', path: '/transactions', method: 'POST', token: 'tok', payloadJson: '{"a":1}', timeoutSeconds: 45 },
    ],
    [
      'localTefRequest bare',
      () => commands.localTefRequest({ endpoint: 'http://127.0.0.1:7070', path: '/health', method: 'GET', token: null, timeoutSeconds: 3 }),
      'local_tef_request',
      { endpoint: 'http://127.0.0.1:7070', path: '/health', method: 'GET', timeoutSeconds: 3 },
    ],
    ['payerClaim', () => commands.payerClaim(attempt), 'payer_claim', { attempt }],
    ['payerFinish', () => commands.payerFinish(attempt), 'payer_finish', { attempt }],
    ['payerComplete', () => commands.payerComplete('s1', 'c:b:T'), 'payer_complete', { saleId: 's1', scope: 'c:b:T' }],
    ['payerUnsettled', () => commands.payerUnsettled(), 'payer_unsettled', {}],
    ['saveSalePaymentState', () => commands.saveSalePaymentState('s1', { rows: [{ id: 'p1' }] }), 'save_sale_payment_state', { saleId: 's1', payloadJson: '{"rows":[{"id":"p1"}]}' }],
    ['getSalePaymentState', () => commands.getSalePaymentState(), 'get_sale_payment_state', {}],
    ['clearSalePaymentState', () => commands.clearSalePaymentState('s1'), 'clear_sale_payment_state', { saleId: 's1' }],
  ];

  it.each(cases)('%s sends its command with exactly the argument keys and no options', async (_name, call, command, args) => {
    installBridge();
    await call();
    expect(invoke).toHaveBeenCalledTimes(1);
    const [sentCommand, sentArgs, options] = invoke.mock.calls[0];
    expect(sentCommand).toBe(command);
    expect(sentArgs).toStrictEqual(args);
    expect(options).toBeUndefined();
    expect(localStorage.getItem(BROWSER_STATE_KEY)).toBeNull();
  });

  it('has one wrapper per command of the table', () => {
    const commandNames = new Set(cases.map(([, , command]) => command));
    expect(commandNames.size).toBe(35);
  });

  it('answers the host value and passes a rejection through as the plain string', async () => {
    installBridge(3);
    await expect(commands.enqueueSyncEvent(event)).resolves.toBe(3);
    invoke.mockRejectedValueOnce('poisoned lock: another task failed inside');
    await expect(commands.getSyncStatus()).rejects.toBe('poisoned lock: another task failed inside');
  });

  it('stores a batch of outcomes as one complete_sync_event each, in order, stopping at the first refused', async () => {
    installBridge(null);
    const outcome = (id: string) => ({ event: { eventId: id }, result: { eventId: id, status: 'APPLIED', retryable: false } });
    const batch = ['e1', 'e2', 'e3'].map(outcome);
    await expect(commands.completeSyncEvents(batch)).resolves.toEqual({ stored: 3 });
    expect(invoke.mock.calls.map(([command, args]) => [command, args.eventId])).toEqual([
      ['complete_sync_event', 'e1'], ['complete_sync_event', 'e2'], ['complete_sync_event', 'e3'],
    ]);
    invoke.mockClear();
    invoke.mockResolvedValueOnce(null).mockRejectedValueOnce('database is locked');
    await expect(commands.completeSyncEvents(batch)).resolves.toEqual({ stored: 1, error: 'database is locked' });
    expect(invoke.mock.calls.map(([, args]) => args.eventId)).toEqual(['e1', 'e2']);
  });

  it('parses the kept payment rows text and gives null when none are kept', async () => {
    installBridge({ saleId: 's1', payloadJson: '{"rows":[{"id":"p1"}]}', updatedAt: '2026-01-01T00:00:00.000Z' });
    await expect(commands.getSalePaymentState()).resolves.toEqual({ saleId: 's1', payload: { rows: [{ id: 'p1' }] }, updatedAt: '2026-01-01T00:00:00.000Z' });
    installBridge(null);
    await expect(commands.getSalePaymentState()).resolves.toBeNull();
  });

  it('parses the stored snapshot text and gives null when none was saved', async () => {
    installBridge('{"terminalId":"T1","products":[]}');
    await expect(commands.getSyncSnapshot()).resolves.toEqual({ terminalId: 'T1', products: [] });
    installBridge(null);
    await expect(commands.getSyncSnapshot()).resolves.toBeNull();
  });
});

describe('native presence', () => {
  it('is looked up at every call, switching between host and simulator', async () => {
    expect(isNativeHost()).toBe(false);
    expect((await commands.bootstrap()).native).toBe(false);

    installBridge({ native: true, databasePath: '/data/vexlor-pdv.sqlite3' });
    expect(isNativeHost()).toBe(true);
    expect(await commands.bootstrap()).toEqual({ native: true, databasePath: '/data/vexlor-pdv.sqlite3' });

    delete window.__TAVRIN_IPC__;
    expect((await commands.bootstrap()).native).toBe(false);
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('invokeCommand hands name, arguments and options to the bridge unchanged', async () => {
    installBridge('ok');
    const args = { limit: 5 };
    const options = { headers: { a: 'b' } };
    await expect(invokeCommand('list_local_logs', args, options)).resolves.toBe('ok');
    expect(invoke).toHaveBeenCalledWith('list_local_logs', args, options);
    await invokeCommand('bootstrap');
    expect(invoke.mock.calls[1][1]).toEqual({});
  });

  it('without the host, invokeCommand rejects with a Portuguese message', async () => {
    await expect(invokeCommand('bootstrap')).rejects.toThrow('Aplicativo nativo indisponível');
  });
});

describe('wrappers without the host', () => {
  it.each([
    ['listSystemPrinterDetails', () => commands.listSystemPrinterDetails(), commands.PRINTING_NEEDS_NATIVE_MESSAGE],
    ['printSystemDocument', () => commands.printSystemDocument('X', 'y', 80), commands.PRINTING_NEEDS_NATIVE_MESSAGE],
    ['localTefRequest', () => commands.localTefRequest({ endpoint: 'http://127.0.0.1:1', path: '/health', method: 'GET', timeoutSeconds: 3 }), commands.TEF_RELAY_NEEDS_NATIVE_MESSAGE],
    ['payerClaim', () => commands.payerClaim(attempt), commands.PAYER_NEEDS_NATIVE_MESSAGE],
    ['openCashDrawer', () => commands.openCashDrawer('X', 2), 'A gaveta pela impressora exige o aplicativo instalado.'],
    ['readScaleWeight', () => commands.readScaleWeight('/dev/ttyS0', 9600), 'A balança serial exige o aplicativo instalado.'],
    ['verifyAdministrativePin', () => commands.verifyAdministrativePin('1'), 'A autorização offline por PIN exige o aplicativo instalado.'],
    ['closeWindow', () => commands.closeWindow(), commands.CLOSE_NEEDS_NATIVE_MESSAGE],
  ])('%s has no simulated form and rejects with an Error', async (_name, call, message) => {
    await expect(call()).rejects.toThrow(message);
  });

  it('set_fullscreen asks the page fullscreen interface, and does nothing where there is none', async () => {
    const request = vi.fn(async () => undefined);
    const root = document.documentElement as unknown as { requestFullscreen?: () => Promise<void> };
    const original = root.requestFullscreen;
    try {
      root.requestFullscreen = request;
      await commands.setFullscreen(true);
      expect(request).toHaveBeenCalledTimes(1);
      await commands.setFullscreen(false); // not in fullscreen: nothing to leave
      root.requestFullscreen = undefined;
      await expect(commands.setFullscreen(true)).resolves.toBeUndefined();
      root.requestFullscreen = vi.fn(async () => {
        throw new TypeError('Permissions check failed');
      });
      await expect(commands.setFullscreen(true)).rejects.toThrow('O navegador não permitiu alterar a tela cheia.');
    } finally {
      root.requestFullscreen = original;
    }
  });
});
