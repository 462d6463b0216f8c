import { beforeEach, describe, expect, it, vi } from 'vitest';
import { workspaceInputs } from '../testing/fixtures';
import {
  missedScansMessage,
  queuedScanNotice,
  refusedScanMessage,
  ScanQueue,
  scansNotAddedMessage,
  type ScanHandler,
} from './scanQueue';
import { WorkspaceStore, type WorkspaceState } from './WorkspaceStore';

beforeEach(() => localStorage.clear());

/** A handler whose every call waits until the test lets it end, marking the store as adding meanwhile. */
function slowHandler() {
  const calls: { code: string; finish(added?: boolean): void }[] = [];
  const handler: ScanHandler = (store, code) => new Promise<boolean>((resolve) => {
    store.set({ adding: true });
    calls.push({
      code,
      finish: (added = true) => {
        store.set({ adding: false });
        resolve(added);
      },
    });
  });
  return { handler, calls };
}

function setup(handler: ScanHandler, state: Partial<WorkspaceState> = {}) {
  const store = new WorkspaceStore(workspaceInputs(), { nextFrame: (work) => work() });
  store.set(state);
  const queue = new ScanQueue(store, () => handler);
  const notices = () => vi.mocked(store.inputs.onNotice).mock.calls.map(([notice]) => notice);
  return { store, queue, notices };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('scanner reads queued in the workspace', () => {
  it('reads that come while one is being added wait, then are handled in order, each sequence once', async () => {
    const { handler, calls } = slowHandler();
    const { store, queue, notices } = setup(handler);
    const done = queue.receive({ code: 'A', sequence: 1 });
    void queue.receive({ code: 'B', sequence: 2 });
    void queue.receive({ code: 'B', sequence: 2 }); // the same read handed again (a re-render)
    void queue.receive({ code: 'C', sequence: 3 });
    expect(calls.map((call) => call.code)).toEqual(['A']);
    expect(notices()).toEqual([queuedScanNotice('B'), queuedScanNotice('C')]);

    for (const expected of ['A', 'B', 'C']) {
      await vi.waitFor(() => expect(calls.at(-1)?.code).toBe(expected));
      calls.at(-1)!.finish();
    }
    await done;
    expect(calls.map((call) => call.code)).toEqual(['A', 'B', 'C']);
    expect(store.state.error).toBe('');
  });

  it("waits for an addition the operator started (or any busy step) before handling a read", async () => {
    const handled: string[] = [];
    const { store, queue, notices } = setup((_store, code) => {
      handled.push(code);
      return true;
    }, { adding: true });
    const done = queue.receive({ code: '789', sequence: 1 });
    await flush();
    expect(handled).toEqual([]);
    expect(notices()).toEqual([queuedScanNotice('789')]);
    store.set({ adding: false, busy: true });
    await flush();
    expect(handled).toEqual([]);
    store.set({ busy: false });
    await done;
    expect(handled).toEqual(['789']);
  });

  it.each<[string, Partial<WorkspaceState>]>([
    ['a finalisation runs', { finalizing: true }],
    ['the payment dialog is open', { paymentOpen: true }],
    ['the discount dialog is open', { discountOpen: true }],
    ['a prompt is open', { prompt: { title: 't', label: 'l', input: '', id: 1, errorsFrom: 0 } }],
  ])('a read that comes while %s is refused with its code, never dropped silently', async (_case, blocking) => {
    const handler = vi.fn(() => true);
    // The wedge typed the code into the code field: refused, it is emptied for the next one.
    const { store, queue } = setup(handler, { ...blocking, searchText: '789' });
    await queue.receive({ code: '789', sequence: 1 });
    expect(handler).not.toHaveBeenCalled();
    expect(store.state.error).toBe(refusedScanMessage('789'));
    expect(store.state.searchText).toBe('');
  });

  it.each<[string, boolean]>([['not found', false], ['added', true]])(
    'a read %s leaves the code field empty, so the next code is not glued to it',
    async (_case, added) => {
      const handler = vi.fn((store: WorkspaceStore) => {
        // What an addition does itself; a read that found nothing leaves the field as the wedge typed it.
        if (added) store.set({ searchText: '' });
        return added;
      });
      const { store, queue } = setup(handler, { searchText: '7890000000999' });
      await queue.receive({ code: '7890000000999', sequence: 1 });
      expect(store.state.searchText).toBe('');
    },
  );

  it('a read that comes during a finalisation is not kept for the next sale, and its refusal outlives the finalisation', async () => {
    const handler = vi.fn(() => true);
    const { store, queue } = setup(handler, { finalizing: true, busy: true });
    await queue.receive({ code: '789', sequence: 1 });
    // The finalisation's last steps clear the error line (a refresh after the sale).
    store.set({ error: '' });
    store.set({ finalizing: false });
    store.set({ busy: false, sale: null });
    await flush();
    expect(handler).not.toHaveBeenCalled();
    expect(store.state.error).toBe(refusedScanMessage('789'));
  });

  it('a read whose turn comes after the payment was opened is refused with its code', async () => {
    const { handler, calls } = slowHandler();
    const { store, queue } = setup(handler);
    const done = queue.receive({ code: 'A', sequence: 1 });
    void queue.receive({ code: 'B', sequence: 2 });
    calls[0].finish(true);
    store.set({ paymentOpen: true }); // F10 right as the first addition ended
    await done;
    expect(calls.map((call) => call.code)).toEqual(['A']);
    expect(store.state.error).toBe(refusedScanMessage('B'));
  });

  it('says how many reads never reached the workspace when sequence numbers are skipped', async () => {
    const handler = vi.fn((_store: WorkspaceStore, _code: string) => true);
    const { store, queue } = setup(handler);
    await queue.receive({ code: '', sequence: 4 }); // shown after four reads of an earlier workspace: none of them is ours
    await queue.receive({ code: 'A', sequence: 5 });
    expect(store.state.error).toBe('');
    await queue.receive({ code: 'D', sequence: 8 });
    expect(handler.mock.calls.map(([, code]) => code)).toEqual(['A', 'D']);
    expect(store.state.error).toBe(missedScansMessage(2));
  });

  it('after several reads in one go lists the codes not added; a single read keeps its own message', async () => {
    const { handler, calls } = slowHandler();
    const { store, queue } = setup(handler);
    const done = queue.receive({ code: 'A', sequence: 1 });
    void queue.receive({ code: 'B', sequence: 2 });
    void queue.receive({ code: 'C', sequence: 3 });
    calls[0].finish(false);
    await vi.waitFor(() => expect(calls).toHaveLength(2));
    store.setError('Produto sem preço'); // B's own failure, on screen when the run ends with C added
    calls[1].finish(false);
    await vi.waitFor(() => expect(calls).toHaveLength(3));
    store.setError('');
    calls[2].finish(true);
    await done;
    expect(store.state.error).toBe(scansNotAddedMessage(['A', 'B']));

    store.setError('Nenhum produto encontrado');
    const alone = queue.receive({ code: 'X', sequence: 4 });
    calls[3].finish(false);
    await alone;
    expect(store.state.error).toBe('Nenhum produto encontrado');
  });

  it('a handler that throws counts as not added', async () => {
    const { store, queue } = setup((_store, code) => {
      if (code === 'A') throw new Error('falhou');
      return true;
    }, { busy: true });
    const done = queue.receive({ code: 'A', sequence: 1 });
    void queue.receive({ code: 'B', sequence: 2 });
    store.set({ busy: false });
    await done;
    expect(store.state.error).toBe(scansNotAddedMessage(['A']));
  });

  it('once the workspace left the screen, reads still waiting are never handled', async () => {
    const { handler, calls } = slowHandler();
    const { queue } = setup(handler);
    const done = queue.receive({ code: 'A', sequence: 1 });
    void queue.receive({ code: 'B', sequence: 2 });
    queue.stop();
    calls[0].finish();
    await done;
    await flush();
    expect(calls.map((call) => call.code)).toEqual(['A']);
  });
});
