// The device set a terminal configuration asks for.
import { PrinterCashDrawer } from './drawer/PrinterCashDrawer';
import { KeyboardWedgeScanner } from './KeyboardWedgeScanner';
import { DisabledPrinter } from './printer/DisabledPrinter';
import { NoticePrinter } from './printer/NoticePrinter';
import { SystemPrinter } from './printer/SystemPrinter';
import { SimulatedScanner, createSimulatedDeviceSet } from './simulated';
import { PayerCheckoutClient, payerScope } from './payer/PayerCheckoutClient';
import { HomologationTef, UnconfiguredTef } from './tef';
import { SCALE_DEFAULT_BAUD, SerialScale } from './scale/SerialScale';
import { LocalTefClient, TEF_DEFAULT_SECONDS } from './tef/LocalTefClient';
import type { DeviceSet, TefTerminal } from './types';

/** The settings the device set is built from. */
export interface HardwareSettings {
  simulatorMode: boolean;
  printerMode: string;
  printerName?: string | null;
  printerWidth?: number | null;
  tefMode: string;
  tefEndpoint?: string | null;
  tefMerchantId?: string | null;
  tefToken?: string | null;
  tefTimeoutSeconds?: number | null;
  /** "PRINTER": the drawer opens on the receipt printer's pulse (on `drawerPin`, 2 or 5); else simulated. */
  drawerMode?: string | null;
  drawerPin?: number | null;
  /** "SERIAL": the scale on `scaleDevicePath` at `scaleBaudRate`; else simulated. */
  scaleMode?: string | null;
  scaleDevicePath?: string | null;
  scaleBaudRate?: number | null;
  /** The terminal's binding: the Payer client's scope. */
  companyId?: string | null;
  businessUnitId?: string | null;
  terminalId?: string | null;
}

export const defaultHardwareSettings: HardwareSettings = Object.freeze({
  simulatorMode: true,
  printerMode: 'SIMULATED',
  printerWidth: 80,
  tefMode: 'DISABLED',
  tefTimeoutSeconds: 45,
});

export interface HardwareOptions {
  /** A line every printed document carries (the homologation notice), or nothing. */
  receiptNotice?: string | null;
}

/**
 * The device set for a configuration: the simulated set with the scanner, the receipt printer, the cash drawer,
 * the scale and the TEF chosen by the settings. The customer display is always the simulated one. The drawer on
 * the printer's pulse goes through the receipt printer's queue, so it needs the printer to be a system queue.
 */
export function buildHardware(settings: HardwareSettings, options: HardwareOptions = {}): DeviceSet {
  const devices = createSimulatedDeviceSet();
  devices.barcodeScanner = settings.simulatorMode ? new SimulatedScanner() : new KeyboardWedgeScanner();
  if (settings.printerMode === 'SYSTEM') {
    devices.thermalPrinter = new SystemPrinter(settings.printerName ?? undefined, settings.printerWidth ?? 80);
  } else if (settings.printerMode === 'DISABLED') {
    devices.thermalPrinter = new DisabledPrinter();
  }
  if (settings.drawerMode === 'PRINTER') {
    const queue = settings.printerMode === 'SYSTEM' ? settings.printerName : null;
    devices.cashDrawer = new PrinterCashDrawer(queue, settings.drawerPin ?? 2);
  }
  if (settings.scaleMode === 'SERIAL') {
    devices.scale = new SerialScale(settings.scaleDevicePath, settings.scaleBaudRate ?? SCALE_DEFAULT_BAUD);
  }
  if (options.receiptNotice) devices.thermalPrinter = new NoticePrinter(devices.thermalPrinter, options.receiptNotice);
  devices.tef = buildTef(settings);
  return devices;
}

function buildTef(settings: HardwareSettings): TefTerminal {
  switch (settings.tefMode) {
    case 'SIMULATED':
      return new HomologationTef();
    case 'LOCAL_REST':
      return new LocalTefClient({
        endpoint: settings.tefEndpoint,
        merchantId: settings.tefMerchantId,
        token: settings.tefToken,
        timeoutSeconds: settings.tefTimeoutSeconds ?? TEF_DEFAULT_SECONDS,
      });
    case 'PAYER':
      return new PayerCheckoutClient({
        endpoint: settings.tefEndpoint,
        scope: payerScope(settings),
        timeoutSeconds: settings.tefTimeoutSeconds,
      });
    default:
      return new UnconfiguredTef();
  }
}
