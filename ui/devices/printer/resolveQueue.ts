// Finding the configured receipt printer among the system's print queues, also when its name was typed
// loosely or the driver was reinstalled under a similar name, and choosing a queue automatically.
import type { SystemPrinterDetails } from '../../bridge/types';

/** Configured printer name that stands for whatever queue the system marks as default. */
export const DEFAULT_PRINTER_MARKER = '__WINDOWS_DEFAULT__';

/** Fragments of lower-cased queue names that belong to virtual printers (fax, PDF and document writers). */
export const VIRTUAL_QUEUE_MARKERS: readonly string[] = Object.freeze([
  'fax',
  'microsoft print to pdf',
  'microsoft xps',
  'onenote',
  'pdfcreator',
  'adobe pdf',
]);

const withoutMarks = (name: string): string => name.normalize('NFD').replace(/[\u0300-\u036f]/g, '');

/** The name without accents, keeping only the letters a–z and the digits, lower-cased ("MP-4200 TH" → "mp4200th"). */
export function compactName(name: string): string {
  return withoutMarks(name).replace(/[^A-Za-z0-9]/g, '').toLowerCase();
}

/** Runs of letters (two or more) and runs of digits of the unaccented, lower-cased name ("Elgin i9" → elgin, 9). */
export function nameTokens(name: string): string[] {
  const runs = withoutMarks(name).toLocaleLowerCase('pt-BR').match(/[a-z]+|[0-9]+/g) ?? [];
  return runs.filter((run) => /^[0-9]/.test(run) || run.length >= 2);
}

export function isVirtualQueue(name: string): boolean {
  const lower = name.toLocaleLowerCase('pt-BR');
  return VIRTUAL_QUEUE_MARKERS.some((marker) => lower.includes(marker));
}

/**
 * The queue that the configured name stands for, or null. Rules in order, the first that answers wins:
 * default marker → the default queue; same name ignoring case; compact forms contained either way;
 * every token of a name of two or more tokens; the MP-4200 and IM602 driver families.
 */
export function resolveQueue(
  configured: string,
  queueNames: readonly string[],
  defaultQueueName?: string | null,
): string | null {
  if (configured === DEFAULT_PRINTER_MARKER) return defaultQueueName ?? null;

  const lower = configured.toLocaleLowerCase('pt-BR');
  const sameName = queueNames.find((name) => name.toLocaleLowerCase('pt-BR') === lower);
  if (sameName !== undefined) return sameName;

  const compact = compactName(configured);
  const containing = queueNames.find((name) => {
    const queue = compactName(name);
    return queue.includes(compact) || compact.includes(queue);
  });
  if (containing !== undefined) return containing;

  const tokens = nameTokens(configured);
  if (tokens.length >= 2) {
    const allTokens = queueNames.find((name) => {
      const queueTokens = new Set(nameTokens(name));
      return tokens.every((token) => queueTokens.has(token));
    });
    if (allTokens !== undefined) return allTokens;
  }

  const firstWith = (...fragments: string[]): string | null =>
    queueNames.find((name) => fragments.some((fragment) => compactName(name).includes(fragment))) ?? null;
  if (compact.includes('mp4200')) return firstWith('mp4200');
  if (compact.includes('im602')) return firstWith('im602', 'kpim602', 'pos80');
  return null;
}

/**
 * The printer name that automatic detection stores, or null: among the queues that are online and not
 * virtual, the default-printer marker when one of them is the default queue, else the first one's name.
 */
export function chooseAutomaticPrinter(
  queues: ReadonlyArray<Pick<SystemPrinterDetails, 'name' | 'isDefault' | 'offline'>>,
): string | null {
  const usable = queues.filter((queue) => !queue.offline && !isVirtualQueue(queue.name));
  if (usable.some((queue) => queue.isDefault)) return DEFAULT_PRINTER_MARKER;
  return usable[0]?.name ?? null;
}
