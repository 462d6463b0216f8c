import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DeviceHub } from '../../devices/DeviceHub';
import type { DeviceHealth } from '../../devices/types';
import { ConnectivityLoops, HEALTH_CHECK_TIMED_OUT, HEALTH_CHECK_TIMEOUT_MS, type ConnectivityDeps } from './connectivity';
import { RootStore, resolveEnvironment } from './rootState';

const READY: DeviceHealth[] = [{ kind: 'SCALE', name: 'Balança serial', status: 'READY', message: '/dev/ttyS0 · 9600 bps' }];

afterEach(() => {
  vi.useRealTimers();
});

describe('the health loop', () => {
  // A device whose check never answers (a host command stuck on a port): the round ends on its own time-out,
  // says so, and the next round runs and applies what the devices say then.
  it('a device check that never answers does not stop the next rounds', async () => {
    vi.useFakeTimers();
    const core = new RootStore(resolveEnvironment({ healthIntervalMs: 60_000 }), () => {});
    const checks: (() => Promise<DeviceHealth[]>)[] = [() => new Promise(() => {}), async () => READY];
    const hub = { health: vi.fn(() => checks.shift()!()) } as unknown as DeviceHub;
    const loops = new ConnectivityLoops(core, { hub: () => hub } as unknown as ConnectivityDeps);

    let finished = false;
    const first = loops.refreshHealth().then(() => {
      finished = true;
    });
    await vi.advanceTimersByTimeAsync(HEALTH_CHECK_TIMEOUT_MS - 1);
    expect(finished).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await first;
    expect(core.state().error).toBe(HEALTH_CHECK_TIMED_OUT.devices);
    expect(core.state().deviceHealth).toEqual([]);

    await loops.refreshHealth();
    expect(hub.health).toHaveBeenCalledTimes(2);
    expect(core.state().deviceHealth).toEqual(READY);
  });
});
