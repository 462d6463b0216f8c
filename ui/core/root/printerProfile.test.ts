import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CentralPrinterProfile } from '../api/types';
import { applyCentralPrinterProfile, centralPrinterConfiguration, type PrinterSettings } from './printerProfile';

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
