import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SystemPrinterDetails } from '../../bridge/types';
import { createQueueLister, listQueues } from './queues';

const QUEUE: SystemPrinterDetails = {
  name: 'ELGIN_I9',
  isDefault: true,
  offline: false,
  status: 'idle',
  driverName: 'Elgin i9',
  portName: 'USB001',
};

afterEach(() => {
  vi.useRealTimers();
  delete (globalThis as { __TAVRIN_IPC__?: unknown }).__TAVRIN_IPC__;
});

function lister(native = true) {
  let n = 0;
  const listSystemPrinterDetails = vi.fn(async () => [{ ...QUEUE, name: `FILA ${++n}` }]);
  const list = createQueueLister({ isNativeHost: () => native, listSystemPrinterDetails });
  return { list, listSystemPrinterDetails };
}

describe('listQueues', () => {
  it('answers an empty list outside the native host without listing', async () => {
    const { list, listSystemPrinterDetails } = lister(false);
    expect(await list()).toEqual([]);
    expect(await list(true)).toEqual([]);
    expect(listSystemPrinterDetails).not.toHaveBeenCalled();
    expect(await listQueues()).toEqual([]); // the page's lister in a plain browser
  });

  it('keeps the list for 30 s; force reads it again', async () => {
    vi.useFakeTimers();
    const { list, listSystemPrinterDetails } = lister();
    expect((await list())[0].name).toBe('FILA 1');
    vi.advanceTimersByTime(10_000);
    expect((await list())[0].name).toBe('FILA 1');
    expect(listSystemPrinterDetails).toHaveBeenCalledTimes(1);

    expect((await list(true))[0].name).toBe('FILA 2');
    vi.advanceTimersByTime(29_999);
    expect((await list())[0].name).toBe('FILA 2');
    vi.advanceTimersByTime(1);
    expect((await list())[0].name).toBe('FILA 3');
  });

  it("rejects with the host's message unchanged and keeps the previous list", async () => {
    vi.useFakeTimers();
    const listSystemPrinterDetails = vi
      .fn<() => Promise<SystemPrinterDetails[]>>()
      .mockResolvedValueOnce([QUEUE])
      .mockRejectedValueOnce('lpstat: scheduler is not running');
    const list = createQueueLister({ isNativeHost: () => true, listSystemPrinterDetails });
    await list();
    await expect(list(true)).rejects.toBe('lpstat: scheduler is not running');
    expect(await list()).toEqual([QUEUE]);
  });

  it('reads list_system_printer_details through the bridge inside the host', async () => {
    const invoke = vi.fn(async () => [QUEUE]);
    (globalThis as { __TAVRIN_IPC__?: unknown }).__TAVRIN_IPC__ = { invoke };
    expect(await listQueues(true)).toEqual([QUEUE]);
    expect(invoke.mock.calls[0].slice(0, 2)).toEqual(['list_system_printer_details', {}]);
  });
});
