// The sync loop of the application root: while the terminal works online it runs one delivery cycle at once
// and again 5 s after each cycle ends, renewing the token when none is held, refreshing the offline snapshot
// after five minutes without a local save and handing the queue counters and the failure list to the root.
// A session the ERP refuses (401) ends in `sessionRefused`: the root asks the operator to log in again.
import { isSessionRefused } from '../api/CentralApiError';
import { failureMessage } from '../errors/failureMessage';
import { runRepeating } from '../root/runRepeating';
import { isTerminalNotFound } from '../root/terminalBinding';
import type { QueueCounters } from './counters';
import type { ErpUser, LoginReply, OfflineSnapshot } from '../api/types';
import type { StoredSyncEvent, SyncEngine } from './SyncEngine';

export const SYNC_LOOP_INTERVAL_MS = 5_000;
export const SNAPSHOT_REFRESH_AFTER_MS = 300_000;
const FAILURE_LIST_LIMIT = 100;

export interface SyncLoopDeps<S extends QueueCounters = QueueCounters> {
  engine: Pick<SyncEngine, 'runOnce' | 'refreshSnapshot' | 'stop'>;
  client: { readonly authenticated: boolean; refresh(): Promise<LoginReply> };
  /** The root's sync-cycle flag: shared by every loop, so a new loop never overlaps an old loop's cycle. */
  cycleFlag: { get(): boolean; set(running: boolean): void };
  /** Saves the local session for a renewed token (persistSession). */
  persistSession(user: ErpUser, sessionExpiresAt: string): Promise<void>;
  setUser(user: ErpUser): void;
  /** Time in milliseconds of the last local snapshot save; 0 when never saved. */
  lastSnapshotSaveAt(): number;
  /** Keeps a refreshed snapshot as the offline snapshot and applies its central printer profile. */
  adoptSnapshot(snapshot: OfflineSnapshot): Promise<void> | void;
  readStatus(): Promise<S>;
  readFailures(limit: number): Promise<StoredSyncEvent[]>;
  adoptQueue(status: S, failures: StoredSyncEvent[]): void;
  /** Whether a bootstrap record is held (a removed terminal can only be released then). */
  hasBootstrap(): boolean;
  terminalName(): string | null | undefined;
  releaseTerminal(notice: string): Promise<void>;
  /** The ERP answered and refused the session (a 401 on the renewal or on the batch). */
  sessionRefused(error: unknown): void;
  log(level: 'WARN', category: 'sync', message: string, context: { error: string }): Promise<void>;
  onError?: (error: unknown) => void;
  now?: () => number;
}

class LoopStopped extends Error {}

/**
 * The running loop: calling it (or `stop`) stops it and its engine (a cycle under way ends at its next step and
 * the engine notifies nothing more); `runNow` runs a cycle at once ("Sincronizar agora"), or nothing while one
 * is already running.
 */
export type SyncLoopHandle = (() => void) & { stop(): void; runNow(): Promise<void> };

export function startSyncLoop<S extends QueueCounters>(
  deps: SyncLoopDeps<S>,
  intervalMs = SYNC_LOOP_INTERVAL_MS,
): SyncLoopHandle {
  let stopped = false;
  const now = deps.now ?? Date.now;
  const checked = async <T>(step: Promise<T> | T): Promise<T> => {
    const value = await step;
    if (stopped) throw new LoopStopped();
    return value;
  };

  const cycle = async (): Promise<void> => {
    if (stopped || deps.cycleFlag.get()) return;
    deps.cycleFlag.set(true);
    try {
      if (!deps.client.authenticated) {
        const reply = await checked(deps.client.refresh());
        await checked(deps.persistSession(reply.user, reply.sessionExpiresAt));
        deps.setUser(reply.user);
      }
      await checked(deps.engine.runOnce());
      if (now() - deps.lastSnapshotSaveAt() > SNAPSHOT_REFRESH_AFTER_MS) {
        const snapshot = await checked(deps.engine.refreshSnapshot());
        await checked(deps.adoptSnapshot(snapshot));
      }
      const [status, failures] = await checked(
        Promise.all([deps.readStatus(), deps.readFailures(FAILURE_LIST_LIMIT)]),
      );
      deps.adoptQueue(status, failures);
    } catch (error) {
      if (error instanceof LoopStopped || stopped) return;
      if (isSessionRefused(error)) {
        deps.sessionRefused(error);
      } else if (isTerminalNotFound(error) && deps.hasBootstrap()) {
        const name = deps.terminalName() || 'anterior';
        await deps.releaseTerminal(
          `O terminal ${name} foi removido ou deixou de pertencer a esta organização. Selecione outro terminal.`,
        );
      } else {
        try {
          await deps.log('WARN', 'sync', 'Ciclo de sincronização não concluído', { error: failureMessage(error, String(error)) });
        } catch {
          // A log written on a failure path ignores its own failure.
        }
      }
    } finally {
      deps.cycleFlag.set(false);
    }
  };

  const stopRepeating = runRepeating(cycle, intervalMs, deps.onError);
  const stop = () => {
    stopped = true;
    stopRepeating();
    deps.engine.stop();
  };
  return Object.assign(stop, { stop, runNow: cycle });
}
