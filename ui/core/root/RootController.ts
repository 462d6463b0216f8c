// The application root: composes its parts and is what AppRoot renders and the root's shortcuts act on.
//   rootState.ts          the state, `set`, the environment, the local log
//   session.ts            login, renewal, the refused session, "Sair" / "Encerrar sessão local"
//   connectivity.ts       health and sync loops: what happens when the ERP answers or stops answering
//   terminalLifecycle.ts  activation, the check after a login, giving the terminal up, the reset as new
//   deviceLifecycle.ts    the scanner while the workspace is shown, replaced device sets disconnected
//   exits.ts              the one way out of the workspace, asked by every exit above and by the window's close
//   startup.ts            the start-up
// Boot routing (which screen follows start-up, login and release) is decided in boot.ts.
import type { BusinessUnit, Company, ErpUser, OfflineSnapshot } from '../api/types';
import { setFullscreen } from '../../bridge/commands';
import type { BootstrapData, TerminalConfiguration } from '../../bridge/types';
import type { DrawerOpening } from '../authorization/drawerOpening';
import { supervisorRequired } from '../authorization/managerAuthorization';
import { createKeyDispatcher } from '../commands/keyDispatcher';
import { failureMessage } from '../errors/failureMessage';
import * as settingsActions from '../settings/settingsActions';
import type { SettingsDraft } from '../settings/settingsRules';
import { closeGuards, type CloseGuard, type CloseGuards, type CloseState } from '../shell/closeGuard';
import type { WorkspaceInputs } from '../shell/workspaceSlot';
import { ConnectivityLoops } from './connectivity';
import { DeviceLifecycle } from './deviceLifecycle';
import { leaveWorkspace, refuseExit, windowCloseAnswer, type ExitOutcome, type ExitReason } from './exits';
import { ROOT_COMMANDS, type RootCommandTarget } from './rootCommands';
import { RootStore, resolveEnvironment, type RootEnvironment, type RootState } from './rootState';
import { Session } from './session';
import { clearSimulatorData, start } from './startup';
import { TerminalLifecycle } from './terminalLifecycle';
import { checkForUpdates } from './updates';
import type { CashDrawer } from '../../devices/types';

export type { Connectivity, Screen } from './boot';
export type { BarcodeEvent } from '../shell/workspaceSlot';
export type { RootEnvironment, RootState } from './rootState';
export { HEALTH_INTERVAL_MS } from './rootState';
export { HEALTH_CHECKING_NOTICE, HEALTH_FAILURE_MESSAGE, healthCheckedNotice } from './connectivity';
export { DEVICE_DISCONNECT_FAILURE } from './deviceLifecycle';
export {
  EMPTY_ADDRESS_MESSAGE, LOGIN_FAILURE_MESSAGE, NO_CLIENT_MESSAGE, NO_ORGANIZATION_MESSAGE, OTHER_ORGANIZATION_MESSAGE,
} from './session';
export { CLEAR_SIMULATOR_CONFIRMATION, START_FAILURE_MESSAGE } from './startup';
export {
  ACTIVATION_FAILURE_MESSAGE, INVALID_SELECTION_MESSAGE, RESET_FAILURE_MESSAGE, RESET_OFFLINE_MESSAGE,
} from './terminalLifecycle';

export class RootController implements RootCommandTarget {
  private readonly core: RootStore;
  private readonly guards: CloseGuards;
  private readonly devices: DeviceLifecycle;
  private readonly terminal: TerminalLifecycle;
  private readonly session: Session;
  private readonly connectivity: ConnectivityLoops;

  private started = false;
  private attached = false;
  private updateConfiguration: TerminalConfiguration | undefined;
  private detachWindow: (() => void) | undefined;

  constructor(env: RootEnvironment = {}, guards: CloseGuards = closeGuards) {
    this.guards = guards;
    this.core = new RootStore(resolveEnvironment(env), () => {
      if (this.attached) this.reconcile();
    });
    const leave = (reason: ExitReason) => this.leaveWorkspace(reason);
    this.devices = new DeviceLifecycle(this.core, workspaceShown);
    this.terminal = new TerminalLifecycle(this.core, leave);
    this.session = new Session(this.core, this.terminal, leave);
    this.connectivity = new ConnectivityLoops(this.core, {
      hub: () => this.devices.hub,
      persistSession: (user, expiresAt) => this.session.persistSession(user, expiresAt),
      setUser: (user) => this.session.setUser(user),
      saveSnapshotLocally: (snapshot) => this.terminal.saveSnapshotLocally(snapshot),
      adoptSnapshot: (snapshot) => this.terminal.adoptSnapshot(snapshot),
      sessionRefused: (error) => void this.session.sessionRefused(error),
      releaseTerminal: async (notice) => {
        const record = this.core.state().record;
        if (record) await this.terminal.releaseTerminal(record, notice);
      },
    });
  }

  // View binding

  readonly subscribe = (listener: () => void): (() => void) => this.core.subscribe(listener);

  readonly getState = (): RootState => this.core.state();

  /** Starts the root (once) and its loops, shortcuts and window events; `detach` stops all but running actions. */
  attach(): void {
    this.attached = true;
    const win = this.core.env.window;
    if (win && !this.detachWindow) {
      const onKey = createKeyDispatcher(ROOT_COMMANDS, () => this);
      win.addEventListener('keydown', onKey);
      const stopListening = this.connectivity.listen(win);
      this.detachWindow = () => {
        win.removeEventListener('keydown', onKey);
        stopListening();
      };
    }
    this.reconcile();
    if (!this.started) {
      this.started = true;
      void start(this.core, this.session, this.terminal);
    }
  }

  detach(): void {
    this.attached = false;
    this.detachWindow?.();
    this.detachWindow = undefined;
    this.connectivity.stop();
    this.devices.stop();
  }

  /** Loops and subscriptions follow the state. */
  private reconcile(): void {
    const s = this.core.state();
    this.devices.reconcile(s);
    const configuration = s.record?.configuration;
    if (configuration && configuration !== this.updateConfiguration) {
      this.updateConfiguration = configuration;
      this.core.set({ updateStatus: checkForUpdates(configuration.updateChannel) });
      return;
    }
    this.connectivity.reconcile(s);
  }

  // The one way out of the workspace (exits.ts)

  /** Asks the workspace's guards (and, for an open sale, the operator) whether `reason` may leave it now. */
  leaveWorkspace(reason: ExitReason): Promise<ExitOutcome> {
    return leaveWorkspace({
      guards: this.guards,
      confirm: (message) => this.core.env.confirm(message),
      authorizeDiscard: (exit) => (supervisorRequired(this.core.state().record?.configuration, 'CANCEL_SALE')
        ? this.core.authorize('CANCEL_SALE', { exit })
        : Promise.resolve({ ok: true, manager: null })),
    }, reason);
  }

  /** What the page answers the host when its window is about to close. */
  windowCloseState(): CloseState {
    return windowCloseAnswer({ guards: this.guards });
  }

  // Actions of the screens

  refreshHealth(): Promise<void> {
    return this.connectivity.refreshHealth();
  }

  /** The operator's F9: says the check runs, runs it, then says what it found. */
  checkHealthNow(): Promise<void> {
    return this.connectivity.checkHealthNow((notice) => this.setNotice(notice));
  }

  /** The workspace's "Sincronizar agora": a delivery cycle at once; false when sync is not running. */
  syncNow(): Promise<boolean> {
    return this.connectivity.syncNow();
  }

  loginOnline(email: string, password: string, apiAddress: string): Promise<void> {
    return this.session.loginOnline(email, password, apiAddress);
  }

  activateTerminal(companyId: string, businessUnitId: string, terminalId: string): Promise<void> {
    return this.terminal.activateTerminal(companyId, businessUnitId, terminalId);
  }

  resetAsNew(reason: string, confirmation: string): Promise<void> {
    return this.terminal.resetAsNew(reason, confirmation);
  }

  renewSession(email: string, password: string): Promise<void> {
    return this.session.renewSession(email, password);
  }

  logoutLocal(): Promise<void> {
    return this.session.logoutLocal();
  }

  persistSession(user: ErpUser, sessionExpiresAt: string): Promise<void> {
    return this.session.persistSession(user, sessionExpiresAt);
  }

  loadOrganization(): Promise<{ companies: Company[]; businessUnits: BusinessUnit[] }> {
    return this.terminal.loadOrganization();
  }

  saveSnapshotLocally(snapshot: OfflineSnapshot): Promise<void> {
    return this.terminal.saveSnapshotLocally(snapshot);
  }

  applyCentralPrinterProfile(configuration: TerminalConfiguration, snapshot: OfflineSnapshot): Promise<TerminalConfiguration> {
    return this.terminal.applyCentralPrinterProfile(configuration, snapshot);
  }

  releaseTerminal(record: BootstrapData, notice: string): Promise<void> {
    return this.terminal.releaseTerminal(record, notice);
  }

  onlineEntry(): Promise<boolean> {
    return this.terminal.onlineEntry();
  }

  clearSimulatorData(): void {
    clearSimulatorData(this.core);
  }

  async toggleFullscreen(): Promise<void> {
    const next = !this.core.state().fullscreen;
    try {
      await setFullscreen(next);
    } catch (error) {
      // Refused (a kiosk's window stays fullscreen): the window did not change, neither does the state.
      this.core.set({ error: failureMessage(error, 'Falha ao alternar a tela cheia') });
      return;
    }
    this.core.set({ fullscreen: next });
  }

  openSettings(): void {
    if (!this.core.state().settingsOpen) this.core.set({ settingsOpen: true, settingsMessage: undefined });
  }

  // Actions of the settings panel (ui/core/settings/settingsActions.ts)

  private readonly settingsRoot: settingsActions.SettingsRoot = {
    state: () => this.core.state(),
    set: (changes) => this.core.set(changes),
    loadOrganization: () => this.terminal.loadOrganization(),
    leaveWorkspace: async (reason) => {
      const exit = await this.leaveWorkspace(reason);
      if (!exit.left) {
        refuseExit(this.core, exit.message);
        return null;
      }
      return () => {
        const refusal = exit.discard();
        if (refusal) refuseExit(this.core, refusal);
        return refusal === null;
      };
    },
    releaseTerminal: (record, notice) => this.terminal.releaseTerminal(record, notice),
    resetAsNew: (reason, confirmation) => this.terminal.resetAsNew(reason, confirmation),
    log: (level, category, message, context) => this.core.log(level, category, message, context),
    authorize: (action, detail) => this.core.authorize(action, detail),
  };

  /** The manager PIN dialog's answer: the PIN typed, or nothing when cancelled. */
  answerPin(pin: string | undefined): void {
    this.core.answerPin(pin);
  }

  /** The header's "F2 · Dispositivos" and operator buttons: the panel with fresh logs and failed events. */
  openDiagnostics(): Promise<void> {
    return settingsActions.openDiagnostics(this.settingsRoot);
  }

  saveSettings(draft: SettingsDraft): Promise<void> {
    return settingsActions.saveSettings(this.settingsRoot, draft);
  }

  changeTerminal(): Promise<void> {
    return settingsActions.changeTerminal(this.settingsRoot);
  }

  openDrawerFromSettings(drawer: CashDrawer): Promise<DrawerOpening> {
    return settingsActions.openDrawerFromPanel(this.settingsRoot, drawer);
  }

  closeApp(): Promise<void> {
    return settingsActions.closeApp(this.settingsRoot);
  }

  reprocessEvent(eventId: string): Promise<void> {
    return settingsActions.reprocessEvent(this.settingsRoot, eventId);
  }

  resetFromSettings(reason: string, confirmation: string): Promise<void> {
    return settingsActions.resetFromPanel(this.settingsRoot, reason, confirmation);
  }

  /** The blocking confirmation dialog of this environment. */
  confirm(message: string): boolean {
    return this.core.env.confirm(message);
  }

  // What the root's commands act on (F1, F2, Escape; F9 and F11 are refreshHealth and toggleFullscreen).

  get settingsOpen(): boolean {
    return this.core.state().settingsOpen;
  }

  focusSearch(): void {
    (this.core.env.window?.document.getElementById('pos-search') as HTMLElement | null)?.focus();
  }

  toggleSettings(): void {
    if (this.core.state().settingsOpen) this.core.set({ settingsOpen: false });
    else this.core.set({ settingsOpen: true, settingsMessage: undefined });
  }

  closeSettings(): void {
    if (this.core.state().settingsOpen) this.core.set({ settingsOpen: false });
  }

  setNotice(notice: string): void {
    if (notice !== this.core.state().notice) this.core.set({ notice });
  }

  // What the workspace calls back: one object for the root's life, so the workspace's effects that depend on
  // these functions run once.
  private readonly workspaceActions: WorkspaceRootActions = {
    onNotice: (notice) => this.setNotice(notice),
    requestExit: (reason) => this.leaveWorkspace(reason),
    syncNow: () => this.syncNow(),
    registerCloseGuard: (guard) => this.guards.register(guard),
    reportNoAnswer: () => this.connectivity.noAnswer(),
  };

  /** What the workspace receives while it may be shown (see workspaceInputsOf). */
  workspaceInputs(): WorkspaceInputs | undefined {
    return workspaceInputsOf(this.core.state(), this.workspaceActions);
  }
}

/** Whether the sale workspace is on screen: the WORKSPACE screen with the workspace mounted in it. */
export function workspaceShown(state: RootState): boolean {
  return state.screen === 'WORKSPACE' && workspaceInputsOf(state) !== undefined;
}

/** The root's actions the workspace may call. */
export type WorkspaceRootActions = Pick<
  WorkspaceInputs,
  'onNotice' | 'requestExit' | 'syncNow' | 'registerCloseGuard' | 'reportNoAnswer'
>;

const NO_ROOT_ACTIONS: WorkspaceRootActions = {
  onNotice: () => {},
  requestExit: async () => ({ left: true, discard: () => null }),
  syncNow: async () => false,
  registerCloseGuard: (guard: CloseGuard) => closeGuards.register(guard),
  reportNoAnswer: () => {},
};

/**
 * What the workspace receives, or nothing while it may not be shown: it needs an API client and a
 * configuration with both a terminal and a business unit.
 */
export function workspaceInputsOf(
  state: RootState,
  actions: WorkspaceRootActions = NO_ROOT_ACTIONS,
): WorkspaceInputs | undefined {
  const { record, client } = state;
  const configuration = record?.configuration;
  if (!record || !client || !configuration?.terminalId || !configuration.businessUnitId) return undefined;
  return {
    record,
    api: client,
    terminalId: configuration.terminalId,
    companyId: configuration.companyId || state.snapshot?.companyId || '',
    businessUnitId: configuration.businessUnitId,
    barcodeEvent: state.barcode,
    hardware: state.devices,
    deviceHealth: state.deviceHealth,
    sync: state.counters,
    // With the session refused the workspace works offline: its online calls would all be refused.
    online: state.connectivity === 'ONLINE' && !state.sessionExpired,
    offlineSnapshot: state.snapshot,
    offlineIdentity: { userId: state.user?.id ?? '', deviceId: record.device.deviceId },
    configuration,
    updateLabel: state.updateStatus?.status ?? 'PREPARED',
    notice: state.notice,
    onNotice: actions.onNotice,
    registerCloseGuard: actions.registerCloseGuard,
    requestExit: actions.requestExit,
    syncNow: actions.syncNow,
    reportNoAnswer: actions.reportNoAnswer,
  };
}
