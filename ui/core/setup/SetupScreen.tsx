// Setup screen ("SETUP"): binds this device to a company, business unit and terminal of the ERP.
import { useEffect, useRef, useState } from 'react';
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
  /** The operator logged in, shown beside "Trocar usuário" so a wrong login is seen before activating. */
  userName?: string;
  error: string;
  notice: string;
  onActivate(companyId: string, businessUnitId: string, terminalId: string): Promise<void>;
  onLogout(): void;
}

export function SetupScreen(props: SetupScreenProps) {
  const { companies, businessUnits, deviceId, userName, error, notice, onActivate, onLogout } = props;
  const firstChoice = useRef<HTMLSelectElement>(null);
  // The operator arrives here from the login form: the keyboard starts on the first choice, not the page body.
  useEffect(() => firstChoice.current?.focus(), []);
  const [choice, setChoice] = useState<SetupChoice>(EMPTY_SETUP_CHOICE);
  const units = unitsOfCompany(businessUnits, choice.companyId);
  const terminals = units.find((unit) => unit.id === choice.businessUnitId)?.terminals ?? [];
  const pick = (field: keyof SetupChoice) => (event: { target: { value: string } }) =>
    setChoice((current) => chooseSetup(current, field, event.target.value));

  return (
    <main className="setup-shell">
      <header>
        <BrandHeader subtitle="Ativação" />
        {userName && (
          <div className="setup-user">
            <small>Conectado como</small>
            <strong>{userName}</strong>
          </div>
        )}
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
            <select ref={firstChoice} value={choice.companyId} onChange={pick('companyId')}>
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
