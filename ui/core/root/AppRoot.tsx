// Interface root: renders the state of the RootController — the loading screen, the access, setup and
// recovery screens and the terminal shell — and mounts the whole inside the error boundary.
import { StrictMode, Suspense, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { createRoot, hydrateRoot, type Root } from 'react-dom/client';
import { AccessScreen } from '../access/AccessScreen';
import { HomologationBanner } from '../authorization/HomologationBanner';
import { paymentsSimulated } from '../authorization/homologation';
import { ManagerPinDialog } from '../authorization/ManagerPinDialog';
import { RecoveryScreen } from '../recovery/RecoveryScreen';
import { SetupScreen } from '../setup/SetupScreen';
import type { SettingsActions } from '../settings/SettingsPanelStore';
import { TerminalShell } from '../shell/TerminalShell';
import type { WorkspaceView } from '../shell/workspaceSlot';
import { closeGuards, exposeCloseState } from '../shell/closeGuard';
import { ErrorBoundary } from './ErrorBoundary';
import { KioskExit } from './KioskExit';
import { LoadingScreen } from './LoadingScreen';
import { lazyView } from './lazyView';
import { afterNextPaint, markStartup } from './startupMarks';
import { RootController, type RootEnvironment } from './RootController';
import { windowCloseAnswer } from './exits';

export const ROOT_ELEMENT_MISSING = 'Root element was not found';
const NO_RECORD_MESSAGE = 'Banco local indisponível';

// The settings panel is opened on demand: its code is a file of its own, loaded after the first screen.
const settingsPanel = lazyView(
  () => import('../settings/SettingsPanel').then((module) => module.SettingsPanel),
  'o painel de configurações',
);
const SettingsPanel = settingsPanel.Component;

export interface AppRootProps {
  environment?: RootEnvironment;
  /** The sale workspace mounted in the shell once the terminal is ready. */
  workspace?: WorkspaceView;
  /** Called once, after the first screen that follows the loading screen has been drawn. */
  afterFirstScreen?: () => void;
}

export function AppRoot({ environment, workspace, afterFirstScreen }: AppRootProps = {}) {
  const [controller] = useState(() => new RootController(environment));
  // The same snapshot when taking over the entry page's static loading screen (hydration asks for it).
  const state = useSyncExternalStore(controller.subscribe, controller.getState, controller.getState);

  useEffect(() => {
    controller.attach();
    return () => controller.detach();
  }, [controller]);

  // Once the first screen after the loading screen is drawn, the code the operator may need next is loaded.
  const firstScreenShown = useRef(false);
  useEffect(() => {
    if (state.screen === 'BOOT' || firstScreenShown.current) return;
    firstScreenShown.current = true;
    markStartup('screen', state.screen);
    afterNextPaint(() => {
      settingsPanel.preload();
      afterFirstScreen?.();
    });
  }, [state.screen, afterFirstScreen]);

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
    openDrawer: (drawer) => controller.openDrawerFromSettings(drawer),
    closeApp: () => controller.closeApp(),
    reprocessEvent: (eventId) => controller.reprocessEvent(eventId),
    resetAsNew: (reason, confirmation) => controller.resetFromSettings(reason, confirmation),
    logoutLocal: () => controller.logoutLocal(),
    confirm: (message) => controller.confirm(message),
  }), [controller]);

  const { record, screen, error } = state;
  // The terminal's own exit where the device centre (and its exit) cannot be reached: before the workspace.
  const kioskExit = <KioskExit onExit={() => controller.closeApp()} />;
  if (screen === 'BOOT') {
    return (
      <>
        <LoadingScreen error={error} />
        {kioskExit}
      </>
    );
  }
  if (!record) {
    return (
      <>
        <LoadingScreen
          error={error || NO_RECORD_MESSAGE}
          onClearSimulatorData={state.simulatorStateUnreadable ? () => controller.clearSimulatorData() : undefined}
        />
        {kioskExit}
      </>
    );
  }
  const configuration = record.configuration;
  const deviceId = record.device.deviceId;
  const screenView = () => {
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
            workspaceInputs={controller.workspaceInputs()}
            workspace={workspace}
            onToggleFullscreen={() => void controller.toggleFullscreen()}
            onOpenSettings={() => void controller.openDiagnostics()}
            onLogout={logout}
          >
            {state.settingsOpen && (
              <Suspense fallback={null}>
                <SettingsPanel
                  configuration={configuration}
                  deviceId={deviceId}
                  databasePath={record.databasePath}
                  counters={state.counters}
                  failures={state.failures}
                  logs={state.logs}
                  syncMetrics={state.syncMetrics}
                  snapshot={state.snapshot}
                  message={state.settingsMessage}
                  deviceHealth={state.deviceHealth}
                  actions={settingsActions}
                  onClose={() => controller.closeSettings()}
                />
              </Suspense>
            )}
          </TerminalShell>
        );
    }
  };
  const beforeWorkspace = screen === 'LOGIN' || screen === 'SETUP' || screen === 'RECOVERY';
  const view = (
    <>
      {screenView()}
      {beforeWorkspace && kioskExit}
    </>
  );
  const pinDialog = state.pinRequest && (
    <ManagerPinDialog key={state.pinRequest} action={state.pinRequest} onAnswer={(pin) => controller.answerPin(pin)} />
  );
  if (!paymentsSimulated(configuration)) {
    return (
      <>
        {view}
        {pinDialog}
      </>
    );
  }
  return (
    <div className="homologation-frame">
      <HomologationBanner configuration={configuration} />
      <div className="homologation-content">{view}</div>
      {pinDialog}
    </div>
  );

}

/** True when the element holds only the entry page's static loading screen (ui/assets/index.html). */
export function holdsStaticLoadingScreen(element: Element): boolean {
  return element.childNodes.length === 1 && element.firstElementChild?.matches('main.loading-screen') === true;
}

/**
 * Draws the interface into the element with id "root", inside the error boundary; fails when the page has none.
 * The entry page already shows the loading screen as static markup (painted before any script runs): the
 * interface takes those nodes over as they are (its first screen is that same loading screen), so the
 * operator sees one loading screen throughout, never a blank frame or a second copy.
 */
export function mountApp(doc: Document = document, props: AppRootProps = {}): Root {
  const element = doc.getElementById('root');
  if (!element) throw new Error(ROOT_ELEMENT_MISSING);
  // The desktop host asks the page whether closing the window would lose a sale (see closeGuard.ts).
  // The answer comes from the same guards every exit of the workspace asks (exits.ts).
  if (doc.defaultView) exposeCloseState(doc.defaultView, closeGuards, () => windowCloseAnswer({ guards: closeGuards }));
  const app = (
    <StrictMode>
      <ErrorBoundary>
        <AppRoot {...props} />
      </ErrorBoundary>
    </StrictMode>
  );
  if (holdsStaticLoadingScreen(element)) return hydrateRoot(element, app);
  const root = createRoot(element);
  root.render(app);
  return root;
}
