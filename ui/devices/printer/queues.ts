// The system's print queues as the printers and the settings panel read them: one list shared by the whole
// page, kept for 30 s, read only inside the native host (a plain browser has no queues).
import { listSystemPrinterDetails } from '../../bridge/commands';
import { isNativeHost } from '../../bridge/native';
import { createTimedCache } from '../../bridge/timedCache';
import type { SystemPrinterDetails } from '../../bridge/types';

export const QUEUE_LIST_TTL_MS = 30_000;

/** Answers the queues; `force` bypasses the cached list (a listing already under way is still shared). */
export type QueueLister = (force?: boolean) => Promise<SystemPrinterDetails[]>;

export interface QueueListPorts {
  isNativeHost: () => boolean;
  listSystemPrinterDetails: () => Promise<SystemPrinterDetails[]>;
}

/** A lister with its own cache; the page uses the one `listQueues` below. A failed listing rejects with the host's message. */
export function createQueueLister(
  ports: QueueListPorts = { isNativeHost, listSystemPrinterDetails },
  ttlMs = QUEUE_LIST_TTL_MS,
): QueueLister {
  const cached = createTimedCache(() => ports.listSystemPrinterDetails(), ttlMs);
  return (force = false) => (ports.isNativeHost() ? cached(force) : Promise.resolve([]));
}

export const listQueues: QueueLister = createQueueLister();
