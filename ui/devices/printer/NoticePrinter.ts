// A receipt printer that puts one notice on every document it prints, right under the title (while the
// payments are simulated no receipt leaves the counter without saying so). A fiscal document rendered
// by the ERP (its DANFC-e image) is printed as the ERP made it: the terminal never writes on it.
import type { DeviceHealth, PrintableDocument, ThermalPrinter } from '../types';

export function withNotice(document: PrintableDocument, notice: string): PrintableDocument {
  if (document.graphic) return document;
  return { ...document, lines: [{ text: notice, align: 'CENTER', emphasized: true }, ...document.lines] };
}

export class NoticePrinter implements ThermalPrinter {
  constructor(
    readonly inner: ThermalPrinter,
    readonly notice: string,
  ) {}

  health(): Promise<DeviceHealth> {
    return this.inner.health();
  }

  print(document: PrintableDocument): Promise<void> {
    return this.inner.print(withNotice(document, this.notice));
  }

  disconnect(): Promise<void> {
    return this.inner.disconnect();
  }
}
