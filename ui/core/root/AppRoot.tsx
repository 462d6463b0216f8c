// Interface root: renders the state of the RootController — the loading screen, the access, setup and
// recovery screens and the terminal shell — and mounts the whole inside the error boundary.
import { StrictMode, useCallback, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { AccessScreen } from '../access/AccessScreen';
import { RecoveryScreen } from '../recovery/RecoveryScreen';
import { SetupScreen } from '../setup/SetupScreen';
import { SettingsPanel } from '../settings/SettingsPanel';
import type { SettingsActions } from '../settings/SettingsPanelStore';
import { TerminalShell } from '../shell/TerminalShell';
import type { WorkspaceView } from '../shell/workspaceSlot';
import { exposeCloseState } from '../shell/closeGuard';
import { ErrorBoundary } from './ErrorBoundary';
import { LoadingScreen } from './LoadingScreen';
import { RootController, workspaceInputsOf, type RootEnvironment } from './RootController';

export const ROOT_ELEMENT_MISSING = 'Root element was not found';
const NO_RECORD_MESSAGE = 'Banco local indisponível';

export interface AppRootProps {
  environment?: RootEnvironment;
  /** The sale workspace mounted in the shell once the terminal is ready. */
  workspace?: WorkspaceView;
}

export function AppRoot({ environment, workspace }: AppRootProps = {}) {
  const [controller] = useState(() => new RootController(environment));
  const state = useSyncExternalStore(controller.subscribe, controller.getState);

  useEffect(() => {
    controller.attach();
    return () => controller.detach();
  }, [controller]);

  const login = useCallback(
    (email: string, password: string, address: string) => controller.loginOnline(email, password, address),
    [controller],
  );
  const activate = useCallback(
    (companyId: string, unitId: string, terminalId: string) => controller.activateTerminal(companyId, unitId, terminalId),
    [controller],
  );
  const reset = useCallback((reason: string, confirmation: string) => controller.resetAsNew(reason, confirmation), [controller]);
  const logout = useCallback(() => void controller.logoutLocal(), [controller]);
  const setNotice = useCallback((notice: string) => controller.setNotice(notice), [controller]);
  const renewSession = useCallback(
    (email: string, password: string) => controller.renewSession(email, password),
    [controller],
  );
  const settingsActions = useMemo<SettingsActions>(() => ({
    saveSettings: (draft) => controller.saveSettings(draft),
    changeTerminal: () => controller.changeTerminal(),
    reprocessEvent: (eventId) => controller.reprocessEvent(eventId),
    resetAsNew: (reason, confirmation) => controller.resetFromSettings(reason, confirmation),
    logoutLocal: () => controller.logoutLocal(),
    confirm: (message) => controller.confirm(message),
  }), [controller]);

  const { record, screen, error } = state;
  if (screen === 'BOOT') return <LoadingScreen error={error} />;
  if (!record) {
    return (
      <LoadingScreen
        error={error || NO_RECORD_MESSAGE}
        onClearSimulatorData={state.simulatorStateUnreadable ? () => controller.clearSimulatorData() : undefined}
      />
    );
  }
  const configuration = record.configuration;
  const deviceId = record.device.deviceId;

  switch (screen) {
    case 'LOGIN':
      return (
        <AccessScreen
          apiBaseUrl={configuration.apiBaseUrl}
          deviceId={deviceId}
          native={record.native}
          error={error}
          onLogin={login}
        />
      );
    case 'SETUP':
      return (
        <SetupScreen
          companies={state.companies}
          businessUnits={state.businessUnits}
          deviceId={deviceId}
          userName={state.user?.name}
          error={error}
          notice={state.notice}
          onActivate={activate}
          onLogout={logout}
        />
      );
    case 'RECOVERY':
      return (
        <RecoveryScreen
          terminalName={configuration.terminalName}
          deviceId={deviceId}
          counters={state.counters}
          online={state.connectivity === 'ONLINE'}
          error={error}
          onReset={reset}
          onLogout={logout}
        />
      );
    default:
      return (
        <TerminalShell
          record={record}
          userName={state.user?.name}
          connectivity={state.connectivity}
          sessionExpired={state.sessionExpired}
          userEmail={state.user?.email}
          onRenewSession={renewSession}
          counters={state.counters}
          workspaceInputs={workspaceInputsOf(state, setNotice)}
          workspace={workspace}
          onToggleFullscreen={() => void controller.toggleFullscreen()}
          onOpenSettings={() => void controller.openDiagnostics()}
          onLogout={logout}
        >
          {state.settingsOpen && (
            <SettingsPanel
              configuration={configuration}
              deviceId={deviceId}
              counters={state.counters}
              failures={state.failures}
              logs={state.logs}
              syncMetrics={state.syncMetrics}
              snapshot={state.snapshot}
              message={state.settingsMessage}
              actions={settingsActions}
              onClose={() => controller.closeSettings()}
            />
          )}
        </TerminalShell>
      );
  }
}

/** Draws the interface into the element with id "root", inside the error boundary; fails when the page has none. */
export function mountApp(doc: Document = document, props: AppRootProps = {}): Root {
  const element = doc.getElementById('root');
  if (!element) throw new Error(ROOT_ELEMENT_MISSING);
  const root = createRoot(element);
  // The desktop host asks the page whether closing the window would lose a sale (see closeGuard.ts).
  if (doc.defaultView) exposeCloseState(doc.defaultView);
  root.render(
    <StrictMode>
      <ErrorBoundary>
        <AppRoot {...props} />
      </ErrorBoundary>
    </StrictMode>,
  );
  return root;
}
