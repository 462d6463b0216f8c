import { describe, expect, it } from 'vitest';
import { buildHardware, defaultHardwareSettings } from './buildHardware';
import { KeyboardWedgeScanner } from './KeyboardWedgeScanner';
import { DisabledPrinter } from './printer/DisabledPrinter';
import { SystemPrinter } from './printer/SystemPrinter';
import { PrinterCashDrawer } from './drawer/PrinterCashDrawer';
import { SerialScale } from './scale/SerialScale';
import { SimulatedCashDrawer, SimulatedScale, SimulatedScanner, SimulatedThermalPrinter } from './simulated';
import { PayerCheckoutClient } from './payer/PayerCheckoutClient';
import { HomologationTef, UnconfiguredTef } from './tef';
import { LocalTefClient } from './tef/LocalTefClient';

describe('buildHardware', () => {
  it.each([
    [{ simulatorMode: true, tefMode: 'DISABLED' }, SimulatedScanner, UnconfiguredTef],
    [{ simulatorMode: false, tefMode: 'SIMULATED' }, KeyboardWedgeScanner, HomologationTef],
    [{ simulatorMode: true, tefMode: 'LOCAL_REST' }, SimulatedScanner, LocalTefClient],
    [{ simulatorMode: true, tefMode: 'PAYER' }, SimulatedScanner, PayerCheckoutClient],
    [{ simulatorMode: true, tefMode: 'OUTRO' }, SimulatedScanner, UnconfiguredTef],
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

  it.each([
    ['every value', { tefEndpoint: 'http://127.0.0.1:9090', tefMerchantId: 'LOJA-9', tefToken: 'tok', tefTimeoutSeconds: 20 },
      { endpoint: 'http://127.0.0.1:9090', merchantId: 'LOJA-9', token: 'tok', timeoutSeconds: 20 }],
    ['nothing but the mode: 45 s', { tefTimeoutSeconds: undefined },
      { endpoint: null, merchantId: null, token: null, timeoutSeconds: 45 }],
  ])('the local TEF client takes the configuration\'s TEF values: %s', (_case, values, client) => {
    const devices = buildHardware({ ...defaultHardwareSettings, tefMode: 'LOCAL_REST', ...values });
    expect(devices.tef).toMatchObject(client);
  });

  it.each([
    ['a bound terminal', { tefEndpoint: 'http://127.0.0.1:7070', tefTimeoutSeconds: 60, companyId: 'c-1', businessUnitId: 'bu-1', terminalId: 't-1' },
      { endpoint: 'http://127.0.0.1:7070', scope: 'c-1:bu-1:t-1', timeoutSeconds: 60 }],
    ['no address, no time, no terminal yet', { tefEndpoint: '', tefTimeoutSeconds: 0, companyId: 'c-1', businessUnitId: 'bu-1' },
      { endpoint: 'http://127.0.0.1:6060', scope: '', timeoutSeconds: 180 }],
  ])('the Payer client takes its address, time and scope from the configuration: %s', (_case, values, client) => {
    const devices = buildHardware({ ...defaultHardwareSettings, tefMode: 'PAYER', ...values });
    expect(devices.tef).toMatchObject(client);
  });

  it.each([
    ['simulated by default', {}, SimulatedCashDrawer, {}],
    ['on the system printer, pin 5', { drawerMode: 'PRINTER', drawerPin: 5 }, PrinterCashDrawer,
      { printerName: 'EPSON', pin: 5 }],
    ['on the printer, pin 2 when none is set', { drawerMode: 'PRINTER' }, PrinterCashDrawer, { printerName: 'EPSON', pin: 2 }],
    // A simulated printer has no queue: the drawer then reports itself not configured instead of pulsing anything.
    ['on a simulated printer: no queue', { drawerMode: 'PRINTER', printerMode: 'SIMULATED' }, PrinterCashDrawer,
      { printerName: null }],
  ])('cash drawer %s', (_case, values, drawer, fields) => {
    const devices = buildHardware({ ...defaultHardwareSettings, printerMode: 'SYSTEM', printerName: 'EPSON', ...values });
    expect(devices.cashDrawer).toBeInstanceOf(drawer);
    expect(devices.cashDrawer).toMatchObject(fields);
  });

  it.each([
    ['simulated by default', {}, SimulatedScale, {}],
    ['serial with its port and speed', { scaleMode: 'SERIAL', scaleDevicePath: '/dev/ttyUSB0', scaleBaudRate: 4800 },
      SerialScale, { devicePath: '/dev/ttyUSB0', baudRate: 4800 }],
    ['serial at 9600 when no speed is set', { scaleMode: 'SERIAL', scaleDevicePath: '/dev/ttyS0' }, SerialScale,
      { devicePath: '/dev/ttyS0', baudRate: 9600 }],
  ])('scale %s', (_case, values, scale, fields) => {
    const devices = buildHardware({ ...defaultHardwareSettings, ...values });
    expect(devices.scale).toBeInstanceOf(scale);
    expect(devices.scale).toMatchObject(fields);
  });

  it('a disabled printer reports itself as such, not as the simulated one', async () => {
    const devices = buildHardware({ ...defaultHardwareSettings, printerMode: 'DISABLED' });
    expect(await devices.thermalPrinter.health()).toEqual({
      kind: 'THERMAL_PRINTER', name: 'Impressão desativada', status: 'NOT_CONFIGURED',
    });
  });
});
