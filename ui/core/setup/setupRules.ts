// Rules of the setup screen: the organisation choices, the activation target and the notice after it.
import type { BusinessUnit, Company, ErpTerminal } from '../api/types';

const integerFormat = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 0 });

/** The setup screen's notice after an activation, with the product count grouped as pt-BR writes it. */
export function activationNotice(terminalName: string, productCount: number): string {
  return `${terminalName} ativado. ${integerFormat.format(productCount)} produtos foram salvos para operação offline.`;
}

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
