import { describe, expect, it, vi } from 'vitest';
import type { SystemPrinterDetails, TerminalConfiguration } from '../../bridge/types';
import { runCommand } from '../commands/command';
import { createSimulatedDeviceSet } from '../../devices/simulated';
import type { DeviceHealth, DeviceSet, TefTerminal, ThermalPrinter } from '../../devices/types';
import type { DrawerOpening } from '../authorization/drawerOpening';
import {
  SETTINGS_COMMANDS,
  changeTerminalCommand,
  readScaleCommand,
  testDrawerCommand,
  testTefCommand,
} from './settingsCommands';
import { SettingsPanelStore, type SettingsActions, type SettingsPorts } from './SettingsPanelStore';

const CONFIGURATION: TerminalConfiguration = {
  apiBaseUrl: 'http://erp.local/api',
  terminalId: 't-1',
  touchMode: false,
  autoFullscreen: false,
  simulatorMode: true,
  updateChannel: 'stable',
  printerMode: 'SIMULATED',
  printerWidth: 80,
  autoPrintNonFiscal: true,
  autoPrintFiscal: true,
  printCopies: 1,
  openDrawerOnCash: false,
  tefMode: 'DISABLED',
  tefTimeoutSeconds: 45,
};

const queue = (name: string, change: Partial<SystemPrinterDetails> = {}): SystemPrinterDetails => ({
  name, isDefault: false, offline: false, status: 'Ociosa', driverName: null, portName: null, ...change,
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function fakePrinter(health: Partial<DeviceHealth>, print = vi.fn(async () => {})): ThermalPrinter {
  return {
    health: async () => ({ kind: 'THERMAL_PRINTER', name: 'Termica-80', status: 'READY', ...health }),
    print,
    disconnect: async () => {},
  };
}

function panel(options: {
  configuration?: Partial<TerminalConfiguration>;
  queues?: () => Promise<SystemPrinterDetails[]>;
  printer?: ThermalPrinter;
  tef?: TefTerminal;
  devices?: Partial<DeviceSet>;
  drawerOpening?: DrawerOpening;
  counters?: { pending: number; failed: number; deadLetter: number };
  confirm?: boolean;
} = {}) {
  const listQueues = vi.fn(options.queues ?? (async () => []));
  const systemPrinter = vi.fn(() => options.printer ?? fakePrinter({}));
  const buildHardware = vi.fn(() => ({
    ...createSimulatedDeviceSet(),
    ...(options.tef ? { tef: options.tef } : {}),
    ...options.devices,
  }));
  const ports: SettingsPorts = {
    listQueues,
    systemPrinter,
    buildHardware,
    now: () => new Date(Date.UTC(2026, 2, 1, 12)),
  };
  const actions: SettingsActions = {
    saveSettings: vi.fn(async () => {}),
    changeTerminal: vi.fn(async () => {}),
    openDrawer: vi.fn(async (): Promise<DrawerOpening> => options.drawerOpening ?? { status: 'OPENED' }),
    reprocessEvent: vi.fn(async () => {}),
    resetAsNew: vi.fn(async () => {}),
    logoutLocal: vi.fn(),
    closeApp: vi.fn(async () => {}),
    confirm: vi.fn(() => options.confirm ?? true),
  };
  const store = new SettingsPanelStore(
    { ...CONFIGURATION, ...options.configuration },
    { deviceId: '0123456789abcdef0123456789abc4f2', counters: options.counters ?? { pending: 0, failed: 0, deadLetter: 0 }, reprocessAllowed: true },
    actions,
    ports,
  );
  return { store, actions, listQueues, systemPrinter, buildHardware };
}

describe('opening and reading the queues', () => {
  it('reads the queues once per panel, bypassing the cache', async () => {
    const { store, listQueues } = panel({ queues: async () => [queue('A'), queue('B')] });
    store.open();
    store.open();
    await vi.waitFor(() => expect(store.state.readingQueues).toBe(false));
    expect(listQueues).toHaveBeenCalledTimes(1);
    expect(listQueues).toHaveBeenCalledWith(true);
    expect(store.state.queues.map((q) => q.name)).toEqual(['A', 'B']);
    expect(store.state.printerNotice?.tone).toBe('info');
  });

  it.each([
    ['a host message', 'A fila não respondeu', 'A fila não respondeu'],
    ['the print system\'s own line, in Portuguese', 'lpstat: Scheduler is not running.',
      'O serviço de impressão deste computador não está funcionando. Reinicie o computador; se continuar, chame o suporte.'],
    ['no text', new Error(''), 'Falha ao listar impressoras'],
  ])('a failed listing shows %s', async (_label, failure, text) => {
    const { store } = panel({ queues: () => Promise.reject(failure) });
    await store.refreshPrinterQueues();
    expect(store.state.printerNotice).toEqual({ tone: 'error', text });
    expect(store.state.readingQueues).toBe(false);
  });

  it('detection and refresh share one reading flag, clear only when both reads ended', async () => {
    const first = deferred<SystemPrinterDetails[]>();
    const second = deferred<SystemPrinterDetails[]>();
    const reads = [first.promise, second.promise];
    const { store } = panel({ queues: () => reads.shift()! });
    const detecting = store.detectPrinter();
    expect(store.state.printerNotice).toEqual({ tone: 'info', text: 'Consultando as filas de impressão do Windows…' });
    const refreshing = store.refreshPrinterQueues();
    expect(store.state.readingQueues).toBe(true);
    expect(SETTINGS_COMMANDS.find((c) => c.name === 'detectPrinter')!.enabled!(store)).toBe(false);
    expect(SETTINGS_COMMANDS.find((c) => c.name === 'refreshPrinterQueues')!.enabled).toBeUndefined();
    first.resolve([queue('Termica')]);
    await detecting;
    expect(store.state.readingQueues).toBe(true);
    second.resolve([queue('Termica')]);
    await refreshing;
    expect(store.state.readingQueues).toBe(false);
  });
});

describe('detectPrinter', () => {
  it('puts the chosen queue into the draft as it is now and leaves the configuration in force alone', async () => {
    const read = deferred<SystemPrinterDetails[]>();
    const { store } = panel({ queues: () => read.promise });
    const detecting = store.detectPrinter();
    store.edit('apiBaseUrl', 'http://novo/api');
    read.resolve([queue('PDFCreator', { isDefault: true }), queue('Termica-80')]);
    await detecting;
    expect(store.state.draft).toMatchObject({
      apiBaseUrl: 'http://novo/api', simulatorMode: false, printerMode: 'SYSTEM', printerName: 'Termica-80', printerWidth: 80,
    });
    expect(store.state.printerNotice?.text).toBe('Termica-80 selecionada. Agora imprima a página de teste e salve as configurações.');
  });

  it('with only offline queues the draft stays as it was', async () => {
    const { store } = panel({ queues: async () => [queue('Elgin i9', { offline: true })] });
    const before = store.state.draft;
    await store.detectPrinter();
    expect(store.state.draft).toBe(before);
    expect(store.state.printerNotice?.tone).toBe('error');
  });

  it('a failed listing gives its message or the fixed text', async () => {
    const { store } = panel({ queues: () => Promise.reject(new Error('')) });
    await store.detectPrinter();
    expect(store.state.printerNotice).toEqual({ tone: 'error', text: 'Falha ao configurar a impressora' });
  });
});

describe('printTestPage', () => {
  it('refuses unless the draft uses an installed printer, without touching a printer', async () => {
    const { store, systemPrinter } = panel();
    await store.printTestPage();
    expect(store.state.printerNotice).toEqual({
      tone: 'error', text: 'Escolha Impressora instalada ou use a configuração automática antes do teste.',
    });
    expect(systemPrinter).not.toHaveBeenCalled();
  });

  it('prints on the draft\'s printer (not yet saved) and names the printer the health check found', async () => {
    const print = vi.fn(async () => {});
    const { store, systemPrinter } = panel({ printer: fakePrinter({ name: 'Termica-80' }, print) });
    store.edit('printerMode', 'SYSTEM');
    store.edit('printerName', '__WINDOWS_DEFAULT__');
    store.edit('printerWidth', undefined as unknown as number);
    const printing = store.printTestPage();
    expect(store.state.printing).toBe(true);
    expect(store.state.printerNotice?.text).toBe('Validando o driver e enviando a página de teste…');
    await printing;
    expect(systemPrinter).toHaveBeenCalledWith('__WINDOWS_DEFAULT__', 80);
    expect(print).toHaveBeenCalledWith(expect.objectContaining({ title: 'TAVRIN · TESTE DE IMPRESSÃO', cut: true }));
    expect(store.state.printerNotice).toEqual({
      tone: 'success',
      text: 'Página de teste enviada para Termica-80. Se o papel saiu corretamente, salve as configurações.',
    });
    expect(store.state.printing).toBe(false);
  });

  it.each([
    ['not ready, with the health message', fakePrinter({ status: 'DISCONNECTED', message: 'Impressora não encontrada no Windows. Disponíveis: nenhuma.' }), 'Impressora não encontrada no Windows. Disponíveis: nenhuma.'],
    ['not ready, without a message', fakePrinter({ status: 'DISCONNECTED' }), 'A impressora não está pronta no Windows.'],
    ['the job refused', fakePrinter({}, vi.fn(() => Promise.reject('lp: Error - The printer or class does not exist.'))),
      'A impressora configurada não existe neste computador. Abra a Central de dispositivos (F2) e escolha outra.'],
    ['a failure without text', fakePrinter({}, vi.fn(() => Promise.reject(new Error('')))), 'Falha na impressão'],
  ])('%s', async (_label, printer, text) => {
    const { store } = panel({ configuration: { printerMode: 'SYSTEM', printerName: 'Termica-80' }, printer });
    await store.printTestPage();
    expect(store.state.printerNotice).toEqual({ tone: 'error', text });
    expect(store.state.printing).toBe(false);
  });
});

describe('testTef', () => {
  const tefWith = (health: () => Promise<DeviceHealth>): TefTerminal & { disconnect: ReturnType<typeof vi.fn> } => ({
    health,
    authorize: vi.fn(),
    cancel: vi.fn(),
    disconnect: vi.fn(async () => {}),
  });

  it('asks the TEF of a device set built from the draft and releases it', async () => {
    const tef = tefWith(async () => ({ kind: 'TEF', name: 'TEF local', status: 'READY', message: 'O integrador respondeu ao diagnóstico. Nenhuma cobrança foi realizada.' }));
    const { store, buildHardware } = panel({ tef });
    expect(testTefCommand.enabled!(store)).toBe(false);
    store.edit('tefMode', 'LOCAL_REST');
    store.edit('tefEndpoint', 'http://127.0.0.1:9090');
    expect(testTefCommand.enabled!(store)).toBe(true);
    runCommand(testTefCommand, store);
    expect(store.state.tefNotice?.text).toBe('Verificando somente a comunicação. Nenhuma cobrança será iniciada…');
    expect(testTefCommand.enabled!(store)).toBe(false);
    await vi.waitFor(() => expect(store.state.testingTef).toBe(false));
    expect(buildHardware).toHaveBeenCalledWith(expect.objectContaining({ tefMode: 'LOCAL_REST', tefEndpoint: 'http://127.0.0.1:9090' }));
    expect(store.state.tefNotice).toEqual({
      tone: 'success', text: 'TEF local: O integrador respondeu ao diagnóstico. Nenhuma cobrança foi realizada.',
    });
    expect(tef.disconnect).toHaveBeenCalled();
  });

  it('a failing check gives its message or the fixed text; a change of mode clears the notice', async () => {
    const { store } = panel({ configuration: { tefMode: 'SIMULATED' }, tef: tefWith(() => Promise.reject(new Error(''))) });
    await store.testTef();
    expect(store.state.tefNotice).toEqual({ tone: 'error', text: 'Falha ao testar o TEF' });
    store.edit('tefEndpoint', 'x');
    expect(store.state.tefNotice).toBeDefined();
    store.edit('tefMode', 'PAYER');
    expect(store.state.tefNotice).toBeUndefined();
  });
});

describe('drawer and scale tests', () => {
  const drawerHealth = async (): Promise<DeviceHealth> => ({
    kind: 'CASH_DRAWER', name: 'Gaveta pela impressora', status: 'READY', message: 'Pulso pelo pino 5 da impressora Termica.',
  });

  it.each<[string, DrawerOpening, { tone: string; text: string } | undefined]>([
    ['opened', { status: 'OPENED' }, { tone: 'success', text: 'Gaveta aberta. Pulso pelo pino 5 da impressora Termica.' }],
    ['opened, the log not written', { status: 'OPENED', warning: 'Gaveta aberta, mas a abertura não pôde ser registrada no log local.' },
      { tone: 'error', text: 'Gaveta aberta, mas a abertura não pôde ser registrada no log local.' }],
    ['not authorised', { status: 'NOT_AUTHORIZED' }, undefined],
    ['failed', { status: 'FAILED', message: 'A impressora não aceitou o comando de abrir a gaveta' },
      { tone: 'error', text: 'A impressora não aceitou o comando de abrir a gaveta' }],
  ])('the drawer test hands the draft\'s drawer to the root: %s', async (_case, outcome, shown) => {
    const drawer = { open: vi.fn(), health: drawerHealth, disconnect: async () => {} };
    const { store, actions, buildHardware } = panel({
      configuration: { drawerMode: 'PRINTER', drawerPin: 2 }, devices: { cashDrawer: drawer }, drawerOpening: outcome,
    });
    store.edit('drawerPin', 5);
    expect(testDrawerCommand.enabled?.(store)).toBe(true);
    await store.testDrawer();
    expect(buildHardware).toHaveBeenLastCalledWith(expect.objectContaining({ drawerMode: 'PRINTER', drawerPin: 5 }));
    expect(actions.openDrawer).toHaveBeenCalledExactlyOnceWith(drawer);
    expect(store.state.drawerNotice).toEqual(shown);
    expect(store.state.testingDrawer).toBe(false);
  });

  it('the drawer test rests while the drawer is simulated', () => {
    const { store } = panel({ configuration: { drawerMode: 'SIMULATED' } });
    expect(testDrawerCommand.enabled?.(store)).toBe(false);
  });

  it.each<[string, () => Promise<unknown>, { tone: string; text: string }]>([
    ['a weight', async () => ({ value: 1.234, unit: 'kg', stable: true, grams: 1234 }), { tone: 'success', text: 'Peso lido: 1,234 kg' }],
    ['a settling scale', () => Promise.reject('Peso instável'), { tone: 'error', text: 'Peso instável' }],
    ['no answer', () => Promise.reject('Balança não respondeu'), { tone: 'error', text: 'Balança não respondeu' }],
  ])('reading the scale of the draft shows %s', async (_case, readWeight, shown) => {
    const scale = { readWeight: vi.fn(readWeight), health: vi.fn(), disconnect: async () => {} };
    const { store } = panel({ configuration: { scaleMode: 'SERIAL', scaleDevicePath: '/dev/ttyUSB0' }, devices: { scale } as never });
    expect(readScaleCommand.enabled?.(store)).toBe(true);
    await store.readScale();
    expect(store.state.scaleNotice).toEqual(shown);
    expect(store.state.readingScale).toBe(false);
    // A change of the scale's settings makes the reading stale.
    store.edit('scaleBaudRate', 4800);
    expect(store.state.scaleNotice).toBeUndefined();
  });
});

describe('root actions from the panel', () => {
  it('saves the draft, never the configuration in force', async () => {
    const { store, actions } = panel();
    store.edit('printCopies', 0);
    await store.save();
    expect(actions.saveSettings).toHaveBeenCalledWith({ ...CONFIGURATION, printCopies: 0 });
  });

  it.each([
    ['confirmed, queue empty', { pending: 0, failed: 0, deadLetter: 0 }, true, 1, 1],
    ['not confirmed', { pending: 0, failed: 0, deadLetter: 0 }, false, 1, 0],
    ['one pending event: no question asked', { pending: 1, failed: 0, deadLetter: 0 }, true, 0, 0],
  ])('change of terminal %s', async (_label, counters, confirm, asked, changed) => {
    const { store, actions } = panel({ counters, confirm });
    expect(changeTerminalCommand.enabled!(store)).toBe(counters.pending === 0);
    await store.changeTerminal();
    expect(actions.confirm).toHaveBeenCalledTimes(asked);
    if (asked) {
      expect(actions.confirm).toHaveBeenCalledWith('Deseja selecionar novamente a empresa, a unidade e o terminal deste dispositivo?');
    }
    expect(actions.changeTerminal).toHaveBeenCalledTimes(changed);
  });

  it('the reset box resets only with a reason and the code, passing both as typed; cancel empties both', async () => {
    const { store, actions } = panel();
    store.openReset();
    store.typeResetReason('Troca de loja');
    store.typeResetConfirmation(' resetar-abc4f2 ');
    expect(store.canConfirmReset).toBe(true);
    store.cancelReset();
    expect(store.state).toMatchObject({ resetOpen: false, resetReason: '', resetConfirmation: '' });
    store.openReset();
    store.typeResetReason('ab');
    store.typeResetConfirmation('RESETAR-ABC4F2');
    await store.confirmReset();
    expect(actions.resetAsNew).not.toHaveBeenCalled();
    store.typeResetReason('Homologação ');
    await store.confirmReset();
    expect(actions.resetAsNew).toHaveBeenCalledWith('Homologação ', 'RESETAR-ABC4F2');
  });
});
