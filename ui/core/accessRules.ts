// Rules of the access, setup and recovery screens and the root's notices, kept apart from the components
// so they can be checked without rendering anything.
import type { BusinessUnit, Company, ErpTerminal } from './api/types';
import type { QueueCounters } from './rootHelpers';

/** Sent when a terminal is registered and reported by the update check. */
export const APP_VERSION = '0.1.23';

/** "RESETAR-" and the last six characters of the device id in upper case (recovery, settings and store reset). */
export function resetConfirmationCode(deviceId: string): string {
  return `RESETAR-${deviceId.slice(-6).toLocaleUpperCase('pt-BR')}`;
}

export const MIN_RESET_REASON_LENGTH = 3;

/** Whether the recovery screen's reset button may be pressed. */
export function canResetAsNew(input: {
  busy: boolean;
  online: boolean;
  reason: string;
  confirmation: string;
  deviceId: string;
}): boolean {
  return !input.busy
    && input.online
    && Array.from(input.reason.trim()).length >= MIN_RESET_REASON_LENGTH
    && input.confirmation.trim().toLocaleUpperCase('pt-BR') === resetConfirmationCode(input.deviceId);
}

export function unsyncedTotal(counters: QueueCounters): number {
  return counters.pending + counters.failed + counters.deadLetter;
}

/** The API address as typed on the access screen: trimmed, without one trailing "/". Empty when nothing is left. */
export function normalizeApiAddress(typed: string): string {
  const trimmed = typed.trim();
  return trimmed.endsWith('/') ? trimmed.slice(0, -1) : trimmed;
}

const integerFormat = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 0 });

/** The setup screen's notice after an activation, with the product count grouped as pt-BR writes it. */
export function activationNotice(terminalName: string, productCount: number): string {
  return `${terminalName} ativado. ${integerFormat.format(productCount)} produtos foram salvos para operação offline.`;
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

/** Business units of one company, as the setup screen lists them. */
export function unitsOfCompany(units: readonly BusinessUnit[], companyId: string): BusinessUnit[] {
  if (!companyId) return [];
  return units.filter((unit) => unit.legalEntity?.company?.id === companyId);
}

/** A terminal bound to another device is listed but cannot be chosen; one bound to this device can. */
export function isTerminalBoundElsewhere(terminal: Pick<ErpTerminal, 'deviceId'>, deviceId: string): boolean {
  return Boolean(terminal.deviceId) && terminal.deviceId !== deviceId;
}

export interface SetupChoice {
  companyId: string;
  businessUnitId: string;
  terminalId: string;
}

export const EMPTY_SETUP_CHOICE: SetupChoice = Object.freeze({ companyId: '', businessUnitId: '', terminalId: '' });

/** Choosing a company clears the unit and the terminal; choosing a unit clears the terminal. */
export function chooseSetup(choice: SetupChoice, field: keyof SetupChoice, value: string): SetupChoice {
  if (field === 'companyId') return { companyId: value, businessUnitId: '', terminalId: '' };
  if (field === 'businessUnitId') return { ...choice, businessUnitId: value, terminalId: '' };
  return { ...choice, terminalId: value };
}

export function setupComplete(choice: SetupChoice): boolean {
  return Boolean(choice.companyId && choice.businessUnitId && choice.terminalId);
}

/** The company, unit and terminal an activation names, or nothing when any of them is no longer listed. */
export function findActivationTarget(
  companies: readonly Company[],
  units: readonly BusinessUnit[],
  choice: SetupChoice,
): { company: Company; unit: BusinessUnit; terminal: ErpTerminal } | null {
  const company = companies.find((candidate) => candidate.id === choice.companyId);
  const unit = units.find((candidate) => candidate.id === choice.businessUnitId);
  const terminal = unit?.terminals?.find((candidate) => candidate.id === choice.terminalId);
  return company && unit && terminal ? { company, unit, terminal } : null;
}

/** The operator's displayed name: its first letter in upper case, then the name. */
export function operatorInitial(name: string | null | undefined): string {
  return (name ?? '').charAt(0).toLocaleUpperCase('pt-BR');
}

export interface UpdateStatus {
  channel: string;
  status: 'PREPARED';
  currentVersion: string;
  message: string;
}

/** Updates are installed by hand from the downloads centre; the check answers at once for any channel. */
export function checkForUpdates(channel: string): UpdateStatus {
  return {
    channel,
    status: 'PREPARED',
    currentVersion: APP_VERSION,
    message:
      'Atualização manual pela Central de downloads. Instalação automática permanece desativada até a assinatura '
      + 'comercial do atualizador.',
  };
}
