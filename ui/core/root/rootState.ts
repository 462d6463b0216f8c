// The application root's state, its environment and the core every part of the root works through: the
// state, `set` (which notifies the view and lets the loops follow), the environment's dialogs and clock, and
// the local log. The parts (session, connectivity, terminal binding, devices, exits, start-up) each take a
// `RootCore`; RootController composes them.
import type { CentralApiClient } from '../api/CentralApiClient';
import type { BusinessUnit, Company, ErpUser, OfflineSnapshot } from '../api/types';
import { administrativePinCheckAvailable, appendLocalLog, verifyAdministrativePin } from '../../bridge/commands';
import { authorizeManager, type Authorization, type PrivilegedAction } from '../authorization/managerAuthorization';
import type { BootstrapData, LocalLog } from '../../bridge/types';
import type { PanelNotice } from '../settings/settingsRules';
import type { BarcodeEvent } from '../shell/workspaceSlot';
import { NO_COUNTERS, type QueueCounters } from '../sync/counters';
import type { StoredSyncEvent, SyncMetrics } from '../sync/SyncEngine';
import type { UpdateStatus } from './updates';
import type { Connectivity, Screen } from './boot';
import { defaultHardwareSettings } from '../../devices/buildHardware';
import { terminalHardware } from '../authorization/homologation';
import type { DeviceHealth, DeviceSet } from '../../devices/types';

export const HEALTH_INTERVAL_MS = 10_000;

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
  /** The last scanner read of the workspace on screen; back to empty whenever the workspace is left. */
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
  /** The action the manager's PIN dialog is open for, if any. */
  pinRequest?: PrivilegedAction;
}

export const NO_BARCODE: BarcodeEvent = Object.freeze({ code: '', sequence: 0 });

export function initialState(): RootState {
  return {
    screen: 'BOOT',
    companies: [],
    businessUnits: [],
    connectivity: 'CHECKING',
    sessionExpired: false,
    counters: { ...NO_COUNTERS },
    devices: terminalHardware(defaultHardwareSettings),
    deviceHealth: [],
    barcode: NO_BARCODE,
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

export type ResolvedEnvironment = Required<Omit<RootEnvironment, 'window'>> & { window?: Window };

export function resolveEnvironment(env: RootEnvironment): ResolvedEnvironment {
  return {
    window: env.window ?? (typeof window === 'undefined' ? undefined : window),
    now: env.now ?? Date.now,
    alert: env.alert ?? ((message) => globalThis.alert?.(message)),
    confirm: env.confirm ?? ((message) => globalThis.confirm?.(message) ?? false),
    reload: env.reload ?? (() => globalThis.location?.reload()),
    healthIntervalMs: env.healthIntervalMs ?? HEALTH_INTERVAL_MS,
  };
}

/** What every part of the root works through. */
export interface RootCore {
  readonly env: ResolvedEnvironment;
  state(): RootState;
  set(changes: Partial<RootState>): void;
  /** Writes one local log row without letting a failure of the log itself escape. */
  log(level: string, category: string, message: string, context?: unknown): Promise<void>;
  /**
   * Bumped whenever a login or renewal proves the ERP reachable, or a workspace call finds it silent: a health
   * probe started before it is not applied (connectivity.ts).
   */
  connectivityStamp: number;
  /** When the offline snapshot was last saved here (ms; 0 when never): the sync loop refreshes it after a while. */
  lastSnapshotSave: number;
  /**
   * Asks for the manager's PIN (the root's PIN dialog), checks it natively and logs the grant; a refusal's
   * message is for the caller to show (empty when the operator cancelled).
   */
  authorize(action: PrivilegedAction, detail?: Record<string, unknown>): Promise<Authorization>;
}

/** The store behind RootCore: state, listeners and the hook that lets the loops follow each change. */
export class RootStore implements RootCore {
  private current: RootState = initialState();
  private readonly listeners = new Set<() => void>();
  connectivityStamp = 0;
  lastSnapshotSave = 0;

  constructor(readonly env: ResolvedEnvironment, private readonly afterChange: () => void) {}

  readonly state = (): RootState => this.current;

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  set(changes: Partial<RootState>): void {
    const next = { ...this.current, ...changes };
    // A read belongs to the workspace that was on screen when it came: leaving the workspace forgets it, so
    // the next workspace never replays a code nobody scanned for it.
    if (this.current.screen === 'WORKSPACE' && next.screen !== 'WORKSPACE') next.barcode = NO_BARCODE;
    this.current = next;
    for (const listener of [...this.listeners]) listener();
    this.afterChange();
  }

  private pinAnswer: ((pin: string | undefined) => void) | undefined;

  /** Opens the PIN dialog for `action`; a dialog already open is answered as cancelled. */
  askPin(action: PrivilegedAction): Promise<string | undefined> {
    this.pinAnswer?.(undefined);
    return new Promise((resolve) => {
      this.pinAnswer = resolve;
      this.set({ pinRequest: action });
    });
  }

  /** The dialog's answer: the PIN typed, or nothing when cancelled. */
  answerPin(pin: string | undefined): void {
    const answer = this.pinAnswer;
    this.pinAnswer = undefined;
    if (this.current.pinRequest !== undefined) this.set({ pinRequest: undefined });
    answer?.(pin);
  }

  authorize(action: PrivilegedAction, detail?: Record<string, unknown>): Promise<Authorization> {
    return authorizeManager(
      {
        pinCheckAvailable: administrativePinCheckAvailable,
        askPin: (asked) => this.askPin(asked),
        verify: verifyAdministrativePin,
        log: appendLocalLog,
      },
      action,
      detail,
    );
  }

  async log(level: string, category: string, message: string, context?: unknown): Promise<void> {
    try {
      await appendLocalLog(level, category, message, context);
    } catch {
      // A log written on a failure path ignores its own failure.
    }
  }
}

export const sameUser = (a: ErpUser | undefined, b: ErpUser | undefined): boolean =>
  a === b || (a !== undefined && b !== undefined && a.id === b.id && (a.tenantId ?? null) === (b.tenantId ?? null)
    && a.email === b.email && a.name === b.name);

export function sameKey(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, index) => value === b[index]);
}
