import { afterEach, describe, expect, it, vi } from 'vitest';
import { CentralApiError } from './api/CentralApiError';
import type { BusinessUnit, CentralPrinterProfile } from './api/types';
import { KeyboardWedgeScanner } from '../devices/KeyboardWedgeScanner';
import { SimulatedCashDrawer, SimulatedScanner, SimulatedThermalPrinter } from '../devices/simulated';
import { HomologationTef, UnconfiguredTef } from '../devices/tef';
import {
  applyCentralPrinterProfile,
  buildHardware,
  defaultHardwareSettings,
  centralPrinterConfiguration,
  hasUnsyncedEvents,
  isTerminalAssignedHere,
  isTerminalNotFound,
  runRepeating,
  statusLabel,
  withoutTerminalBinding,
  type PrinterSettings,
} from './rootHelpers';

describe('statusLabel', () => {
  it.each([
    ['PIX_MANUAL', 'Pix manual'],
    ['DEAD_LETTER', 'Falha definitiva'],
    ['PRE_SALE', 'Pré-venda'],
    ['CARD_TEF', 'Cartão via TEF'],
    ['OUT_OF_ORDER', 'Out of order'],
    ['hardware.barcode', 'Hardware.barcode'],
    ['INTEGRAÇÃO_PENDENTE', 'Integração pendente'],
    ['constructor', 'Constructor'],
    ['', '—'],
    [undefined, '—'],
    [null, '—'],
  ])('%s → %s', (code, label) => {
    expect(statusLabel(code)).toBe(label);
  });
});

describe('runRepeating', () => {
  afterEach(() => vi.useRealTimers());

  it('runs at once, waits the interval after each run ends, survives failures and stops', async () => {
    vi.useFakeTimers();
    const starts: number[] = [];
    const errors: unknown[] = [];
    let n = 0;
    const task = async () => {
      starts.push(Date.now());
      n += 1;
      await new Promise((resolve) => setTimeout(resolve, 300)); // a slow run delays the next one
      if (n === 2) throw new Error('falhou');
    };
    const t0 = Date.now();
    const stop = runRepeating(task, 1_000, (error) => errors.push(error));
    expect(starts).toEqual([t0]);
    await vi.advanceTimersByTimeAsync(1_300);
    expect(starts).toEqual([t0, t0 + 1_300]);
    await vi.advanceTimersByTimeAsync(1_300);
    expect(starts).toEqual([t0, t0 + 1_300, t0 + 2_600]);
    expect(errors).toEqual([new Error('falhou')]);
    await vi.advanceTimersByTimeAsync(300); // third run ends, fourth scheduled
    stop();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(starts).toHaveLength(3);
  });

  it('lets a run under way finish after stop but schedules nothing more', async () => {
    vi.useFakeTimers();
    let finished = 0;
    const task = vi.fn(async () => {
      await new Promise((resolve) => setTimeout(resolve, 500));
      finished += 1;
    });
    const stop = runRepeating(task, 100);
    stop();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(task).toHaveBeenCalledTimes(1);
    expect(finished).toBe(1);
  });

  it('sends synchronous failures to the console by default', async () => {
    vi.useFakeTimers();
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const stop = runRepeating(() => { throw new Error('x'); }, 100);
    await vi.advanceTimersByTimeAsync(250);
    stop();
    expect(spy).toHaveBeenCalledTimes(3);
    spy.mockRestore();
  });
});

describe('terminal binding', () => {
  const units: BusinessUnit[] = [
    { id: 'bu1', name: 'Centro', terminals: [
      { id: 't1', name: 'Caixa 1', status: 'ACTIVE', deviceId: 'dev-here' },
      { id: 't2', name: 'Caixa 2', status: 'INACTIVE', deviceId: 'dev-here' },
      { id: 't3', name: 'Caixa 3', status: 'ACTIVE', deviceId: 'dev-other' },
      { id: 't4', name: 'Caixa 4', status: 'ACTIVE', deviceId: '' },
      { id: 't5', name: 'Caixa 5', status: 'ACTIVE', deviceId: null },
    ] },
    { id: 'bu2', name: 'Sem terminais' },
  ];

  it.each<[string, { businessUnitId?: string; terminalId?: string }, string, boolean]>([
    ['no terminal configured', { businessUnitId: 'bu1' }, 'dev-here', true],
    ['active and bound here', { businessUnitId: 'bu1', terminalId: 't1' }, 'dev-here', true],
    ['inactive', { businessUnitId: 'bu1', terminalId: 't2' }, 'dev-here', false],
    ['bound to another device', { businessUnitId: 'bu1', terminalId: 't3' }, 'dev-here', false],
    ['bound to no device (empty)', { businessUnitId: 'bu1', terminalId: 't4' }, '', false],
    ['bound to no device (null)', { businessUnitId: 'bu1', terminalId: 't5' }, 'dev-here', false],
    ['terminal missing from its unit', { businessUnitId: 'bu1', terminalId: 't9' }, 'dev-here', false],
    ['unit without terminals', { businessUnitId: 'bu2', terminalId: 't1' }, 'dev-here', false],
    ['terminal listed under another unit only', { businessUnitId: 'bu9', terminalId: 't1' }, 'dev-here', false],
  ])('isTerminalAssignedHere: %s', (_name, configuration, deviceId, expected) => {
    expect(isTerminalAssignedHere(configuration, units, deviceId)).toBe(expected);
  });

  it('withoutTerminalBinding drops only the binding', () => {
    const configuration = {
      apiBaseUrl: 'http://x/api', companyId: 'c', companyName: 'C', businessUnitId: 'b', businessUnitName: 'B',
      terminalId: 't', terminalName: 'T', configuredAt: '2026-01-01', printerMode: 'SYSTEM', touchMode: false,
    };
    expect(withoutTerminalBinding(configuration)).toEqual({ apiBaseUrl: 'http://x/api', printerMode: 'SYSTEM', touchMode: false });
    expect(configuration.terminalId).toBe('t');
  });

  it.each([
    [{ pending: 0, failed: 0, deadLetter: 0 }, false],
    [{ pending: 1, failed: 0, deadLetter: 0 }, true],
    [{ pending: 0, failed: 0, deadLetter: 2 }, true],
  ])('hasUnsyncedEvents(%o) is %s', (counters, expected) => {
    expect(hasUnsyncedEvents(counters)).toBe(expected);
  });

  it.each<[unknown, boolean]>([
    [new CentralApiError('Terminal não encontrado para esta organização', 404, '/sync/bootstrap/t'), true],
    [new CentralApiError('TERMINAL NÃO ENCONTRADO', 404, '/x'), true],
    [new CentralApiError('Terminal não encontrado', 400, '/x'), false],
    [new CentralApiError('Venda não encontrada', 404, '/x'), false],
    [new Error('Terminal não encontrado'), false],
    ['Terminal não encontrado', false],
  ])('isTerminalNotFound(%s) is %s', (error, expected) => {
    expect(isTerminalNotFound(error)).toBe(expected);
  });
});

describe('central printer profile', () => {
  const base = {
    apiBaseUrl: 'http://x/api', touchMode: true,
    printerMode: 'SYSTEM', printerName: 'EPSON-TM', printerWidth: 58,
    autoPrintNonFiscal: true, autoPrintFiscal: false, printCopies: 2,
  } satisfies PrinterSettings & Record<string, unknown>;
  const snap = (terminal: CentralPrinterProfile | null) => ({ terminalId: 'T1', context: { terminal } });

  it.each<[string, CentralPrinterProfile | null, Partial<PrinterSettings> | 'unchanged']>([
    ['no profile', null, 'unchanged'],
    ['profile not managed', { printerProfileManaged: false, printerMode: 'DISABLED', printCopies: 3 }, 'unchanged'],
    ['width 72 and 9 copies are limited to 80 and 3', { printerProfileManaged: true, printerWidth: 72, printCopies: 9 },
      { printerMode: 'SYSTEM', printerName: 'EPSON-TM', printerWidth: 80, printCopies: 3 }],
    ['0 copies become 1, width 58 is kept', { printerProfileManaged: true, printerWidth: 58, printCopies: 0 },
      { printerWidth: 58, printCopies: 1 }],
    ['the profile name is trimmed', { printerProfileManaged: true, printerWidth: 58, printerName: '  Bematech  ' },
      { printerName: 'Bematech' }],
    ['SYSTEM without a name keeps the old name', { printerProfileManaged: true, printerMode: 'SYSTEM', printerName: '   ', printerWidth: 58, printCopies: 2 },
      'unchanged'],
    ['another mode without a name drops the name', { printerProfileManaged: true, printerMode: 'SIMULATED', printerWidth: 58 },
      { printerMode: 'SIMULATED', printerName: undefined }],
    ['flags come from the profile', { printerProfileManaged: true, printerWidth: 58, autoPrintNonFiscal: false, autoPrintFiscal: true },
      { autoPrintNonFiscal: false, autoPrintFiscal: true }],
  ])('%s', (_name, profile, expected) => {
    const result = centralPrinterConfiguration(base, snap(profile));
    if (expected === 'unchanged') {
      expect(result).toBe(base);
    } else {
      expect(result).toEqual({ ...base, ...expected });
      expect(result.apiBaseUrl).toBe('http://x/api');
    }
  });

  it('stores, adopts and logs a changed profile once; an identical snapshot afterwards writes nothing', async () => {
    const effects = { save: vi.fn(async () => {}), adopt: vi.fn(), log: vi.fn(async () => {}) };
    const snapshot = snap({ printerProfileManaged: true, printerWidth: 72, printCopies: 9 });
    const first = await applyCentralPrinterProfile(base, snapshot, effects);
    expect(first).toMatchObject({ printerWidth: 80, printCopies: 3 });
    expect(effects.save).toHaveBeenCalledWith(first);
    expect(effects.adopt).toHaveBeenCalledWith(first);
    expect(effects.log).toHaveBeenCalledWith('INFO', 'printer', 'Perfil central de impressão aplicado',
      { terminalId: 'T1', printerName: 'EPSON-TM', printerWidth: 80 });

    const second = await applyCentralPrinterProfile(first, snapshot, effects);
    expect(second).toBe(first);
    expect(effects.save).toHaveBeenCalledTimes(1);
    expect(effects.log).toHaveBeenCalledTimes(1);
  });

  it('treats a stored null printer name like an absent one', () => {
    const stored = { ...base, printerMode: 'SIMULATED', printerName: null, printerWidth: 80 };
    const result = centralPrinterConfiguration(stored, snap({ printerProfileManaged: true, printerMode: 'SIMULATED' }));
    expect(result).toBe(stored);
  });
});

describe('buildHardware', () => {
  it.each([
    [{ simulatorMode: true, tefMode: 'DISABLED' }, SimulatedScanner, UnconfiguredTef],
    [{ simulatorMode: false, tefMode: 'SIMULATED' }, KeyboardWedgeScanner, HomologationTef],
    [{ simulatorMode: true, tefMode: 'LOCAL_REST' }, SimulatedScanner, UnconfiguredTef],
    [{ simulatorMode: true, tefMode: 'PAYER' }, SimulatedScanner, UnconfiguredTef],
  ])('%o', async (choice, scanner, tef) => {
    const devices = buildHardware({ ...defaultHardwareSettings, ...choice, printerMode: 'SYSTEM' });
    expect(devices.barcodeScanner).toBeInstanceOf(scanner);
    expect(devices.tef).toBeInstanceOf(tef);
    expect(devices.thermalPrinter).toBeInstanceOf(SimulatedThermalPrinter);
    expect(devices.cashDrawer).toBeInstanceOf(SimulatedCashDrawer);
    await devices.barcodeScanner.disconnect();
  });
});
