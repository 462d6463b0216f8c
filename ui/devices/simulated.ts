// Simulated members of every device role, so that the terminal works without hardware. They keep their state
// (last document, drawer openings, display text) in memory only and lose it with the device set.
import { UnconfiguredTef } from './tef';
import type {
  BarcodeListener,
  BarcodeScanner,
  CashDrawer,
  CustomerDisplay,
  DeviceHealth,
  DeviceKind,
  DeviceSet,
  PrintableDocument,
  Scale,
  ThermalPrinter,
  WeightReading,
} from './types';

const simulatedHealth = (kind: DeviceKind, name: string): DeviceHealth => ({ kind, name, status: 'SIMULATED' });

export class SimulatedScanner implements BarcodeScanner {
  private readonly listeners = new Set<BarcodeListener>();

  onBarcode(listener: BarcodeListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** Delivers a typed code as if it had been scanned; blank text is ignored. */
  scan(text: string): void {
    const code = text.trim();
    if (!code) return;
    for (const listener of [...this.listeners]) listener(code);
  }

  async health(): Promise<DeviceHealth> {
    return simulatedHealth('BARCODE_SCANNER', 'Leitor simulado');
  }

  async disconnect(): Promise<void> {}
}

export class SimulatedThermalPrinter implements ThermalPrinter {
  lastDocument: PrintableDocument | undefined;

  async print(document: PrintableDocument): Promise<void> {
    this.lastDocument = document;
  }

  async health(): Promise<DeviceHealth> {
    return simulatedHealth('THERMAL_PRINTER', 'Impressora térmica simulada');
  }

  async disconnect(): Promise<void> {}
}

export class SimulatedCashDrawer implements CashDrawer {
  openCount = 0;

  async open(): Promise<void> {
    this.openCount += 1;
  }

  async health(): Promise<DeviceHealth> {
    return simulatedHealth('CASH_DRAWER', 'Gaveta simulada');
  }

  async disconnect(): Promise<void> {}
}

export class SimulatedScale implements Scale {
  readonly real = false;

  async readWeight(): Promise<WeightReading> {
    return { value: 0.735, unit: 'kg', stable: true };
  }

  async health(): Promise<DeviceHealth> {
    return simulatedHealth('SCALE', 'Balança simulada');
  }

  async disconnect(): Promise<void> {}
}

export class SimulatedCustomerDisplay implements CustomerDisplay {
  message: string | undefined;

  async show(text: string): Promise<void> {
    this.message = text;
  }

  async clear(): Promise<void> {
    this.message = undefined;
  }

  async health(): Promise<DeviceHealth> {
    return simulatedHealth('CUSTOMER_DISPLAY', 'Display simulado');
  }

  async disconnect(): Promise<void> {}
}

/** A fresh simulated device set at every call; the TEF reports itself not configured. */
export function createSimulatedDeviceSet(): DeviceSet {
  return {
    barcodeScanner: new SimulatedScanner(),
    thermalPrinter: new SimulatedThermalPrinter(),
    cashDrawer: new SimulatedCashDrawer(),
    scale: new SimulatedScale(),
    customerDisplay: new SimulatedCustomerDisplay(),
    tef: new UnconfiguredTef(),
  };
}
