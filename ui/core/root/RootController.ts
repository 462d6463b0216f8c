// The application root's state and actions, apart from its rendering: start-up, routing between the screens,
// connectivity and queue counters, the health and sync loops, the device set and the actions the access, setup
// and recovery screens trigger. AppRoot renders this state; every change goes through `set`, which notifies
// the view and then restarts the loops whose inputs changed.
//
// Boot routing (which screen follows start-up, login and release) is decided in boot.ts.
import { CentralApiClient } from '../api/CentralApiClient';
import { isSessionRefused } from '../api/CentralApiError';
import type { BusinessUnit, Company, ErpUser, OfflineSnapshot } from '../api/types';
import {
  appendLocalLog,
  bootstrap,
  clearLocalSession,
  completeSyncEvents,
  getDueSyncEvents,
  getSyncSnapshot,
  getSyncStatus,
  listFailedSyncEvents,
  resetTerminalAsNew,
  saveLocalSession,
  saveSyncSnapshot,
  saveTerminalConfiguration,
  setFullscreen,
} from '../../bridge/commands';
import { BrowserStateUnreadableError, clearBrowserState } from '../../bridge/simulator';
import type { BootstrapData, LocalLog, TerminalConfiguration } from '../../bridge/types';
import { createKeyDispatcher } from '../commands/keyDispatcher';
import { failureMessage } from '../errors/failureMessage';
import { countersOf, NO_COUNTERS, type QueueCounters } from '../sync/counters';
import {
  routeOnlineEntry,
  routeRefreshFailure,
  routeRelease,
  type Connectivity,
  type ReleaseReason,
  type Screen,
} from './boot';
import { applyCentralPrinterProfile } from './printerProfile';
import { ROOT_COMMANDS, type RootCommandTarget } from './rootCommands';
import { runRepeating } from './runRepeating';
import {
  RELEASE_BLOCKED_MESSAGE,
  isTerminalAssignedHere,
  isTerminalNotFound,
  terminalRemovedNotice,
  terminalUnavailableNotice,
  withoutTerminalBinding,
} from './terminalBinding';
import { APP_VERSION, checkForUpdates, type UpdateStatus } from './updates';
import { findActivationTarget, activationNotice } from '../setup/setupRules';
import * as settingsActions from '../settings/settingsActions';
import type { PanelNotice, SettingsDraft } from '../settings/settingsRules';
import { normalizeApiAddress } from '../access/accessRules';
import type { BarcodeEvent, WorkspaceInputs } from '../shell/workspaceSlot';
import { closeGuards, type CloseGuard } from '../shell/closeGuard';
import { SyncEngine, clientSyncTransport, type StoredSyncEvent, type SyncMetrics } from '../sync/SyncEngine';
import { startSyncLoop } from '../sync/syncLoop';
import { buildHardware, defaultHardwareSettings } from '../../devices/buildHardware';
import { DeviceHub } from '../../devices/DeviceHub';
import type { DeviceHealth, DeviceSet } from '../../devices/types';

export type { Connectivity, Screen } from './boot';

export const HEALTH_INTERVAL_MS = 10_000;
export const START_FAILURE_MESSAGE = 'Falha ao iniciar banco local';
export const HEALTH_FAILURE_MESSAGE = 'Falha ao consultar dispositivos';
export const NO_CLIENT_MESSAGE = 'Inicialização local incompleta';
export const NO_ORGANIZATION_MESSAGE = 'PDV exige usuário vinculado a uma organização';
export const EMPTY_ADDRESS_MESSAGE = 'Informe a URL da API central';
export const LOGIN_FAILURE_MESSAGE = 'Falha no login';
export const INVALID_SELECTION_MESSAGE = 'Seleção organizacional inválida';
export const ACTIVATION_FAILURE_MESSAGE = 'Falha ao registrar terminal';
export const RESET_OFFLINE_MESSAGE = 'Conecte o PDV à internet para autorizar e auditar o reset do dispositivo.';
export const RESET_FAILURE_MESSAGE = 'Não foi possível resetar o terminal';
export const CLEAR_SIMULATOR_CONFIRMATION =
  'Apagar os dados do modo navegador simulado? A sessão, a configuração do terminal, o catálogo local e as '
  + 'operações não sincronizadas guardadas neste navegador serão perdidos.';
export const HEALTH_CHECKING_NOTICE = 'Verificando conexão e dispositivos…';
export const DEVICE_DISCONNECT_FAILURE = 'Falha ao desconectar dispositivos';
export const OTHER_ORGANIZATION_MESSAGE =
  'Este usuário pertence a outra organização. Entre com um usuário da organização deste terminal.';

export function healthCheckedNotice(online: boolean, devicesInError: number, sessionExpired = false): string {
  const api = !online ? 'API inacessível, modo offline'
    : sessionExpired ? 'API online, mas a sessão expirou: entre novamente para sincronizar' : 'API online';
  return `Verificação concluída: ${api} · ${devicesInError} dispositivo(s) com erro.`;
}

export type { BarcodeEvent } from '../shell/workspaceSlot';

export interface RootState {
  screen: Screen;
  record?: BootstrapData;
  user?: ErpUser;
  companies: Company[];
  businessUnits: BusinessUnit[];
  connectivity: Connectivity;
  /**
   * The ERP answered and refused the session (401 on the renewal or a sync): nothing is synced until the
   * operator logs in again; the workspace keeps working offline meanwhile.
   */
  sessionExpired: boolean;
  counters: QueueCounters;
  devices: DeviceSet;
  deviceHealth: DeviceHealth[];
  barcode: BarcodeEvent;
  notice: string;
  error: string;
  settingsOpen: boolean;
  /** The outcome of the last action started from the settings panel, shown in it (cleared when it opens). */
  settingsMessage?: PanelNotice;
  failures: StoredSyncEvent[];
  logs: LocalLog[];
  updateStatus?: UpdateStatus;
  snapshot?: OfflineSnapshot;
  syncMetrics: SyncMetrics;
  fullscreen: boolean;
  client?: CentralApiClient;
  /** The browser simulator's saved state could not be read: the loading screen offers to clear it. */
  simulatorStateUnreadable: boolean;
}

const sameUser = (a: ErpUser | undefined, b: ErpUser | undefined): boolean =>
  a === b || (a !== undefined && b !== undefined && a.id === b.id && (a.tenantId ?? null) === (b.tenantId ?? null)
    && a.email === b.email && a.name === b.name);

function initialState(): RootState {
  return {
    screen: 'BOOT',
    companies: [],
    businessUnits: [],
    connectivity: 'CHECKING',
    sessionExpired: false,
    counters: { ...NO_COUNTERS },
    devices: buildHardware(defaultHardwareSettings),
    deviceHealth: [],
    barcode: { code: '', sequence: 0 },
    notice: '',
    error: '',
    settingsOpen: false,
    failures: [],
    logs: [],
    syncMetrics: { running: false, sent: 0, applied: 0, failed: 0 },
    fullscreen: true,
    simulatorStateUnreadable: false,
  };
}

export interface RootEnvironment {
  /** Where the shortcuts and the online/offline events are heard. */
  window?: Window;
  now?: () => number;
  alert?: (message: string) => void;
  confirm?: (message: string) => boolean;
  reload?: () => void;
  healthIntervalMs?: number;
}

export class RootController implements RootCommandTarget {
  private state: RootState = initialState();
  private readonly listeners = new Set<() => void>();
  private readonly env: Required<Omit<RootEnvironment, 'window'>> & { window?: Window };

  private started = false;
  private attached = false;
  private healthRunning = false;
  // Bumped whenever the health loop restarts: a check still under way from before it is ignored.
  private healthGeneration = 0;
  // Bumped whenever a login or renewal proves the ERP reachable: a probe started before it is not applied.
  private connectivityStamp = 0;
  private syncCycleRunning = false;
  private lastSnapshotSave = 0;

  private hub = new DeviceHub(this.state.devices);
  private stopHealth: (() => void) | undefined;
  private healthKey: unknown[] = [];
  private stopSync: (() => void) | undefined;
  private syncKey: unknown[] = [];
  private barcodeOff: (() => void) | undefined;
  /** The device set whose scanner the root listens to: the current one while the workspace is shown. */
  private scanningDevices: DeviceSet | undefined;
  /** The device set the hub watches; replacing it disconnects the old set. */
  private hubDevices: DeviceSet | undefined;
  private updateConfiguration: TerminalConfiguration | undefined;
  private detachWindow: (() => void) | undefined;

  constructor(env: RootEnvironment = {}) {
    this.env = {
      window: env.window ?? (typeof window === 'undefined' ? undefined : window),
      now: env.now ?? Date.now,
      alert: env.alert ?? ((message) => globalThis.alert?.(message)),
      confirm: env.confirm ?? ((message) => globalThis.confirm?.(message) ?? false),
      reload: env.reload ?? (() => globalThis.location?.reload()),
      healthIntervalMs: env.healthIntervalMs ?? HEALTH_INTERVAL_MS,
    };
  }

  // View binding

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  readonly getState = (): RootState => this.state;

  private set(changes: Partial<RootState>): void {
    this.state = { ...this.state, ...changes };
    for (const listener of [...this.listeners]) listener();
    if (this.attached) this.reconcile();
  }

  /** Starts the root (once) and its loops, shortcuts and window events; `detach` stops all but running actions. */
  attach(): void {
    this.attached = true;
    const win = this.env.window;
    if (win && !this.detachWindow) {
      const onKey = createKeyDispatcher(ROOT_COMMANDS, () => this);
      const onOnline = () => void this.refreshHealth();
      const onOffline = () => this.set({ connectivity: 'OFFLINE' });
      win.addEventListener('keydown', onKey);
      win.addEventListener('online', onOnline);
      win.addEventListener('offline', onOffline);
      this.detachWindow = () => {
        win.removeEventListener('keydown', onKey);
        win.removeEventListener('online', onOnline);
        win.removeEventListener('offline', onOffline);
      };
    }
    this.reconcile();
    if (!this.started) {
      this.started = true;
      void this.start();
    }
  }

  detach(): void {
    this.attached = false;
    this.detachWindow?.();
    this.detachWindow = undefined;
    this.stopHealth?.();
    this.stopHealth = undefined;
    this.healthKey = [];
    this.stopSync?.();
    this.stopSync = undefined;
    this.syncKey = [];
    this.barcodeOff?.();
    this.barcodeOff = undefined;
    this.scanningDevices = undefined;
    this.hubDevices = undefined;
  }

  // Loops and subscriptions that follow the state

  private reconcile(): void {
    const s = this.state;

    // Scanner reads are taken only while the sale workspace is shown: on the other screens the operator types
    // credentials and settings, and a keyboard-wedge scanner without a listener lets every key through.
    const scanningDevices = workspaceShown(s) ? s.devices : undefined;
    if (this.scanningDevices !== scanningDevices) {
      this.barcodeOff?.();
      this.barcodeOff = scanningDevices?.barcodeScanner.onBarcode((code) => this.receiveBarcode(code));
      this.scanningDevices = scanningDevices;
    }

    if (this.hubDevices !== s.devices) {
      const previousHub = this.hub;
      this.hub = new DeviceHub(s.devices);
      if (this.hubDevices) {
        void previousHub.disconnect().catch((error: unknown) =>
          this.log('WARN', 'device', failureMessage(error, DEVICE_DISCONNECT_FAILURE)));
      }
      this.hubDevices = s.devices;
    }

    const configuration = s.record?.configuration;
    if (configuration && configuration !== this.updateConfiguration) {
      this.updateConfiguration = configuration;
      this.set({ updateStatus: checkForUpdates(configuration.updateChannel) });
      return;
    }

    const healthKey = [s.record, s.devices];
    if (!sameKey(healthKey, this.healthKey)) {
      this.healthKey = healthKey;
      this.stopHealth?.();
      this.healthGeneration += 1;
      this.stopHealth = s.record
        ? runRepeating(() => this.refreshHealth(), this.env.healthIntervalMs, () => {})
        : undefined;
    }

    const syncKey = [s.client, s.record, s.record?.configuration, s.connectivity, s.screen, s.user, s.sessionExpired];
    if (!sameKey(syncKey, this.syncKey)) {
      this.syncKey = syncKey;
      this.stopSync?.();
      this.stopSync = undefined;
      const terminalId = configuration?.terminalId;
      if (s.client && terminalId && s.user && s.connectivity === 'ONLINE' && s.screen === 'WORKSPACE'
        && !s.sessionExpired) {
        this.stopSync = this.startSync(s.client, terminalId);
      }
    }
  }

  private startSync(client: CentralApiClient, terminalId: string): () => void {
    const engine = new SyncEngine({
      store: {
        due: (limit) => getDueSyncEvents(limit),
        completeAll: (completions) => completeSyncEvents(completions),
        saveSnapshot: (snapshot) => this.saveSnapshotLocally(snapshot),
      },
      transport: clientSyncTransport(client, terminalId),
      notify: (syncMetrics) => this.set({ syncMetrics }),
    });
    return startSyncLoop({
      engine,
      client,
      cycleFlag: {
        get: () => this.syncCycleRunning,
        set: (running) => {
          this.syncCycleRunning = running;
        },
      },
      persistSession: (user, expiresAt) => this.persistSession(user, expiresAt),
      setUser: (user) => this.setUser(user),
      lastSnapshotSaveAt: () => this.lastSnapshotSave,
      adoptSnapshot: async (snapshot) => {
        this.set({ snapshot });
        const configuration = this.state.record?.configuration;
        if (configuration) await this.applyCentralPrinterProfile(configuration, snapshot);
      },
      readStatus: () => getSyncStatus(),
      readFailures: (limit) => listFailedSyncEvents(limit),
      adoptQueue: (status, failures) => this.set({ counters: countersOf(status), failures }),
      sessionRefused: (error) => void this.sessionRefused(error),
      hasBootstrap: () => this.state.record !== undefined,
      terminalName: () => this.state.record?.configuration.terminalName,
      releaseTerminal: async (notice) => {
        const record = this.state.record;
        if (record) await this.releaseTerminal(record, notice);
      },
      log: (level, category, message, context) => appendLocalLog(level, category, message, context),
      onError: () => {},
      now: this.env.now,
    });
  }

  private receiveBarcode(code: string): void {
    if (!workspaceShown(this.state)) return;
    this.set({
      barcode: { code, sequence: this.state.barcode.sequence + 1 },
      notice: `Código ${code} recebido pelo leitor.`,
    });
    void this.log('INFO', 'hardware.barcode', 'Código de barras recebido', { barcode: code });
  }

  // Helpers shared by the actions

  /** Writes one local log row without letting a failure of the log itself escape. */
  private async log(level: string, category: string, message: string, context?: unknown): Promise<void> {
    try {
      await appendLocalLog(level, category, message, context);
    } catch {
      // A log written on a failure path ignores its own failure.
    }
  }

  /** The ERP refused the session: sync stops and the shell asks the operator to log in again. */
  private async sessionRefused(error: unknown): Promise<void> {
    if (this.state.sessionExpired) return;
    this.set({ sessionExpired: true });
    await this.log('WARN', 'session', 'Sessão recusada pelo ERP; novo login necessário', {
      error: failureMessage(error, 'Sessão expirada'),
    });
  }

  private setUser(user: ErpUser | undefined): void {
    if (sameUser(this.state.user, user)) return;
    this.set({ user });
  }

  async persistSession(user: ErpUser, sessionExpiresAt: string): Promise<void> {
    if (!user.tenantId) throw new Error(NO_ORGANIZATION_MESSAGE);
    await saveLocalSession({
      tenantId: user.tenantId,
      userId: user.id,
      email: user.email,
      userName: user.name,
      accessExpiresAt: sessionExpiresAt,
      lastOnlineAt: new Date(this.env.now()).toISOString(),
    });
  }

  async loadOrganization(): Promise<{ companies: Company[]; businessUnits: BusinessUnit[] }> {
    const client = this.state.client;
    if (!client) return { companies: [], businessUnits: [] };
    const [companies, businessUnits] = await Promise.all([client.companies(), client.businessUnits()]);
    this.set({ companies, businessUnits });
    return { companies, businessUnits };
  }

  async saveSnapshotLocally(snapshot: OfflineSnapshot): Promise<void> {
    await saveSyncSnapshot(snapshot);
    this.lastSnapshotSave = this.env.now();
  }

  /** Applies the snapshot's central printer profile; a change is saved, rebuilds the devices and is logged. */
  applyCentralPrinterProfile(
    configuration: TerminalConfiguration,
    snapshot: OfflineSnapshot,
  ): Promise<TerminalConfiguration> {
    return applyCentralPrinterProfile(configuration, snapshot, {
      save: (next) => saveTerminalConfiguration(next),
      adopt: (next) => {
        const record = this.state.record;
        this.set({
          devices: buildHardware(next),
          ...(record ? { record: { ...record, configuration: next } } : {}),
        });
      },
      log: (level, category, message, context) => this.log(level, category, message, context),
    });
  }

  /**
   * Gives up the configured terminal: with unsynced events the root goes to recovery instead; else the binding
   * is removed and the operator picks another terminal on the setup screen (user and session are kept).
   */
  async releaseTerminal(record: BootstrapData, notice: string): Promise<void> {
    const counters = countersOf(await getSyncStatus());
    if (routeRelease(counters) === 'RECOVERY') {
      this.set({ error: RELEASE_BLOCKED_MESSAGE, counters, screen: 'RECOVERY' });
      await this.log('ERROR', 'device', 'Troca automática de terminal bloqueada por operações não sincronizadas', counters);
      return;
    }
    const configuration = withoutTerminalBinding(record.configuration);
    await saveTerminalConfiguration(configuration);
    this.set({
      record: { ...record, configuration, sync: { ...record.sync, ...counters } },
      counters,
      snapshot: undefined,
      settingsOpen: false,
      error: '',
      notice,
      screen: 'SETUP',
    });
    await this.log('WARN', 'device', 'Configuração de terminal removida', {
      previousTerminalId: record.configuration.terminalId ?? null,
      reason: notice,
    });
  }

  private releaseFor(record: BootstrapData, reason: ReleaseReason): Promise<void> {
    const name = record.configuration.terminalName;
    return this.releaseTerminal(record, reason === 'REMOVED' ? terminalRemovedNotice(name) : terminalUnavailableNotice(name));
  }

  /** After a successful refresh or login: organisation, terminal check, snapshot; false when it released the terminal. */
  async onlineEntry(): Promise<boolean> {
    const { businessUnits } = await this.loadOrganization();
    this.connectivityStamp += 1;
    this.set({ connectivity: 'ONLINE', sessionExpired: false });
    const record = this.state.record;
    const client = this.state.client;
    if (!record || !client) return false;
    const configuration = record.configuration;
    const route = routeOnlineEntry({
      terminalConfigured: Boolean(configuration.terminalId),
      assignedHere: isTerminalAssignedHere(configuration, businessUnits, record.device.deviceId),
    });
    if ('release' in route) {
      await this.releaseFor(record, route.release);
      return false;
    }
    if (configuration.terminalId) {
      const snapshot = await client.syncBootstrap(configuration.terminalId);
      await this.saveSnapshotLocally(snapshot);
      this.set({ snapshot });
      await this.applyCentralPrinterProfile(configuration, snapshot);
    }
    this.set({ screen: route.screen });
    return true;
  }

  // Start-up

  private async start(): Promise<void> {
    try {
      const record = await bootstrap();
      let snapshot: OfflineSnapshot | null;
      try {
        snapshot = (await getSyncSnapshot()) as OfflineSnapshot | null;
      } catch (error) {
        // The record is kept (the access screen can be drawn); without a client the login stays refused.
        this.set({ record, counters: countersOf(record.sync) });
        throw error;
      }
      const configuration = record.configuration;
      const client = new CentralApiClient(configuration.apiBaseUrl, record.device);
      // One change, so the health loop starts once, with the client and the device set in place.
      this.set({
        record,
        counters: countersOf(record.sync),
        snapshot: snapshot ?? undefined,
        client,
        devices: buildHardware(configuration),
      });
      if (configuration.autoFullscreen && record.native) void setFullscreen(true).catch(() => {});

      const session = record.session;
      if (!session) {
        this.set({ screen: 'LOGIN' });
        return;
      }
      const sessionValid = Date.parse(session.accessExpiresAt) > this.env.now();
      try {
        const reply = await client.refresh();
        await this.persistSession(reply.user, reply.sessionExpiresAt);
        this.setUser(reply.user);
        await this.onlineEntry();
        return;
      } catch (error) {
        const current = this.state.record ?? record;
        const route = routeRefreshFailure({
          terminalConfigured: Boolean(current.configuration.terminalId),
          terminalNotFound: isTerminalNotFound(error),
          sessionValid,
        });
        if ('release' in route) {
          await this.releaseFor(current, route.release);
          return;
        }
        if (route.screen === 'WORKSPACE') {
          this.setUser({ id: session.userId, tenantId: session.tenantId, email: session.email, name: session.userName });
          // A refusal (401) means the ERP answered: it is reachable, and the shell says the session expired
          // instead of "offline".
          const refused = isSessionRefused(error);
          if (refused) this.connectivityStamp += 1;
          this.set({ connectivity: refused ? 'ONLINE' : route.connectivity, screen: 'WORKSPACE', sessionExpired: refused });
          return;
        }
      }
      this.set({ screen: 'LOGIN' });
    } catch (error) {
      this.set({
        error: failureMessage(error, START_FAILURE_MESSAGE),
        screen: 'LOGIN',
        simulatorStateUnreadable: error instanceof BrowserStateUnreadableError,
      });
    }
  }

  /** The way out of an unreadable simulator state: after the operator confirms, clear it and start again. */
  clearSimulatorData(): void {
    if (!this.env.confirm(CLEAR_SIMULATOR_CONFIRMATION)) return;
    clearBrowserState();
    this.env.reload();
  }

  // Actions of the screens

  async refreshHealth(): Promise<void> {
    if (this.healthRunning) return;
    this.healthRunning = true;
    const generation = this.healthGeneration;
    const stamp = this.connectivityStamp;
    const client = this.state.client;
    // Results of a check that outlived a restart of the health loop (new record or device set) are dropped.
    const apply = (patch: Partial<RootState>) => {
      if (generation === this.healthGeneration) this.set(patch);
    };
    const report = (error: unknown) => apply({ error: failureMessage(error, HEALTH_FAILURE_MESSAGE) });
    try {
      await Promise.all([
        client
          ? client.health().then((online) => {
            // A login or renewal that finished meanwhile knows better than a probe sent before it.
            if (stamp === this.connectivityStamp) apply({ connectivity: online ? 'ONLINE' : 'OFFLINE' });
          }, report)
          : undefined,
        getSyncStatus().then((status) => apply({ counters: countersOf(status) }), report),
        this.hub.health().then((deviceHealth) => apply({ deviceHealth }), report),
      ]);
    } finally {
      this.healthRunning = false;
    }
    // The restarted loop's immediate check found this one running and was skipped: run it now.
    if (generation !== this.healthGeneration && this.state.record) await this.refreshHealth();
  }

  /** The operator's F9: says the check runs, runs it, then says what it found. */
  async checkHealthNow(): Promise<void> {
    this.setNotice(HEALTH_CHECKING_NOTICE);
    await this.refreshHealth();
    const online = this.state.connectivity === 'ONLINE';
    const devicesInError = this.state.deviceHealth.filter((health) => health.status === 'ERROR').length;
    this.setNotice(healthCheckedNotice(online, devicesInError, this.state.sessionExpired));
  }

  async loginOnline(email: string, password: string, apiAddress: string): Promise<void> {
    const client = this.state.client;
    // Only when the start-up broke off before the client existed; the start-up error stays on screen.
    if (!client) throw new Error(NO_CLIENT_MESSAGE);
    this.set({ error: '' });
    try {
      const address = normalizeApiAddress(apiAddress);
      if (!address) throw new Error(EMPTY_ADDRESS_MESSAGE);
      client.setBaseUrl(address);
      const record = this.state.record;
      if (record && address !== record.configuration.apiBaseUrl) {
        const configuration = { ...record.configuration, apiBaseUrl: address };
        await saveTerminalConfiguration(configuration);
        this.set({ record: { ...record, configuration } });
      }
      const reply = await client.login(email, password);
      await this.persistSession(reply.user, reply.sessionExpiresAt);
      this.setUser(reply.user);
      if (await this.onlineEntry()) {
        await this.log('INFO', 'session', 'Login online concluído', { userId: reply.user.id });
      }
    } catch (error) {
      const record = this.state.record;
      try {
        if (record?.configuration.terminalId && isTerminalNotFound(error)) {
          await this.releaseFor(record, 'REMOVED');
          return;
        }
        const message = failureMessage(error, LOGIN_FAILURE_MESSAGE);
        this.set({ error: message });
        await this.log('ERROR', 'session', message);
      } catch (releaseError) {
        this.set({ error: failureMessage(releaseError, LOGIN_FAILURE_MESSAGE) });
      }
    }
  }

  async activateTerminal(companyId: string, businessUnitId: string, terminalId: string): Promise<void> {
    const { client, record } = this.state;
    if (!client || !record) return;
    this.set({ error: '' });
    const target = findActivationTarget(this.state.companies, this.state.businessUnits, {
      companyId, businessUnitId, terminalId,
    });
    if (!target) {
      this.set({ error: INVALID_SELECTION_MESSAGE });
      return;
    }
    const { company, unit, terminal } = target;
    try {
      await client.selectContext(company.id, unit.id);
      await client.registerTerminal(terminal.id, APP_VERSION);
      const snapshot = await client.syncBootstrap(terminal.id);
      await this.saveSnapshotLocally(snapshot);

      const bound: TerminalConfiguration = {
        ...(this.state.record ?? record).configuration,
        companyId: company.id,
        companyName: company.name,
        businessUnitId: unit.id,
        businessUnitName: unit.name,
        terminalId: terminal.id,
        terminalName: terminal.name,
        configuredAt: new Date(this.env.now()).toISOString(),
      };
      const configuration = await this.applyCentralPrinterProfile(bound, snapshot);
      await saveTerminalConfiguration(configuration);
      const current = this.state.record ?? record;
      this.set({
        record: { ...current, configuration },
        // The device set carries the binding (the Payer client's scope is company:unit:terminal): rebuilt now,
        // or the first card charge after an activation would run with the old, empty scope.
        devices: buildHardware(configuration),
        snapshot,
        notice: activationNotice(terminal.name, Array.isArray(snapshot.products) ? snapshot.products.length : 0),
        screen: 'WORKSPACE',
      });
      await this.log('INFO', 'device', 'Terminal vinculado ao dispositivo', {
        terminalId: terminal.id,
        deviceId: record.device.deviceId,
      });
    } catch (error) {
      this.set({ error: failureMessage(error, ACTIVATION_FAILURE_MESSAGE) });
    }
  }

  async resetAsNew(reason: string, confirmation: string): Promise<void> {
    const { client, record } = this.state;
    if (!client || !record) return;
    if (this.state.connectivity !== 'ONLINE') {
      this.set({ error: RESET_OFFLINE_MESSAGE });
      return;
    }
    this.set({ error: '' });
    try {
      const counters = countersOf(await getSyncStatus());
      await client.authorizeDeviceReset({
        previousTerminalId: record.configuration.terminalId ?? null,
        pending: counters.pending,
        failed: counters.failed,
        deadLetter: counters.deadLetter,
        reason,
      });
      await client.logout().catch(() => {});
      const result = await resetTerminalAsNew(reason, confirmation);
      const fresh = await bootstrap();
      this.lastSnapshotSave = 0;
      this.set({
        record: fresh,
        client: new CentralApiClient(fresh.configuration.apiBaseUrl, fresh.device),
        user: undefined,
        snapshot: undefined,
        counters: countersOf(fresh.sync),
        failures: [],
        settingsOpen: false,
        notice: '',
        error: '',
        screen: 'LOGIN',
      });
      this.env.alert(
        `Dispositivo resetado com segurança. ${result.eventsArchived} operação(ões) foram preservadas no arquivo local `
          + `${result.archiveId}. Entre novamente para selecionar o terminal.`,
      );
    } catch (error) {
      const message = failureMessage(error, RESET_FAILURE_MESSAGE);
      this.set({ error: message });
      await this.log('ERROR', 'device', 'Falha ao resetar terminal como novo', { message });
    }
  }

  /**
   * Logs in again from the shell after the ERP refused the session, without leaving the workspace (the sale
   * on screen and the outbox stay); sync resumes. Fails with the operator's message when refused.
   */
  async renewSession(email: string, password: string): Promise<void> {
    const client = this.state.client;
    if (!client) throw new Error(NO_CLIENT_MESSAGE);
    try {
      const reply = await client.login(email, password);
      const tenantId = this.state.user?.tenantId;
      if (tenantId && reply.user.tenantId !== tenantId) {
        await client.logout().catch(() => {});
        throw new Error(OTHER_ORGANIZATION_MESSAGE);
      }
      await this.persistSession(reply.user, reply.sessionExpiresAt);
      this.setUser(reply.user);
      this.connectivityStamp += 1;
      this.set({ sessionExpired: false, connectivity: 'ONLINE' });
      await this.log('INFO', 'session', 'Sessão renovada no terminal', { userId: reply.user.id });
    } catch (error) {
      const message = failureMessage(error, LOGIN_FAILURE_MESSAGE);
      await this.log('ERROR', 'session', message);
      throw new Error(message);
    }
  }

  /**
   * Ends the ERP session and the local one; configuration, snapshot and outbox stay. The ERP logout is sent
   * first, with the session cookie even when no token is held, and is not waited for (an unreachable ERP
   * does not keep the operator on the screen); its failure is ignored.
   */
  async logoutLocal(): Promise<void> {
    const ending = this.state.client?.logout().catch(() => {});
    try {
      await clearLocalSession();
    } catch (error) {
      this.set({ error: failureMessage(error, 'Falha ao encerrar a sessão local') });
    }
    this.set({ user: undefined, screen: 'LOGIN', settingsOpen: false, sessionExpired: false });
    await ending;
  }

  async toggleFullscreen(): Promise<void> {
    const next = !this.state.fullscreen;
    try {
      await setFullscreen(next);
    } catch (error) {
      this.set({ error: failureMessage(error, 'Falha ao alternar a tela cheia') });
    }
    this.set({ fullscreen: next });
  }

  openSettings(): void {
    if (!this.state.settingsOpen) this.set({ settingsOpen: true, settingsMessage: undefined });
  }

  // Actions of the settings panel (ui/core/settings/settingsActions.ts)

  private readonly settingsRoot: settingsActions.SettingsRoot = {
    state: () => this.state,
    set: (changes) => this.set(changes),
    loadOrganization: () => this.loadOrganization(),
    releaseTerminal: (record, notice) => this.releaseTerminal(record, notice),
    resetAsNew: (reason, confirmation) => this.resetAsNew(reason, confirmation),
    log: (level, category, message, context) => this.log(level, category, message, context),
  };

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

  reprocessEvent(eventId: string): Promise<void> {
    return settingsActions.reprocessEvent(this.settingsRoot, eventId);
  }

  resetFromSettings(reason: string, confirmation: string): Promise<void> {
    return settingsActions.resetFromPanel(this.settingsRoot, reason, confirmation);
  }

  /** The blocking confirmation dialog of this environment. */
  confirm(message: string): boolean {
    return this.env.confirm(message);
  }

  // What the root's commands act on (F1, F2, Escape; F9 and F11 are refreshHealth and toggleFullscreen).

  get settingsOpen(): boolean {
    return this.state.settingsOpen;
  }

  focusSearch(): void {
    (this.env.window?.document.getElementById('pos-search') as HTMLElement | null)?.focus();
  }

  toggleSettings(): void {
    if (this.state.settingsOpen) this.set({ settingsOpen: false });
    else this.set({ settingsOpen: true, settingsMessage: undefined });
  }

  closeSettings(): void {
    if (this.state.settingsOpen) this.set({ settingsOpen: false });
  }

  setNotice(notice: string): void {
    if (notice !== this.state.notice) this.set({ notice });
  }
}

/** Whether the sale workspace is on screen: the WORKSPACE screen with the workspace mounted in it. */
export function workspaceShown(state: RootState): boolean {
  return state.screen === 'WORKSPACE' && workspaceInputsOf(state, () => {}) !== undefined;
}

/**
 * What the workspace receives, or nothing while it may not be shown: it needs an API client and a
 * configuration with both a terminal and a business unit.
 */
export function workspaceInputsOf(
  state: RootState,
  onNotice: (notice: string) => void,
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
    onNotice,
    registerCloseGuard: registerPageCloseGuard,
  };
}

const registerPageCloseGuard = (guard: CloseGuard) => closeGuards.register(guard);

function sameKey(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, index) => value === b[index]);
}
