// The cash drawer hung off the receipt printer: it opens on the printer's pulse, which the host sends as the one
// raw job it knows to the receipt printer's queue. The queue is resolved like the printer's own at every opening,
// so a reinstalled driver is found again.
import { openCashDrawer } from '../../bridge/commands';
import { resolveAmong } from '../printer/SystemPrinter';
import { listQueues, type QueueLister } from '../printer/queues';
import type { CashDrawer, DeviceHealth } from '../types';

export interface PrinterCashDrawerPorts {
  listQueues: QueueLister;
  openCashDrawer: (printerName: string, pin: number) => Promise<void>;
}

const defaultPorts: PrinterCashDrawerPorts = { listQueues, openCashDrawer };

export const PRINTER_DRAWER_NAME = 'Gaveta pela impressora';
export const DRAWER_NEEDS_SYSTEM_PRINTER =
  'A gaveta abre pela impressora instalada: escolha a impressora do sistema na Central de dispositivos.';
export const DRAWER_PINS: readonly number[] = [2, 5];

export class PrinterCashDrawer implements CashDrawer {
  /** `printerName`: the receipt printer's configured queue (none when the printer is not a system queue). */
  constructor(
    readonly printerName: string | null | undefined,
    readonly pin: number = 2,
    private readonly ports: PrinterCashDrawerPorts = defaultPorts,
  ) {}

  private get configuredName(): string | null {
    return this.printerName && this.printerName.trim() ? this.printerName : null;
  }

  private async queue(): Promise<{ name: string | null; offline: boolean; configured: string | null; listed: string[] }> {
    const configured = this.configuredName;
    if (configured === null) return { name: null, offline: false, configured, listed: [] };
    const { queues, name, record } = resolveAmong(configured, await this.ports.listQueues());
    return {
      name: record ? name : null,
      offline: Boolean(record?.offline),
      configured,
      listed: queues.map((queue) => queue.name),
    };
  }

  /** Completes when the printer's queue accepted the pulse; the host's refusals arrive unchanged. */
  async open(): Promise<void> {
    const { name, offline, configured } = await this.queue();
    if (configured === null) throw new Error(DRAWER_NEEDS_SYSTEM_PRINTER);
    if (name === null) throw new Error(`A impressora ${configured}, que abre a gaveta, não foi encontrada no sistema.`);
    if (offline) throw new Error(`A impressora ${name}, que abre a gaveta, está offline.`);
    await this.ports.openCashDrawer(name, this.pin);
  }

  /** Never rejects: a failed listing reads as no queue. */
  async health(): Promise<DeviceHealth> {
    let found: Awaited<ReturnType<PrinterCashDrawer['queue']>>;
    try {
      found = await this.queue();
    } catch {
      found = { name: null, offline: false, configured: this.configuredName, listed: [] };
    }
    const base = { kind: 'CASH_DRAWER', name: PRINTER_DRAWER_NAME } as const;
    if (found.configured === null) return { ...base, status: 'NOT_CONFIGURED', message: DRAWER_NEEDS_SYSTEM_PRINTER };
    if (found.name === null) {
      return { ...base, status: 'DISCONNECTED', message: `Impressora ${found.configured} não encontrada no sistema.` };
    }
    if (found.offline) return { ...base, status: 'DISCONNECTED', message: `Impressora ${found.name} offline.` };
    return { ...base, status: 'READY', message: `Pulso pelo pino ${this.pin} da impressora ${found.name}.` };
  }

  async disconnect(): Promise<void> {}
}
