// Printing after a finalisation: the configured number of copies, one after the other. A failed copy stops
// the rest and yields the operator's message; it never undoes the finalisation.
import { failureMessage } from '../../core/errors/failureMessage';
import type { PrintableDocument, ThermalPrinter } from '../../devices/types';

export const printFailedMessage = (message: string) => `A venda foi concluída, mas a impressão falhou: ${message}`;

/** The most copies one finalisation prints, whatever count was stored (a typo must not empty the paper roll). */
export const MAX_COPIES_PRINTED = 5;

/** From 1 to MAX_COPIES_PRINTED copies; a missing or unreadable count prints one. */
export function copiesToPrint(printCopies: unknown): number {
  const count = typeof printCopies === 'number' && Number.isFinite(printCopies) ? Math.floor(printCopies) : 1;
  return Math.min(MAX_COPIES_PRINTED, Math.max(1, count));
}

/** Prints the copies; answers the failure message of the first copy that failed, or null. */
export async function printWithCopies(printer: ThermalPrinter, document: PrintableDocument, printCopies: unknown): Promise<string | null> {
  const copies = copiesToPrint(printCopies);
  for (let copy = 0; copy < copies; copy += 1) {
    try {
      await printer.print(document);
    } catch (error) {
      return printFailedMessage(failureMessage(error, 'verifique a impressora'));
    }
  }
  return null;
}
