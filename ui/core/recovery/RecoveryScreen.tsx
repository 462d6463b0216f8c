// Recovery screen ("RECOVERY"): the terminal in use was removed or reassigned while operations were still
// unsynced; with the ERP's authorisation they are archived and the device becomes a fresh terminal.
import { useState } from 'react';
import { canResetAsNew, resetConfirmationCode } from './recoveryRules';
import { BrandHeader } from '../shell/BrandHeader';
import { unsyncedTotal, type QueueCounters } from '../sync/counters';

export const DEFAULT_RESET_REASON = 'Computador permanente de homologação';

export interface RecoveryScreenProps {
  terminalName?: string | null;
  deviceId: string;
  counters: QueueCounters;
  online: boolean;
  error: string;
  onReset(reason: string, confirmation: string): Promise<void>;
  onLogout(): void;
}

export function RecoveryScreen({ terminalName, deviceId, counters, online, error, onReset, onLogout }: RecoveryScreenProps) {
  const [reason, setReason] = useState(DEFAULT_RESET_REASON);
  const [confirmation, setConfirmation] = useState('');
  const [busy, setBusy] = useState(false);
  const code = resetConfirmationCode(deviceId);
  const enabled = canResetAsNew({ busy, online, reason, confirmation, deviceId });

  const reset = async () => {
    setBusy(true);
    try {
      await onReset(reason, confirmation);
    } finally {
      setBusy(false);
    }
  };

  return (
    <main className="recovery-shell">
      <section className="recovery-card">
        <header className="recovery-heading">
          <BrandHeader subtitle="PDV Desktop · Homologação" />
          <span className="eyebrow">Recuperação necessária</span>
          <h1>Preparar este computador para outro terminal</h1>
        </header>
        <div className="recovery-details">
          <p className="recovery-lead">
            O vínculo local com {terminalName ? <strong>{terminalName}</strong> : 'o terminal anterior'} não está mais
            disponível. Existem {unsyncedTotal(counters)} operação(ões) locais que impedem a troca automática.
          </p>
          <div className="recovery-summary">
            <span><strong>{counters.pending}</strong> pendentes</span>
            <span><strong>{counters.failed}</strong> falhas</span>
            <span><strong>{counters.deadLetter}</strong> não processadas</span>
          </div>
          <div className="recovery-assurance">
            <strong>O que acontecerá</strong>
            <p>
              As operações serão preservadas em um arquivo interno de auditoria; os dados locais do cliente anterior
              serão limpos; e o identificador deste computador será mantido. Depois, basta entrar novamente e
              selecionar a nova empresa, unidade e terminal.
            </p>
          </div>
        </div>
        <div className="recovery-form">
          <label>
            Motivo
            <input name="reason" value={reason} onChange={(event) => setReason(event.target.value)} />
          </label>
          <label>
            <span>Para confirmar, digite <strong>{code}</strong></span>
            <input
              name="confirmation"
              value={confirmation}
              autoComplete="off"
              onChange={(event) => setConfirmation(event.target.value)}
            />
          </label>
          {!online && <p className="form-error">Conecte este computador à internet para autorizar o reset.</p>}
          {error && <p className="form-error" role="alert">{error}</p>}
          <div className="recovery-actions">
            <button type="button" className="secondary" onClick={onLogout}>
              Voltar ao login
            </button>
            <button type="button" disabled={!enabled} onClick={() => void reset()}>
              {busy ? 'Preparando…' : 'Arquivar pendências e trocar cliente'}
            </button>
          </div>
        </div>
        <p className="device-line">Dispositivo permanente: {deviceId}</p>
      </section>
    </main>
  );
}
