import { describe, expect, it } from 'vitest';
import { buildHardware, defaultHardwareSettings } from './buildHardware';
import { KeyboardWedgeScanner } from './KeyboardWedgeScanner';
import { DisabledPrinter } from './printer/DisabledPrinter';
import { SystemPrinter } from './printer/SystemPrinter';
import { SimulatedCashDrawer, SimulatedScanner, SimulatedThermalPrinter } from './simulated';
import { HomologationTef, UnconfiguredTef } from './tef';

describe('buildHardware', () => {
  it.each([
    [{ simulatorMode: true, tefMode: 'DISABLED' }, SimulatedScanner, UnconfiguredTef],
    [{ simulatorMode: false, tefMode: 'SIMULATED' }, KeyboardWedgeScanner, HomologationTef],
    [{ simulatorMode: true, tefMode: 'LOCAL_REST' }, SimulatedScanner, UnconfiguredTef],
    [{ simulatorMode: true, tefMode: 'PAYER' }, SimulatedScanner, UnconfiguredTef],
  ])('%o', async (choice, scanner, tef) => {
    const devices = buildHardware({ ...defaultHardwareSettings, ...choice, printerMode: 'SIMULATED' });
    expect(devices.barcodeScanner).toBeInstanceOf(scanner);
    expect(devices.tef).toBeInstanceOf(tef);
    expect(devices.thermalPrinter).toBeInstanceOf(SimulatedThermalPrinter);
    expect(devices.cashDrawer).toBeInstanceOf(SimulatedCashDrawer);
    await devices.barcodeScanner.disconnect();
  });

  it.each([
    ['SYSTEM', SystemPrinter],
    ['DISABLED', DisabledPrinter],
    ['SIMULATED', SimulatedThermalPrinter],
    ['OUTRO', SimulatedThermalPrinter],
  ])('printer mode %s gives %o', (printerMode, printer) => {
    const devices = buildHardware({ ...defaultHardwareSettings, printerMode, printerName: 'EPSON' });
    expect(devices.thermalPrinter).toBeInstanceOf(printer);
  });

  it('a disabled printer reports itself as such, not as the simulated one', async () => {
    const devices = buildHardware({ ...defaultHardwareSettings, printerMode: 'DISABLED' });
    expect(await devices.thermalPrinter.health()).toEqual({
      kind: 'THERMAL_PRINTER', name: 'Impressão desativada', status: 'NOT_CONFIGURED',
    });
  });
});
