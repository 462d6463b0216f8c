// The terminal shell ("WORKSPACE"): header with the context, connectivity and queue indicators, the content
// area (where the sale workspace is mounted once the terminal is ready) and the footer with the device and
// where the sale data is kept (the file's path is a technical detail, shown in F2 only).
import { Suspense, type ReactNode } from 'react';
import type { BootstrapData } from '../../bridge/types';
import { SessionRenewal } from '../access/SessionRenewal';
import { BrandHeader } from './BrandHeader';
import { StatusPill } from './StatusPill';
import { operatorInitial, queueLabels } from './shellRules';
import { hasUnsyncedEvents, type QueueCounters } from '../sync/counters';
import { keyCap } from '../commands/command';
import { queueTone } from '../tone/tone';
import type { Connectivity } from '../root/boot';
import { toggleDeviceCenterCommand, toggleFullscreenCommand } from '../root/rootCommands';
import type { WorkspaceInputs, WorkspaceView } from './workspaceSlot';

export const STORE_NATIVE_TEXT = 'Dados do caixa guardados e protegidos neste computador';
export const STORE_SIMULATED_TEXT = 'Modo navegador simulado';

export function TerminalFooter({ record }: { record: BootstrapData }) {
  return (
    <footer className="terminal-footer">
      <span>Dispositivo {record.device.deviceId.slice(0, 12)}</span>
      <span className={record.native ? 'store-native' : 'store-simulated'}>
        {record.native ? STORE_NATIVE_TEXT : STORE_SIMULATED_TEXT}
      </span>
    </footer>
  );
}

export interface TerminalShellProps {
  record: BootstrapData;
  userName?: string;
  connectivity: Connectivity;
  /** The ERP refused the session: the indicator says so and the shell offers to log in again. */
  sessionExpired?: boolean;
  /** The e-mail offered when logging in again. */
  userEmail?: string;
  onRenewSession?(email: string, password: string): Promise<void>;
  counters: QueueCounters;
  /** What the workspace receives; absent while it may not be shown (no client, terminal or unit). */
  workspaceInputs?: WorkspaceInputs;
  /** The sale workspace, handed in by the entry point (core never imports the workspace). */
  workspace?: WorkspaceView;
  onToggleFullscreen(): void;
  onOpenSettings(): void;
  onLogout(): void;
  /** Drawn over the shell: the settings panel while it is open. */
  children?: ReactNode;
}

export function TerminalShell(props: TerminalShellProps) {
  const { record, userName, connectivity, counters, workspaceInputs, workspace: Workspace } = props;
  const configuration = record.configuration;
  const queueTrouble = counters.failed > 0 || counters.deadLetter > 0;
  const queue = queueLabels(counters);
  const online = connectivity === 'ONLINE';
  const sessionExpired = props.sessionExpired === true;
  // Never "API online" while every sync is refused.
  const pill = sessionExpired
    ? { state: 'OFFLINE', label: 'Sessão expirada', shortLabel: 'Sessão' }
    : { state: connectivity, label: online ? 'API online' : 'Modo offline', shortLabel: online ? 'Online' : 'Offline' };
  return (
    <div
      className={`terminal-shell ${configuration.touchMode ? 'touch-mode' : 'keyboard-mode'}`
        + (connectivity === 'OFFLINE' ? ' connectivity-offline' : '')}
    >
      <header className="terminal-header">
        <BrandHeader subtitle="PDV Desktop" />
        <div className="terminal-context">
          <strong>{configuration.businessUnitName}</strong>
          <span>{configuration.terminalName}</span>
        </div>
        <div className="terminal-status">
          <StatusPill state={pill.state} label={pill.label} shortLabel={pill.shortLabel} />
          <StatusPill
            state={queueTrouble ? 'OFFLINE' : 'ONLINE'}
            label={queue.label}
            shortLabel={queue.shortLabel}
            attention={hasUnsyncedEvents(counters)}
            tone={queueTone(counters)}
          />
        </div>
        <div className="terminal-actions">
          <button type="button" className="header-button" onClick={props.onToggleFullscreen}>
            {keyCap(toggleFullscreenCommand)}
          </button>
          <button type="button" className="device-center-button" onClick={props.onOpenSettings}>
            {keyCap(toggleDeviceCenterCommand)}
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
        {workspaceInputs && Workspace && (
          // The workspace's code may still be loading (a file of its own in the built bundle).
          <Suspense fallback={<p className="workspace-loading" role="status">Carregando área de venda…</p>}>
            <Workspace {...workspaceInputs} />
          </Suspense>
        )}
      </main>
      <TerminalFooter record={record} />
      {sessionExpired && props.onRenewSession && (
        <SessionRenewal email={props.userEmail} onRenew={props.onRenewSession} />
      )}
      {props.children}
    </div>
  );
}
