// Small rules of the application root that other screens share: status labels, repeating work, whether the
// configured terminal still belongs to this device, and the central printer profile carried by the snapshot.
import { CentralApiError } from './api/CentralApiError';
import type { BusinessUnit, OfflineSnapshot } from './api/types';
import { KeyboardWedgeScanner } from '../devices/KeyboardWedgeScanner';
import { SimulatedScanner, createSimulatedDeviceSet } from '../devices/simulated';
import { HomologationTef, UnconfiguredTef } from '../devices/tef';
import type { DeviceSet } from '../devices/types';

const STATUS_LABELS: Readonly<Record<string, string>> = {
  ACTIVE: 'Ativo',
  INACTIVE: 'Inativo',
  OPEN: 'Aberto',
  CLOSED: 'Fechado',
  FINALIZED: 'Finalizada',
  DRAFT: 'Rascunho',
  AUTHORIZED: 'Autorizada',
  CANCELLED: 'Cancelada',
  SUSPENDED: 'Suspensa',
  PRE_SALE: 'Pré-venda',
  PENDING: 'Pendente',
  STORE_CREDIT: 'Crédito da loja',
  SIGNED_ACCOUNT: 'Conta assinada',
  PROCESSING: 'Processando',
  APPLIED: 'Aplicado',
  REJECTED: 'Rejeitado',
  CONFLICT: 'Conflito',
  DEAD_LETTER: 'Falha definitiva',
  ERROR: 'Erro',
  INFO: 'Informação',
  WARNING: 'Aviso',
  CASH: 'Dinheiro',
  PIX_MANUAL: 'Pix manual',
  CARD_MANUAL: 'Cartão manual',
  CARD_TEF: 'Cartão via TEF',
  VOUCHER: 'Vale',
};

/** Operator label of a status, payment method or log code; unknown codes read as lower-case words. */
export function statusLabel(code: string | null | undefined): string {
  if (!code) return '—';
  if (Object.prototype.hasOwnProperty.call(STATUS_LABELS, code)) return STATUS_LABELS[code];
  const words = code.split('_').map((piece) => piece.toLocaleLowerCase('pt-BR')).join(' ');
  return words.charAt(0).toLocaleUpperCase('pt-BR') + words.slice(1);
}

/**
 * Runs `task` at once and again `intervalMs` after each run ends, successfully or not (failures go to
 * `onError`). The answered operation stops further runs and cancels the pending one; a run under way finishes.
 */
export function runRepeating(
  task: () => unknown | Promise<unknown>,
  intervalMs: number,
  onError: (error: unknown) => void = (error) => console.error(error),
): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const run = async (): Promise<void> => {
    timer = undefined;
    if (stopped) return;
    try {
      await task();
    } catch (error) {
      onError(error);
    }
    if (!stopped) timer = setTimeout(run, intervalMs);
  };

  void run();
  return () => {
    stopped = true;
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
}

export interface QueueCounters {
  pending: number;
  failed: number;
  deadLetter: number;
}

export function hasUnsyncedEvents(counters: QueueCounters): boolean {
  return counters.pending + counters.failed + counters.deadLetter > 0;
}

/** The terminal binding a configuration carries; every other setting survives its removal. */
export interface TerminalBinding {
  companyId?: string | null;
  companyName?: string | null;
  businessUnitId?: string | null;
  businessUnitName?: string | null;
  terminalId?: string | null;
  terminalName?: string | null;
  configuredAt?: string | null;
}

const BINDING_KEYS: readonly (keyof TerminalBinding)[] = [
  'companyId', 'companyName', 'businessUnitId', 'businessUnitName', 'terminalId', 'terminalName', 'configuredAt',
];

export function withoutTerminalBinding<C extends TerminalBinding>(configuration: C): C {
  const copy = { ...configuration };
  for (const key of BINDING_KEYS) delete copy[key];
  return copy;
}

/**
 * Whether the configured terminal is still offered to this device: active in the configured business unit
 * and bound to this device. Without a configured terminal there is nothing to check.
 */
export function isTerminalAssignedHere(
  configuration: Pick<TerminalBinding, 'businessUnitId' | 'terminalId'>,
  businessUnits: readonly BusinessUnit[],
  deviceId: string,
): boolean {
  if (!configuration.terminalId) return true;
  const unit = businessUnits.find((candidate) => candidate.id === configuration.businessUnitId);
  const terminal = unit?.terminals?.find((candidate) => candidate.id === configuration.terminalId);
  if (!terminal || terminal.status !== 'ACTIVE') return false;
  return Boolean(terminal.deviceId) && terminal.deviceId === deviceId;
}

/** The ERP's answer for a configured terminal that no longer exists. */
export function isTerminalNotFound(error: unknown): boolean {
  return error instanceof CentralApiError
    && error.status === 404
    && error.message.toLocaleLowerCase('pt-BR').includes('terminal não encontrado');
}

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
 * The device set for a configuration: the simulated set with the scanner and the TEF chosen by the settings.
 * The system and disabled printers, the local TEF client and the Payer client are not part of this build yet,
 * so those modes fall back to the simulated printer and to the TEF that reports itself not configured.
 */
export function buildHardware(settings: HardwareSettings): DeviceSet {
  const devices = createSimulatedDeviceSet();
  devices.barcodeScanner = settings.simulatorMode ? new SimulatedScanner() : new KeyboardWedgeScanner();
  devices.tef = settings.tefMode === 'SIMULATED' ? new HomologationTef() : new UnconfiguredTef();
  return devices;
}
