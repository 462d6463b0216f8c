import { afterEach, describe, expect, it, vi } from 'vitest';
import { runRepeating } from './runRepeating';

describe('runRepeating', () => {
  afterEach(() => vi.useRealTimers());

  it('runs at once, waits the interval after each run ends, survives failures and stops', async () => {
    vi.useFakeTimers();
    const starts: number[] = [];
    const errors: unknown[] = [];
    let n = 0;
    const task = async () => {
      starts.push(Date.now());
      n += 1;
      await new Promise((resolve) => setTimeout(resolve, 300)); // a slow run delays the next one
      if (n === 2) throw new Error('falhou');
    };
    const t0 = Date.now();
    const stop = runRepeating(task, 1_000, (error) => errors.push(error));
    expect(starts).toEqual([t0]);
    await vi.advanceTimersByTimeAsync(1_300);
    expect(starts).toEqual([t0, t0 + 1_300]);
    await vi.advanceTimersByTimeAsync(1_300);
    expect(starts).toEqual([t0, t0 + 1_300, t0 + 2_600]);
    expect(errors).toEqual([new Error('falhou')]);
    await vi.advanceTimersByTimeAsync(300); // third run ends, fourth scheduled
    stop();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(starts).toHaveLength(3);
  });

  it('lets a run under way finish after stop but schedules nothing more', async () => {
    vi.useFakeTimers();
    let finished = 0;
    const task = vi.fn(async () => {
      await new Promise((resolve) => setTimeout(resolve, 500));
      finished += 1;
    });
    const stop = runRepeating(task, 100);
    stop();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(task).toHaveBeenCalledTimes(1);
    expect(finished).toBe(1);
  });

  it('sends synchronous failures to the console by default', async () => {
    vi.useFakeTimers();
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const stop = runRepeating(() => { throw new Error('x'); }, 100);
    await vi.advanceTimersByTimeAsync(250);
    stop();
    expect(spy).toHaveBeenCalledTimes(3);
    spy.mockRestore();
  });
});
