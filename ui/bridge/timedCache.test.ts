import { afterEach, describe, expect, it, vi } from 'vitest';
import { createTimedCache } from './timedCache';

/** A loader whose loads are settled by hand. */
function manualLoader<T>() {
  const pending: Array<{ resolve: (value: T) => void; reject: (error: unknown) => void }> = [];
  const loader = vi.fn(
    () =>
      new Promise<T>((resolve, reject) => {
        pending.push({ resolve, reject });
      }),
  );
  return { loader, pending };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('createTimedCache', () => {
  it('serves the cached value within the time-to-live and loads again after it, or when forced', async () => {
    vi.useFakeTimers();
    let n = 0;
    const loader = vi.fn(async () => ++n);
    const get = createTimedCache(loader, 30_000);

    expect(await get()).toBe(1);
    vi.advanceTimersByTime(10_000);
    expect(await get()).toBe(1);
    expect(loader).toHaveBeenCalledTimes(1);

    expect(await get(true)).toBe(2);
    vi.advanceTimersByTime(29_999);
    expect(await get()).toBe(2);
    vi.advanceTimersByTime(1);
    expect(await get()).toBe(3);
    expect(loader).toHaveBeenCalledTimes(3);
  });

  it('shares one load in flight between every caller, a forced one included', async () => {
    const { loader, pending } = manualLoader<string[]>();
    const get = createTimedCache(loader, 30_000);
    const first = get();
    const second = get();
    const forced = get(true);
    expect(loader).toHaveBeenCalledTimes(1);
    expect(second).toBe(first);
    expect(forced).toBe(first);

    pending[0].resolve(['TERMICA']);
    await expect(Promise.all([first, second, forced])).resolves.toEqual([['TERMICA'], ['TERMICA'], ['TERMICA']]);
    const reload = get(true);
    expect(loader).toHaveBeenCalledTimes(2);
    pending[1].resolve(['TERMICA', 'A4']);
    await expect(reload).resolves.toEqual(['TERMICA', 'A4']);
  });

  it('keeps the previous value after a failed load and hands the failure to every sharer', async () => {
    vi.useFakeTimers();
    const { loader, pending } = manualLoader<string>();
    const get = createTimedCache(loader, 1_000);

    const firstLoad = get();
    pending[0].resolve('antigo');
    await expect(firstLoad).resolves.toBe('antigo');

    const a = get(true);
    const b = get();
    pending[1].reject('lpstat falhou');
    await expect(a).rejects.toBe('lpstat falhou');
    await expect(b).rejects.toBe('lpstat falhou');

    // The old entry is still served while it lives, and the failure did not stick.
    await expect(get()).resolves.toBe('antigo');
    expect(loader).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1_000);
    const retry = get();
    pending[2].resolve('novo');
    await expect(retry).resolves.toBe('novo');
  });

  it('turns a loader that throws at once into a rejected load', async () => {
    const get = createTimedCache<number>(() => {
      throw new Error('falhou');
    }, 1_000);
    await expect(get()).rejects.toThrow('falhou');
    await expect(get()).rejects.toThrow('falhou');
  });
});
