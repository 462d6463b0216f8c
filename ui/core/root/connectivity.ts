// What happens when the ERP answers or stops answering: the health loop (every HEALTH_INTERVAL_MS, and on the
// browser's online event) sets the connectivity, the queue counters and the device health; the sync loop runs
// only while the workspace is on screen, online, with a session the ERP accepts. When the ERP stops answering
// the health probe sets OFFLINE, the sync loop stops, and the workspace carries on offline (its sales go to the
// outbox); the next probe that reaches the ERP sets ONLINE and the sync loop delivers the outbox in order.
// A refused session (401) does not take the terminal offline: the ERP answered, the shell asks for a login.
import type { CentralApiClient } from '../api/CentralApiClient';
import type { ErpUser, OfflineSnapshot } from '../api/types';
import {
  appendLocalLog,
  completeSyncEvents,
  getDueSyncEvents,
  getSyncStatus,
  listFailedSyncEvents,
} from '../../bridge/commands';
import { failureMessage } from '../errors/failureMessage';
import { countersOf } from '../sync/counters';
import { SyncEngine, clientSyncTransport } from '../sync/SyncEngine';
import { startSyncLoop } from '../sync/syncLoop';
import type { DeviceHub } from '../../devices/DeviceHub';
import { runRepeating } from './runRepeating';
import { sameKey, type RootCore, type RootState } from './rootState';

export const HEALTH_FAILURE_MESSAGE = 'Falha ao consultar dispositivos';
/** How long one check of a health round may take: one that never answers must not stop the loop. */
export const HEALTH_CHECK_TIMEOUT_MS = 10_000;
export const HEALTH_CHECK_TIMED_OUT = {
  erp: 'O ERP não respondeu à verificação a tempo',
  queue: 'A fila local não respondeu à verificação a tempo',
  devices: 'Os dispositivos não responderam à verificação a tempo',
} as const;

/** The work's outcome, or a rejection with `message` once `ms` have passed without one. */
function withinTime<T>(work: Promise<T>, ms: number, message: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_resolve, reject) => {
    timer = setTimeout(() => reject(new Error(message)), ms);
  });
  return Promise.race([work, late]).finally(() => clearTimeout(timer));
}
export const HEALTH_CHECKING_NOTICE = 'Verificando conexão e dispositivos…';

export function healthCheckedNotice(online: boolean, devicesInError: number, sessionExpired = false): string {
  const api = !online ? 'API inacessível, modo offline'
    : sessionExpired ? 'API online, mas a sessão expirou: entre novamente para sincronizar' : 'API online';
  return `Verificação concluída: ${api} · ${devicesInError} dispositivo(s) com erro.`;
}

/** What the loops need from the other parts of the root. */
export interface ConnectivityDeps {
  hub(): DeviceHub;
  persistSession(user: ErpUser, sessionExpiresAt: string): Promise<void>;
  setUser(user: ErpUser): void;
  saveSnapshotLocally(snapshot: OfflineSnapshot): Promise<void>;
  adoptSnapshot(snapshot: OfflineSnapshot): Promise<void>;
  sessionRefused(error: unknown): void;
  /** The ERP took the terminal away during a sync: the release goes through the one way out. */
  releaseTerminal(notice: string): Promise<void>;
}

export class ConnectivityLoops {
  private healthRunning = false;
  // Bumped whenever the health loop restarts: a check still under way from before it is ignored.
  private healthGeneration = 0;
  private syncCycleRunning = false;
  private stopHealth: (() => void) | undefined;
  private healthKey: unknown[] = [];
  private stopSync: (() => void) | undefined;
  private runSyncNow: (() => Promise<void>) | undefined;
  private syncKey: unknown[] = [];

  constructor(private readonly core: RootCore, private readonly deps: ConnectivityDeps) {}

  /** The browser's online and offline events: a check at once, or offline at once. */
  listen(win: Window): () => void {
    const onOnline = () => void this.refreshHealth();
    const onOffline = () => this.core.set({ connectivity: 'OFFLINE' });
    win.addEventListener('online', onOnline);
    win.addEventListener('offline', onOffline);
    return () => {
      win.removeEventListener('online', onOnline);
      win.removeEventListener('offline', onOffline);
    };
  }

  /** Restarts the loops whose inputs changed. */
  reconcile(s: RootState): void {
    const healthKey = [s.record, s.devices];
    if (!sameKey(healthKey, this.healthKey)) {
      this.healthKey = healthKey;
      this.stopHealth?.();
      this.healthGeneration += 1;
      this.stopHealth = s.record
        ? runRepeating(() => this.refreshHealth(), this.core.env.healthIntervalMs, () => {})
        : undefined;
    }

    const syncKey = [s.client, s.record, s.record?.configuration, s.connectivity, s.screen, s.user, s.sessionExpired];
    if (!sameKey(syncKey, this.syncKey)) {
      this.syncKey = syncKey;
      this.stopSync?.();
      this.stopSync = undefined;
      this.runSyncNow = undefined;
      const terminalId = s.record?.configuration?.terminalId;
      if (s.client && terminalId && s.user && s.connectivity === 'ONLINE' && s.screen === 'WORKSPACE'
        && !s.sessionExpired) {
        this.startSync(s.client, terminalId);
      }
    }
  }

  stop(): void {
    this.stopHealth?.();
    this.stopHealth = undefined;
    this.healthKey = [];
    this.stopSync?.();
    this.stopSync = undefined;
    this.runSyncNow = undefined;
    this.syncKey = [];
  }

  /**
   * A workspace call got no answer from the ERP while the terminal counted as online: offline at once, as on
   * the browser's offline event, so the next steps take the offline path instead of waiting again; a probe
   * sent before this is not applied, the next one decides when the terminal is online again.
   */
  noAnswer(): void {
    if (this.core.state().connectivity !== 'ONLINE') return;
    this.core.connectivityStamp += 1;
    this.core.set({ connectivity: 'OFFLINE' });
  }

  /** Runs a delivery cycle now (the workspace's "Sincronizar agora"); false when sync is not running. */
  async syncNow(): Promise<boolean> {
    const run = this.runSyncNow;
    if (!run) return false;
    await run();
    return true;
  }

  private startSync(client: CentralApiClient, terminalId: string): void {
    const engine = new SyncEngine({
      store: {
        due: (limit) => getDueSyncEvents(limit),
        completeAll: (completions) => completeSyncEvents(completions),
        saveSnapshot: (snapshot) => this.deps.saveSnapshotLocally(snapshot),
      },
      transport: clientSyncTransport(client, terminalId),
      notify: (syncMetrics) => this.core.set({ syncMetrics }),
    });
    const loop = startSyncLoop({
      engine,
      client,
      cycleFlag: {
        get: () => this.syncCycleRunning,
        set: (running) => {
          this.syncCycleRunning = running;
        },
      },
      persistSession: (user, expiresAt) => this.deps.persistSession(user, expiresAt),
      setUser: (user) => this.deps.setUser(user),
      lastSnapshotSaveAt: () => this.core.lastSnapshotSave,
      adoptSnapshot: (snapshot) => this.deps.adoptSnapshot(snapshot),
      readStatus: () => getSyncStatus(),
      readFailures: (limit) => listFailedSyncEvents(limit),
      adoptQueue: (status, failures) => this.core.set({ counters: countersOf(status), failures }),
      sessionRefused: (error) => this.deps.sessionRefused(error),
      hasBootstrap: () => this.core.state().record !== undefined,
      terminalName: () => this.core.state().record?.configuration.terminalName,
      releaseTerminal: (notice) => this.deps.releaseTerminal(notice),
      log: (level, category, message, context) => appendLocalLog(level, category, message, context),
      onError: () => {},
      now: this.core.env.now,
    });
    this.stopSync = loop.stop;
    this.runSyncNow = loop.runNow;
  }

  async refreshHealth(): Promise<void> {
    if (this.healthRunning) return;
    this.healthRunning = true;
    const generation = this.healthGeneration;
    const stamp = this.core.connectivityStamp;
    const client = this.core.state().client;
    // Results of a check that outlived a restart of the health loop (new record or device set) are dropped.
    const apply = (patch: Partial<RootState>) => {
      if (generation === this.healthGeneration) this.core.set(patch);
    };
    const report = (error: unknown) => apply({ error: failureMessage(error, HEALTH_FAILURE_MESSAGE) });
    // Each check has its own time-out: a device (or the store) that never answers leaves the others' results
    // applied and the next round free to run.
    const checked = <T>(work: () => Promise<T>, message: string) =>
      withinTime(Promise.resolve().then(work), HEALTH_CHECK_TIMEOUT_MS, message);
    try {
      await Promise.all([
        client
          ? checked(() => client.health(), HEALTH_CHECK_TIMED_OUT.erp).then((online) => {
            // A login or renewal that finished meanwhile knows better than a probe sent before it.
            if (stamp === this.core.connectivityStamp) apply({ connectivity: online ? 'ONLINE' : 'OFFLINE' });
          }, report)
          : undefined,
        checked(() => getSyncStatus(), HEALTH_CHECK_TIMED_OUT.queue)
          .then((status) => apply({ counters: countersOf(status) }), report),
        checked(() => this.deps.hub().health(), HEALTH_CHECK_TIMED_OUT.devices)
          .then((deviceHealth) => apply({ deviceHealth }), report),
      ]);
    } finally {
      this.healthRunning = false;
    }
    // The restarted loop's immediate check found this one running and was skipped: run it now.
    if (generation !== this.healthGeneration && this.core.state().record) await this.refreshHealth();
  }

  /** The operator's F9: says the check runs, runs it, then says what it found. */
  async checkHealthNow(setNotice: (notice: string) => void): Promise<void> {
    setNotice(HEALTH_CHECKING_NOTICE);
    await this.refreshHealth();
    const s = this.core.state();
    const devicesInError = s.deviceHealth.filter((health) => health.status === 'ERROR').length;
    setNotice(healthCheckedNotice(s.connectivity === 'ONLINE', devicesInError, s.sessionExpired));
  }
}
