// Setup screen ("SETUP"): binds this device to a company, business unit and terminal of the ERP.
import { useState } from 'react';
import type { BusinessUnit, Company } from '../api/types';
import {
  EMPTY_SETUP_CHOICE,
  chooseSetup,
  isTerminalBoundElsewhere,
  setupComplete,
  unitsOfCompany,
  type SetupChoice,
} from './setupRules';
import { BrandHeader } from '../shell/BrandHeader';

export interface SetupScreenProps {
  companies: readonly Company[];
  businessUnits: readonly BusinessUnit[];
  deviceId: string;
  error: string;
  notice: string;
  onActivate(companyId: string, businessUnitId: string, terminalId: string): Promise<void>;
  onLogout(): void;
}

export function SetupScreen(props: SetupScreenProps) {
  const { companies, businessUnits, deviceId, error, notice, onActivate, onLogout } = props;
  const [choice, setChoice] = useState<SetupChoice>(EMPTY_SETUP_CHOICE);
  const units = unitsOfCompany(businessUnits, choice.companyId);
  const terminals = units.find((unit) => unit.id === choice.businessUnitId)?.terminals ?? [];
  const pick = (field: keyof SetupChoice) => (event: { target: { value: string } }) =>
    setChoice((current) => chooseSetup(current, field, event.target.value));

  return (
    <main className="setup-shell">
      <header>
        <BrandHeader subtitle="Ativação" />
        <button type="button" className="secondary" onClick={onLogout}>
          Trocar usuário
        </button>
      </header>
      <section className="setup-card">
        <span className="eyebrow">Contexto operacional</span>
        <h1>Onde este terminal opera?</h1>
        <p>O dispositivo será vinculado ao terminal selecionado e passará a usar esse contexto em todas as operações.</p>
        <div className="setup-steps">
          <label>
            <span className="step-badge">01</span>
            <span className="step-title">Empresa</span>
            <select value={choice.companyId} onChange={pick('companyId')}>
              <option value="">Selecione</option>
              {companies.map((company) => (
                <option key={company.id} value={company.id}>{company.name}</option>
              ))}
            </select>
          </label>
          <label>
            <span className="step-badge">02</span>
            <span className="step-title">Unidade</span>
            <select value={choice.businessUnitId} onChange={pick('businessUnitId')} disabled={!choice.companyId}>
              <option value="">Selecione</option>
              {units.map((unit) => (
                <option key={unit.id} value={unit.id}>{unit.name}</option>
              ))}
            </select>
          </label>
          <label>
            <span className="step-badge">03</span>
            <span className="step-title">Terminal</span>
            <select value={choice.terminalId} onChange={pick('terminalId')} disabled={!choice.businessUnitId}>
              <option value="">Selecione</option>
              {terminals.map((terminal) => {
                const elsewhere = isTerminalBoundElsewhere(terminal, deviceId);
                return (
                  <option key={terminal.id} value={terminal.id} disabled={elsewhere}>
                    {elsewhere ? `${terminal.name} · vinculado` : terminal.name}
                  </option>
                );
              })}
            </select>
          </label>
        </div>
        {notice && <p className="form-notice" role="status">{notice}</p>}
        {error && <p className="form-error" role="alert">{error}</p>}
        <button
          type="button"
          className="activate-button"
          disabled={!setupComplete(choice)}
          onClick={() => void onActivate(choice.companyId, choice.businessUnitId, choice.terminalId)}
        >
          Ativar este terminal
        </button>
        <p className="device-line">Identificador local: {deviceId}</p>
      </section>
    </main>
  );
}
