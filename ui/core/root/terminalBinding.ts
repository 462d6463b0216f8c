// Whether the configured terminal still belongs to this device, what giving it up removes, and the notices
// the root shows when the ERP takes it away.
import { CentralApiError } from '../api/CentralApiError';
import type { BusinessUnit } from '../api/types';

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

const terminalLabel = (name: string | null | undefined): string => name || 'anterior';

/** Notice when the ERP answers that the configured terminal no longer exists (start-up and login). */
export function terminalRemovedNotice(name: string | null | undefined): string {
  return `O terminal ${terminalLabel(name)} foi removido. Selecione um terminal ativo para continuar.`;
}

/** Notice when the configured terminal is inactive or bound to another device. */
export function terminalUnavailableNotice(name: string | null | undefined): string {
  return `O terminal ${terminalLabel(name)} não está mais disponível. Selecione o terminal correto para continuar.`;
}

export const RELEASE_BLOCKED_MESSAGE =
  'Este terminal não está mais disponível, mas existem operações locais não sincronizadas. Abra o menu do operador, '
  + 'acesse Recuperação e reset e escolha entre reprocessar as pendências ou resetar este dispositivo como novo.';
