// The receipt printer installed as a print queue of the operating system. Every health check and every print
// resolves the configured name against the current queue list, so a reinstalled driver is found again.
// Fiscal receipts go out only as the ERP's rendered PDF; everything else as a plain-text job.
import { printFiscalDocument, printSystemDocument } from '../../bridge/commands';
import type { SystemPrinterDetails } from '../../bridge/types';
import type { DeviceHealth, PrintableDocument, ThermalPrinter } from '../types';
import { listQueues, type QueueLister } from './queues';
import { DEFAULT_PRINTER_MARKER, resolveQueue } from './resolveQueue';

export interface SystemPrinterPorts {
  listQueues: QueueLister;
  printSystemDocument: (printerName: string, content: string, widthMm: number) => Promise<void>;
  printFiscalDocument: (printerName: string, pdfBase64: string, pngBase64: string) => Promise<void>;
}

const defaultPorts: SystemPrinterPorts = { listQueues, printSystemDocument, printFiscalDocument };

export const FISCAL_GRAPHIC_KIND = 'DANFCE_80MM';
export const QR_CODE_HEADING = 'CONSULTE PELA CHAVE/QR CODE:';

/** Characters per line of the text job: 32 on 58 mm paper, 48 on any other. */
export function textWidthFor(widthMm: number): number {
  return widthMm === 58 ? 32 : 48;
}

// Line breaks and tabs inside one field (CR, LF, VT, FF, NEL, the Unicode line and paragraph separators).
const FIELD_BREAKS = /\r\n|[\t\n\v\f\r\u0085\u2028\u2029]/g;
// Every other C0 control, DEL and the C1 controls: on a raw queue they are printer commands.
const CONTROLS = /[\u0000-\u001f\u007f-\u009f]/g;
// The no-break spaces the pt-BR money and number formats put in ("R$\u00a01,00"): paper has no line to keep
// together, and the plain space is the one every receipt printer's character set has.
const NO_BREAK_SPACES = /[\u00a0\u202f\u2007]/g;

/**
 * One field of a printed document as printable text: a line break (or tab) inside it becomes a space, so a
 * name never starts a receipt line of its own, a no-break space becomes a plain one, and every other control
 * character is removed.
 */
export function printableText(text: string): string {
  return text.replace(FIELD_BREAKS, ' ').replace(NO_BREAK_SPACES, ' ').replace(CONTROLS, '');
}

/**
 * The plain-text job of a document: title, separator, the line texts, the QR block when there is a code,
 * then a separator and two empty lines. Alignment, emphasis and cut are left to the queue's driver. Each
 * field goes in as printable text only (text from the ERP, such as product and customer names, included).
 */
export function buildTextJob(document: PrintableDocument, widthMm: number): string {
  const separator = '-'.repeat(textWidthFor(widthMm));
  const lines = [document.title, separator, ...document.lines.map((line) => line.text)].map(printableText);
  if (document.qrCode) lines.push(separator, QR_CODE_HEADING, printableText(document.qrCode));
  lines.push(separator, '', '');
  return lines.join('\n');
}

export interface Resolution {
  queues: SystemPrinterDetails[];
  name: string | null;
  record: SystemPrinterDetails | undefined;
}

/** The queue a configured printer name stands for among the queues listed (the cash drawer's queue too). */
export function resolveAmong(configured: string, queues: SystemPrinterDetails[]): Resolution {
  const defaultName = queues.find((queue) => queue.isDefault)?.name ?? null;
  const name = resolveQueue(
    configured,
    queues.map((queue) => queue.name),
    defaultName,
  );
  const record = name === null ? undefined : queues.find((queue) => queue.name === name);
  return { queues, name, record };
}

export class SystemPrinter implements ThermalPrinter {
  /** A blank name counts as no printer configured. */
  constructor(
    readonly printerName: string | null | undefined,
    readonly widthMm: number = 80,
    private readonly ports: SystemPrinterPorts = defaultPorts,
  ) {}

  private get configuredName(): string | null {
    return this.printerName && this.printerName.trim() ? this.printerName : null;
  }

  /** Never rejects: a failed listing reads as an empty queue list. */
  async health(): Promise<DeviceHealth> {
    const configured = this.configuredName;
    if (configured === null) {
      return {
        kind: 'THERMAL_PRINTER',
        name: 'Impressora térmica',
        status: 'NOT_CONFIGURED',
        message: 'Selecione uma impressora nas configurações do terminal.',
      };
    }
    let queues: SystemPrinterDetails[] = [];
    try {
      queues = await this.ports.listQueues();
    } catch {
      queues = [];
    }
    const { name, record } = resolveAmong(configured, queues);
    const ready = record !== undefined && !record.offline;
    let message: string;
    if (ready) {
      message = `Driver ${record.driverName || 'do Windows'} · porta ${record.portName || 'padrão'}`;
    } else if (record !== undefined) {
      message = 'A fila existe, mas o Windows informa que a impressora está offline.';
    } else {
      const available = queues.length ? queues.map((queue) => queue.name).join(', ') : 'nenhuma';
      message = `Impressora não encontrada no Windows. Disponíveis: ${available}.`;
    }
    return { kind: 'THERMAL_PRINTER', name: name ?? configured, status: ready ? 'READY' : 'DISCONNECTED', message };
  }

  /** Completes when the host accepted the job; the host's failures arrive unchanged. */
  async print(document: PrintableDocument): Promise<void> {
    const configured = this.configuredName;
    if (configured === null) throw new Error('Impressora térmica não configurada');

    const { name, record } = resolveAmong(configured, await this.ports.listQueues());
    if (name === null || record === undefined) {
      throw new Error(
        configured === DEFAULT_PRINTER_MARKER
          ? 'O Windows não possui uma impressora padrão. Selecione uma fila na Central de dispositivos.'
          : `A impressora ${configured} não foi encontrada no Windows. Verifique o driver e abra Dispositivos para atualizar as filas.`,
      );
    }
    if (record.offline) throw new Error(`A impressora ${name} está marcada como offline no Windows.`);

    if (document.graphic) {
      if (document.graphic.kind !== FISCAL_GRAPHIC_KIND || this.widthMm !== 80) {
        throw new Error('A impressão fiscal nativa exige impressora configurada para papel de 80 mm.');
      }
      await this.ports.printFiscalDocument(name, document.graphic.pdfBase64, document.graphic.pngBase64);
      return;
    }
    if (document.fiscal) {
      throw new Error('DANFC-e gráfico indisponível. Não será impresso um cupom fiscal incompleto.');
    }
    await this.ports.printSystemDocument(name, buildTextJob(document, this.widthMm), this.widthMm);
  }

  async disconnect(): Promise<void> {}
}
