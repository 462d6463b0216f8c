// The device set a terminal configuration asks for.
import { KeyboardWedgeScanner } from './KeyboardWedgeScanner';
import { DisabledPrinter } from './printer/DisabledPrinter';
import { SystemPrinter } from './printer/SystemPrinter';
import { SimulatedScanner, createSimulatedDeviceSet } from './simulated';
import { HomologationTef, UnconfiguredTef } from './tef';
import type { DeviceSet } from './types';

/** The settings the device set is built from. */
export interface HardwareSettings {
  simulatorMode: boolean;
  printerMode: string;
  printerName?: string | null;
  printerWidth?: number | null;
  tefMode: string;
  tefTimeoutSeconds?: number | null;
}

export const defaultHardwareSettings: HardwareSettings = Object.freeze({
  simulatorMode: true,
  printerMode: 'SIMULATED',
  printerWidth: 80,
  tefMode: 'DISABLED',
  tefTimeoutSeconds: 45,
});

/**
 * The device set for a configuration: the simulated set with the scanner, the receipt printer and the TEF
 * chosen by the settings. The local TEF client and the Payer client are not part of this build yet, so those
 * modes fall back to the TEF that reports itself not configured.
 */
export function buildHardware(settings: HardwareSettings): DeviceSet {
  const devices = createSimulatedDeviceSet();
  devices.barcodeScanner = settings.simulatorMode ? new SimulatedScanner() : new KeyboardWedgeScanner();
  if (settings.printerMode === 'SYSTEM') {
    devices.thermalPrinter = new SystemPrinter(settings.printerName ?? undefined, settings.printerWidth ?? 80);
  } else if (settings.printerMode === 'DISABLED') {
    devices.thermalPrinter = new DisabledPrinter();
  }
  devices.tef = settings.tefMode === 'SIMULATED' ? new HomologationTef() : new UnconfiguredTef();
  return devices;
}
