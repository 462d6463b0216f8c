// The terminal shell ("WORKSPACE"): header with the context, connectivity and queue indicators, the content
// area and the footer with the device and the store in use.
import { useEffect } from 'react';
import type { BootstrapData } from './bridge/types';
import { BrandHeader } from './BrandHeader';
import { StatusPill } from './StatusPill';
import { operatorInitial } from './accessRules';
import type { QueueCounters } from './rootHelpers';
import type { Connectivity } from './rootController';

export const NOTICE_CLEAR_MS = 3_000;

export function TerminalFooter({ record }: { record: BootstrapData }) {
  return (
    <footer className="terminal-footer">
      <span>Dispositivo {record.device.deviceId.slice(0, 12)}</span>
      <span className={record.native ? 'store-native' : 'store-simulated'}>
        {record.native ? 'SQLite local ativo' : 'Modo navegador simulado'}
      </span>
      <span>Banco: {record.databasePath}</span>
    </footer>
  );
}

/**
 * The content area until the sale workspace exists: the configured unit and terminal, the root's notice
 * (cleared 3 s after it appears, as the workspace does) and a plain statement that selling is not available.
 */
export function WorkspacePending({
  businessUnitName,
  terminalName,
  notice,
  onNotice,
}: {
  businessUnitName?: string | null;
  terminalName?: string | null;
  notice: string;
  onNotice(notice: string): void;
}) {
  useEffect(() => {
    if (!notice) return undefined;
    const timer = setTimeout(() => onNotice(''), NOTICE_CLEAR_MS);
    return () => clearTimeout(timer);
  }, [notice, onNotice]);

  return (
    <section className="workspace-pending">
      {notice && <p className="workspace-notice" role="status">{notice}</p>}
      <span className="eyebrow">Terminal configurado</span>
      <h1>{businessUnitName || 'Unidade não informada'}</h1>
      <p className="workspace-terminal">{terminalName || 'Terminal sem nome'}</p>
      <p>A área de vendas ainda não está disponível nesta versão do PDV.</p>
    </section>
  );
}

export interface TerminalShellProps {
  record: BootstrapData;
  userName?: string;
  connectivity: Connectivity;
  counters: QueueCounters;
  workspaceReady: boolean;
  notice: string;
  onNotice(notice: string): void;
  onToggleFullscreen(): void;
  onOpenSettings(): void;
  onLogout(): void;
}

export function TerminalShell(props: TerminalShellProps) {
  const { record, userName, connectivity, counters, workspaceReady, notice } = props;
  const configuration = record.configuration;
  const queueTrouble = counters.failed > 0 || counters.deadLetter > 0;
  return (
    <div className={`terminal-shell ${configuration.touchMode ? 'touch-mode' : 'keyboard-mode'}`}>
      <header className="terminal-header">
        <BrandHeader subtitle="PDV Desktop" />
        <div className="terminal-context">
          <strong>{configuration.businessUnitName}</strong>
          <span>{configuration.terminalName}</span>
        </div>
        <div className="terminal-status">
          <StatusPill state={connectivity} label={connectivity === 'ONLINE' ? 'API online' : 'Modo offline'} />
          <StatusPill state={queueTrouble ? 'OFFLINE' : 'ONLINE'} label={`${counters.pending} pendente(s)`} />
        </div>
        <div className="terminal-actions">
          <button type="button" className="header-button" onClick={props.onToggleFullscreen}>
            F11 · Tela cheia
          </button>
          <button type="button" className="device-center-button" onClick={props.onOpenSettings}>
            F2 · Dispositivos
          </button>
          <button type="button" className="operator-button" onClick={props.onOpenSettings}>
            <span className="operator-initial">{operatorInitial(userName)}</span>
            {userName}
          </button>
          <button type="button" className="header-logout-button" onClick={props.onLogout}>
            Sair
          </button>
        </div>
      </header>
      <main className="terminal-content">
        {workspaceReady && (
          <WorkspacePending
            businessUnitName={configuration.businessUnitName}
            terminalName={configuration.terminalName}
            notice={notice}
            onNotice={props.onNotice}
          />
        )}
      </main>
      <TerminalFooter record={record} />
    </div>
  );
}
