// The central printer profile carried by the snapshot and how the root applies it to the configuration.
import type { OfflineSnapshot } from '../api/types';

/** The printer settings the central profile may override. */
export interface PrinterSettings {
  printerMode: string;
  printerName?: string | null;
  printerWidth: number;
  autoPrintNonFiscal: boolean;
  autoPrintFiscal: boolean;
  printCopies: number;
}

export function samePrinterSettings(a: PrinterSettings, b: PrinterSettings): boolean {
  return a.printerMode === b.printerMode
    && (a.printerName || undefined) === (b.printerName || undefined)
    && a.printerWidth === b.printerWidth
    && a.autoPrintNonFiscal === b.autoPrintNonFiscal
    && a.autoPrintFiscal === b.autoPrintFiscal
    && a.printCopies === b.printCopies;
}

const MIN_COPIES = 1;
const MAX_COPIES = 3;

/**
 * The configuration with the snapshot's central printer profile applied, or the very same object when the
 * profile is not managed centrally or changes none of the printer settings.
 */
export function centralPrinterConfiguration<C extends PrinterSettings>(
  configuration: C,
  snapshot: Pick<OfflineSnapshot, 'context'> | null | undefined,
): C {
  const profile = snapshot?.context?.terminal;
  if (!profile || profile.printerProfileManaged !== true) return configuration;

  const printerMode = profile.printerMode || configuration.printerMode;
  const profileName = typeof profile.printerName === 'string' ? profile.printerName.trim() : '';
  let printerName: string | undefined;
  if (profileName) printerName = profileName;
  else if (printerMode === 'SYSTEM') printerName = configuration.printerName ?? undefined;

  const copiesSource = typeof profile.printCopies === 'number' && Number.isFinite(profile.printCopies)
    ? profile.printCopies
    : configuration.printCopies;

  const next: C = {
    ...configuration,
    printerMode,
    printerName,
    printerWidth: profile.printerWidth === 58 ? 58 : 80,
    autoPrintNonFiscal: typeof profile.autoPrintNonFiscal === 'boolean' ? profile.autoPrintNonFiscal : configuration.autoPrintNonFiscal,
    autoPrintFiscal: typeof profile.autoPrintFiscal === 'boolean' ? profile.autoPrintFiscal : configuration.autoPrintFiscal,
    printCopies: Math.min(MAX_COPIES, Math.max(MIN_COPIES, Math.trunc(copiesSource))),
  };
  return samePrinterSettings(configuration, next) ? configuration : next;
}

export interface PrinterProfileEffects<C> {
  /** Stores the configuration (save_terminal_configuration). */
  save(configuration: C): Promise<void>;
  /** Rebuilds the device set and keeps the configuration in the bootstrap record. */
  adopt(configuration: C): void;
  /** Writes the root's "printer" log line. */
  log(level: 'INFO', category: 'printer', message: string, context: Record<string, unknown>): Promise<void> | void;
}

/**
 * Applies the snapshot's central printer profile: when it changes the printer settings the new configuration
 * is stored, adopted and logged once; otherwise nothing is written and the old configuration is answered.
 */
export async function applyCentralPrinterProfile<C extends PrinterSettings>(
  configuration: C,
  snapshot: Pick<OfflineSnapshot, 'context' | 'terminalId'> | null | undefined,
  effects: PrinterProfileEffects<C>,
): Promise<C> {
  const next = centralPrinterConfiguration(configuration, snapshot);
  if (next === configuration) return configuration;
  await effects.save(next);
  effects.adopt(next);
  await effects.log('INFO', 'printer', 'Perfil central de impressão aplicado', {
    terminalId: snapshot?.terminalId,
    printerName: next.printerName,
    printerWidth: next.printerWidth,
  });
  return next;
}
