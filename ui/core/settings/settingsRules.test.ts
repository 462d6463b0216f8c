import { describe, expect, it } from 'vitest';
import type { StoredSyncEvent, SystemPrinterDetails, TerminalConfiguration } from '../../bridge/types';
import {
  batchLine,
  canConfirmReset,
  catalogueSize,
  changesPayerBinding,
  changeTerminalButton,
  dateTimeText,
  detectionOutcome,
  failureDetail,
  failureStatus,
  lastUpdateText,
  NO_QUEUES_NOTICE,
  noticesClearedBy,
  NO_SYSTEM_PRINTER,
  ONLY_UNUSABLE_QUEUES,
  printerChoices,
  queueEntry,
  queueLine,
  queuesNotice,
  reprocessAllowed,
  reprocessButton,
  shownSettings,
  storeTimeText,
  tefTestNotice,
  testPageDocument,
  typedNumber,
  withSetting,
} from './settingsRules';

const CONFIGURATION: TerminalConfiguration = {
  apiBaseUrl: 'http://erp.local/api',
  companyId: 'c-1',
  businessUnitId: 'bu-1',
  terminalId: 't-1',
  terminalName: 'Caixa 01',
  touchMode: false,
  autoFullscreen: true,
  simulatorMode: true,
  updateChannel: 'stable',
  printerMode: 'SIMULATED',
  printerWidth: 58,
  autoPrintNonFiscal: true,
  autoPrintFiscal: true,
  printCopies: 1,
  openDrawerOnCash: true,
  tefMode: 'LOCAL_REST',
  tefEndpoint: 'http://127.0.0.1:9090',
  tefMerchantId: 'loja-77',
  tefToken: 'segredo',
  tefTimeoutSeconds: 30,
};

const queue = (name: string, change: Partial<SystemPrinterDetails> = {}): SystemPrinterDetails => ({
  name, isDefault: false, offline: false, status: 'Ociosa', driverName: null, portName: null, ...change,
});

describe('draft changes', () => {
  it('choosing the Payer sets its endpoint and 180 s and drops token and merchant; going back restores nothing', () => {
    const payer = withSetting(CONFIGURATION, 'tefMode', 'PAYER');
    expect(payer).toMatchObject({ tefMode: 'PAYER', tefEndpoint: 'http://127.0.0.1:6060', tefTimeoutSeconds: 180 });
    expect('tefToken' in payer || 'tefMerchantId' in payer).toBe(false);
    const back = withSetting(payer, 'tefMode', 'LOCAL_REST');
    expect(back).toEqual({ ...payer, tefMode: 'LOCAL_REST' });
    // The configuration in force is a different object and keeps its values.
    expect(CONFIGURATION.tefToken).toBe('segredo');
  });

  it.each([
    ['tefMode', 'SIMULATED'],
    ['tefMode', 'DISABLED'],
    ['printerMode', 'SYSTEM'],
    ['apiBaseUrl', ''],
    ['printCopies', 0],
  ] as const)('%s = %j changes that field only', (key, value) => {
    expect(withSetting(CONFIGURATION, key, value)).toEqual({ ...CONFIGURATION, [key]: value });
  });

  it.each([
    ['3', 3],
    ['0', 0],
    ['', 0],
    ['  ', 0],
    ['250', 250],
    ['1.5', 1.5],
    ['abc', 0],
  ])('a number field typed %j stores %j', (typed, stored) => {
    expect(typedNumber(typed)).toBe(stored);
  });

  it.each([
    ['tefMode', { printer: false, tef: true, drawer: false, scale: false }],
    // The drawer pulses through the receipt printer: a change of printer also makes its last test stale.
    ['printerName', { printer: true, tef: false, drawer: true, scale: false }],
    ['printerMode', { printer: true, tef: false, drawer: true, scale: false }],
    ['tefEndpoint', { printer: false, tef: false, drawer: false, scale: false }],
    ['printerWidth', { printer: false, tef: false, drawer: false, scale: false }],
    ['drawerMode', { printer: false, tef: false, drawer: true, scale: false }],
    ['drawerPin', { printer: false, tef: false, drawer: true, scale: false }],
    ['scaleDevicePath', { printer: false, tef: false, drawer: false, scale: true }],
    ['scaleBaudRate', { printer: false, tef: false, drawer: false, scale: true }],
  ] as const)('changing %s clears the notices %j', (key, cleared) => {
    expect(noticesClearedBy(key)).toEqual(cleared);
  });

  it('controls show the documented values when the configuration has none', () => {
    const bare = {
      apiBaseUrl: '', touchMode: false, autoFullscreen: false, simulatorMode: true, updateChannel: 'stable',
      openDrawerOnCash: false,
    } as unknown as TerminalConfiguration;
    expect(shownSettings(bare)).toEqual({
      printerMode: 'SIMULATED', printerName: '', printerWidth: 80, autoPrintNonFiscal: true, autoPrintFiscal: true,
      printCopies: 1, tefMode: 'DISABLED', tefEndpoint: '', tefMerchantId: '', tefToken: '', tefTimeoutSeconds: 45,
      drawerMode: 'SIMULATED', drawerPin: 2, scaleMode: 'SIMULATED', scaleDevicePath: '', scaleBaudRate: 9600,
    });
    expect(shownSettings({ ...bare, tefMode: 'PAYER' }).tefEndpoint).toBe('http://127.0.0.1:6060');
    // Stored values win, including a typed 0 and switched-off check boxes.
    expect(shownSettings({ ...bare, printCopies: 0, autoPrintFiscal: false })).toMatchObject({ printCopies: 0, autoPrintFiscal: false });
  });
});

describe('printer lists', () => {
  it('offers none, the system default and every queue, the default one marked', () => {
    const queues = [queue('EPSON TM-T20'), queue('Elgin i9', { isDefault: true })];
    expect(printerChoices(queues, '').map((choice) => [choice.value, choice.label])).toEqual([
      ['', 'Selecione'],
      ['__WINDOWS_DEFAULT__', 'Impressora padrão do Windows'],
      ['EPSON TM-T20', 'EPSON TM-T20'],
      ['Elgin i9', 'Elgin i9 · padrão'],
    ]);
    // A configured queue that is gone stays visible instead of the list showing another printer.
    expect(printerChoices([], 'MP-4200 TH').map((choice) => choice.value)).toEqual(['', '__WINDOWS_DEFAULT__', 'MP-4200 TH']);
  });

  it.each([
    [queue('A', { offline: true, isDefault: true, status: 'Parada' }), 'offline', 'Driver do Windows · porta padrão', 'Offline'],
    [queue('B', { isDefault: true, driverName: 'Generic', portName: 'usb://x' }), 'ready', 'Generic · usb://x', 'Pronta · padrão'],
    [queue('C', { status: 'Imprimindo' }), 'ready', 'Driver do Windows · porta padrão', 'Imprimindo'],
  ])('queue entry %#', (details, className, detail, state) => {
    expect(queueEntry(details)).toEqual({ className, detail, state });
  });

  it.each([
    [[queue('A'), queue('B')], { tone: 'info', text: '2 fila(s) encontrada(s) no Windows. Selecione uma ou use a configuração automática.' }],
    [[], { tone: 'error', text: NO_QUEUES_NOTICE }],
  ])('refresh notice %#', (queues, notice) => {
    expect(queuesNotice(queues)).toEqual(notice);
  });
});

describe('automatic printer detection', () => {
  const detected = (name: string) => `${name} selecionada. Agora imprima a página de teste e salve as configurações.`;

  it.each([
    [
      'virtual PDF queue as default, thermal queue ready: the thermal queue by name',
      [queue('PDFCreator', { isDefault: true }), queue('Termica-80')],
      'Termica-80', 'Termica-80',
    ],
    [
      'thermal queue as default: the default marker, naming the queue',
      [queue('Microsoft Print to PDF'), queue('Termica-80', { isDefault: true })],
      '__WINDOWS_DEFAULT__', 'Termica-80',
    ],
    [
      'fax, offline and an online default queue: the marker',
      [queue('Fax'), queue('Elgin i9', { offline: true }), queue('Bematech MP-4200', { isDefault: true })],
      '__WINDOWS_DEFAULT__', 'Bematech MP-4200',
    ],
    [
      'no default among the usable ones: the first usable queue',
      [queue('OneNote for Windows 10', { isDefault: true }), queue('Adobe PDF'), queue('EPSON TM-T20'), queue('Elgin i9')],
      'EPSON TM-T20', 'EPSON TM-T20',
    ],
  ])('%s', (_label, queues, stored, named) => {
    const draft = { ...CONFIGURATION, printerWidth: undefined as unknown as number };
    const outcome = detectionOutcome(queues, draft);
    expect(outcome.draft).toEqual({ ...draft, simulatorMode: false, printerMode: 'SYSTEM', printerName: stored, printerWidth: 80 });
    expect(outcome.notice).toEqual({ tone: 'success', text: detected(named) });
  });

  it('keeps the paper width already chosen', () => {
    expect(detectionOutcome([queue('Termica')], CONFIGURATION).draft?.printerWidth).toBe(58);
  });

  it.each([
    ['only offline or virtual queues', [queue('Elgin i9', { offline: true }), queue('Microsoft XPS Document Writer')], ONLY_UNUSABLE_QUEUES],
    ['no queue at all', [], NO_SYSTEM_PRINTER],
  ])('%s: an error notice and no draft', (_label, queues, text) => {
    expect(detectionOutcome(queues, CONFIGURATION)).toEqual({ notice: { tone: 'error', text } });
  });
});

describe('test page and TEF test', () => {
  it('the test page carries the time and the success line, centred, with a cut', () => {
    const now = new Date(Date.UTC(2026, 2, 1, 15, 4, 5));
    expect(testPageDocument(now)).toEqual({
      title: 'TAVRIN · TESTE DE IMPRESSÃO',
      lines: [
        { text: dateTimeText(now), align: 'CENTER' },
        { text: 'Impressora configurada com sucesso.', align: 'CENTER' },
      ],
      cut: true,
    });
  });

  it.each([
    [{ name: 'TEF local', status: 'READY', message: 'O integrador respondeu.' }, 'success', 'TEF local: O integrador respondeu.'],
    [{ name: 'TEF de homologação', status: 'SIMULATED' }, 'success', 'TEF de homologação: comunicação disponível.'],
    [{ name: 'TEF local', status: 'DISCONNECTED', message: 'Nenhum integrador.' }, 'error', 'TEF local: Nenhum integrador.'],
    [{ name: 'TEF não configurado', status: 'NOT_CONFIGURED' }, 'error', 'TEF não configurado: integração indisponível.'],
  ] as const)('TEF health %j', (health, tone, text) => {
    expect(tefTestNotice(health)).toEqual({ tone, text });
  });
});

describe('terminal change and reset box', () => {
  it.each([
    [{ pending: 0, failed: 0, deadLetter: 0 }, true, 'Selecionar novamente o contexto operacional'],
    [{ pending: 1, failed: 0, deadLetter: 0 }, false, 'Resolva as sincronizações pendentes antes de trocar o terminal'],
    [{ pending: 0, failed: 0, deadLetter: 1 }, false, 'Resolva as sincronizações pendentes antes de trocar o terminal'],
  ])('counters %j', (counters, enabled, hint) => {
    expect(changeTerminalButton(counters)).toEqual({ enabled, hint });
  });

  const deviceId = '0123456789abcdef0123456789abc4f2';
  it.each([
    [false, 'Homologação', ' resetar-abc4f2 ', true],
    [true, 'Homologação', 'RESETAR-ABC4F2', false],
    [false, 'ab ', 'RESETAR-ABC4F2', false],
    [false, 'Homologação', 'RESETAR-ABC4F3', false],
  ])('busy %j, reason %j, confirmation %j → %j (offline does not matter)', (busy, reason, confirmation, enabled) => {
    expect(canConfirmReset({ busy, reason, confirmation, deviceId })).toBe(enabled);
  });
});

describe('failed events', () => {
  const event = (status: string, conflictCode: string | null, lastError: string | null = null) =>
    ({ sequence: 7, status, conflictCode, lastError }) as Pick<StoredSyncEvent, 'sequence' | 'status' | 'conflictCode' | 'lastError'>;

  const INVALID = { enabled: false, hint: 'Evento inválido preservado para diagnóstico' };
  const RETRY = { enabled: true, hint: 'Tentar novamente' };
  const NO_PERMISSION = { enabled: false, hint: 'Permissão sync.reprocess necessária' };

  it.each([
    ['a failed event, allowed', event('FAILED', 'OUT_OF_ORDER'), true, RETRY],
    ['a failed event, not allowed', event('FAILED', null, 'Servidor indisponível'), false, NO_PERMISSION],
    ['a dead letter that used up its attempts, allowed', event('DEAD_LETTER', 'MAX_ATTEMPTS'), true, RETRY],
    ['a dead letter that used up its attempts, not allowed', event('DEAD_LETTER', 'MAX_ATTEMPTS'), false, NO_PERMISSION],
    ['a dead letter refused by the ERP, allowed', event('DEAD_LETTER', null, 'Estoque inválido'), true, INVALID],
    ['a dead letter refused by the ERP, not allowed', event('DEAD_LETTER', null), false, INVALID],
    ['a dead letter with another code, allowed', event('DEAD_LETTER', 'SEQUENCE_REUSED'), true, INVALID],
  ])('%s', (_label, failed, allowed, button) => {
    expect(reprocessButton(failed, allowed)).toEqual(button);
  });

  it.each([
    [event('FAILED', 'OUT_OF_ORDER', 'fora de ordem'), 'Failed', '#7 · OUT_OF_ORDER'],
    [event('DEAD_LETTER', null, 'Estoque inválido'), 'Falha definitiva', '#7 · Estoque inválido'],
    [event('FAILED', null, null), 'Failed', '#7 · falha'],
  ])('entry %#', (failed, status, detail) => {
    expect([failureStatus(failed), failureDetail(failed)]).toEqual([status, detail]);
  });

  it.each([
    [undefined, false],
    [{ terminalId: 't', permissions: ['sale.discount'] }, false],
    [{ terminalId: 't', permissions: ['sale.discount', 'sync.reprocess'] }, true],
    [{ terminalId: 't', permissions: null }, false],
  ])('reprocessing allowed by the snapshot %j: %j', (snapshot, allowed) => {
    expect(reprocessAllowed(snapshot)).toBe(allowed);
  });
});

describe('diagnostics lines', () => {
  it('queue counters, catalogue size with pt-BR grouping, batch metrics', () => {
    expect(queueLine({ pending: 2, failed: 1, deadLetter: 3 })).toBe('2 pendentes · 1 falhas · 3 em falha definitiva');
    expect(catalogueSize({ terminalId: 't', products: new Array(12345).fill({}) })).toBe('12.345');
    expect(catalogueSize(undefined)).toBe('0');
    expect(batchLine({ running: false, sent: 3, applied: 2 })).toBe('Envio ao ERP: em espera · enviados 3 · aplicados 2');
    expect(batchLine({ running: true, sent: 0, applied: 0 })).toBe('Envio ao ERP: enviando agora · enviados 0 · aplicados 0');
    expect(lastUpdateText(undefined)).toBe('ainda não sincronizado');
  });

  it.each([
    ['SQLite stamp, read as UTC', '2026-03-01 12:30:00', dateTimeText(new Date(Date.UTC(2026, 2, 1, 12, 30)))],
    ['ISO 8601 with its zone', '2026-03-01T09:30:00-03:00', dateTimeText(new Date(Date.UTC(2026, 2, 1, 12, 30)))],
    ['unreadable text as is', 'ontem', 'ontem'],
  ])('%s', (_label, stored, shown) => {
    expect(storeTimeText(stored)).toBe(shown);
  });
});

describe('saving while a Payer payment is unsettled', () => {
  it.each([
    ['apiBaseUrl', 'http://outro/api', true],
    ['terminalId', null, true],
    ['tefMode', 'PAYER', true],
    ['tefEndpoint', 'http://127.0.0.1:9191', true],
    ['companyId', undefined, true],
    ['printerWidth', 80, false],
    ['tefToken', 'outro', false],
    ['tefTimeoutSeconds', 90, false],
    ['terminalName', 'Caixa 09', false],
  ] as const)('changing %s to %j touches the payment\'s binding: %j', (key, value, guarded) => {
    expect(changesPayerBinding(CONFIGURATION, { ...CONFIGURATION, [key]: value })).toBe(guarded);
  });

  it('an absent value equals only another absent one', () => {
    const bare = { ...CONFIGURATION, companyId: undefined };
    expect(changesPayerBinding(bare, { ...bare, companyId: null })).toBe(false);
    expect(changesPayerBinding(bare, { ...bare, companyId: '' })).toBe(true);
  });
});
