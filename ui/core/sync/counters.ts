// The outbox counters as the store reports them (get_sync_status) and as the root, the recovery screen and
// the reset request carry them.

import type { QueueCounters } from '../../bridge/types';

export type { QueueCounters };

export const NO_COUNTERS: QueueCounters = Object.freeze({ pending: 0, failed: 0, deadLetter: 0 });

/** The three counters of a status report (absent ones read as zero), without its other fields. */
export function countersOf(status: Partial<QueueCounters> | undefined): QueueCounters {
  return {
    pending: status?.pending ?? 0,
    failed: status?.failed ?? 0,
    deadLetter: status?.deadLetter ?? 0,
  };
}

export function unsyncedTotal(counters: QueueCounters): number {
  return counters.pending + counters.failed + counters.deadLetter;
}

export function hasUnsyncedEvents(counters: QueueCounters): boolean {
  return unsyncedTotal(counters) > 0;
}
