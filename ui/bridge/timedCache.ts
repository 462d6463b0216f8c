// Single-flight cache with a time-to-live: at most one cached value and at most one load in flight.
// A load in flight is shared by every caller, `force` included; a failed load keeps the previous
// value and reaches every caller that shared it.

export type TimedCacheGetter<T> = (force?: boolean) => Promise<T>;

export function createTimedCache<T>(loader: () => Promise<T>, ttlMs: number): TimedCacheGetter<T> {
  let cached: { value: T; expiresAt: number } | undefined;
  let inFlight: Promise<T> | undefined;

  return (force = false) => {
    if (inFlight) return inFlight;
    if (!force && cached && cached.expiresAt > Date.now()) return Promise.resolve(cached.value);

    let load: Promise<T>;
    try {
      load = Promise.resolve(loader());
    } catch (error) {
      load = Promise.reject(error);
    }
    const current = load.then(
      (value) => {
        cached = { value, expiresAt: Date.now() + ttlMs };
        if (inFlight === current) inFlight = undefined;
        return value;
      },
      (error: unknown) => {
        if (inFlight === current) inFlight = undefined;
        throw error;
      },
    );
    inFlight = current;
    return current;
  };
}
