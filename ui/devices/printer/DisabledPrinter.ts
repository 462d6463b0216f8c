// The receipt printer of a terminal whose printing is switched off: it reports itself not configured and
// refuses every document.
import type { DeviceHealth, PrintableDocument, ThermalPrinter } from '../types';

export const PRINTING_DISABLED_MESSAGE = 'Impressão automática está desativada neste terminal';

export class DisabledPrinter implements ThermalPrinter {
  async health(): Promise<DeviceHealth> {
    return { kind: 'THERMAL_PRINTER', name: 'Impressão desativada', status: 'NOT_CONFIGURED' };
  }

  async print(_document: PrintableDocument): Promise<void> {
    throw new Error(PRINTING_DISABLED_MESSAGE);
  }

  async disconnect(): Promise<void> {}
}
