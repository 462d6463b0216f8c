import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  beginSaleFinalization,
  completeSyncEvent,
  getDueSyncEvents,
  listUnfinishedSaleFinalizations,
} from '../../bridge/commands';
import { openModal } from '../../core/modal/modalStack';
import { OPEN_CASH, saleFixture, snapshotFixture, workspaceInputs } from '../testing/fixtures';
import {
  CASH_NOT_KEPT_MESSAGE,
  interruptedRecordedMessage,
  interruptedUnrecordedMessage,
  NO_SNAPSHOT_MESSAGE,
  OPERATION_FAILED_MESSAGE,
  SALES_HISTORY_LIMIT,
  WorkspaceStore,
} from './WorkspaceStore';

beforeEach(() => localStorage.clear());

function storeWith(change: Parameters<typeof workspaceInputs>[0] = {}) {
  let id = 0;
  return new WorkspaceStore(workspaceInputs(change), {
    now: () => new Date('2026-12-15T10:00:00.000Z'),
    randomUUID: () => `uuid-${++id}`,
    nextFrame: (work) => work(),
  });
}

describe('busy runner', () => {
  it.each<[string, unknown, string]>([
    ['an error object', new Error('Caixa já aberto'), 'Caixa já aberto'],
    ['a host message', 'PIN inválido', 'PIN inválido'],
    ['a failure without text', new Error(''), OPERATION_FAILED_MESSAGE],
  ])('a step that throws %s yields nothing and shows its message', async (_label, failure, shown) => {
    const store = storeWith();
    const outcome = await store.runBusy(async () => {
      expect(store.state.busy).toBe(true);
      throw failure;
    });
    expect(outcome).toEqual({ ok: false });
    expect(store.state).toMatchObject({ busy: false, error: shown });
  });

  it('clears the error before a step, except while a finalisation runs', async () => {
    const store = storeWith();
    store.set({ error: 'antes' });
    await store.runBusy(async () => 1);
    expect(store.state.error).toBe('');
    store.set({ error: 'cobrança recusada', finalizing: true });
    expect(await store.runBusy(async () => 2)).toEqual({ ok: true, value: 2 });
    expect(store.state.error).toBe('cobrança recusada');
  });
});

describe('prompt dialog', () => {
  it('answers the typed text, an empty text when not required, nothing when cancelled', async () => {
    const store = storeWith();
    const typed = store.prompt({ title: 'Sangria', label: 'Motivo' });
    expect(store.state.prompt).toMatchObject({ title: 'Sangria', input: '', inputType: 'text', required: false });
    store.setPromptInput('troco');
    store.answerPrompt(true);
    expect(await typed).toBe('troco');

    const empty = store.prompt({ title: 'Sangria', label: 'Motivo' });
    store.answerPrompt(true);
    expect(await empty).toBe('');

    const cancelled = store.prompt({ title: 'PIN', label: 'PIN do gerente', inputType: 'password', required: true });
    store.setPromptInput('1234');
    store.answerPrompt(false);
    expect(await cancelled).toBeUndefined();
    expect(store.state.prompt).toBeNull();
  });

  it('blocks the shortcuts and searches while open', () => {
    const store = storeWith();
    expect([store.shortcutsBlocked(), store.searchBlocked()]).toEqual([false, false]);
    void store.prompt({ title: 't', label: 'l' });
    expect([store.shortcutsBlocked(), store.searchBlocked()]).toEqual([true, true]);
  });
});

describe('offline event recorder', () => {
  it('builds the event from the snapshot and the identity and enqueues it with the local state', async () => {
    const store = storeWith();
    const event = await store.recordOfflineEvent('CashSession', 'cx-9', 'CASH_OPENED', { cashSessionId: 'cx-9' }, { id: 'cx-9' });
    expect(event).toEqual({
      eventId: 'uuid-1', aggregateType: 'CashSession', aggregateId: 'cx-9', eventType: 'CASH_OPENED',
      payload: { cashSessionId: 'cx-9' }, tenantId: 'tenant-1', companyId: 'c-1', businessUnitId: 'bu-1', terminalId: 't-1',
      userId: 'op-1', deviceId: store.inputs.offlineIdentity.deviceId,
      occurredAt: '2026-12-15T10:00:00.000Z', createdAt: '2026-12-15T10:00:00.000Z', idempotencyKey: 'uuid-2',
    });
    const [stored] = await getDueSyncEvents();
    expect(stored).toMatchObject({ eventId: 'uuid-1', eventType: 'CASH_OPENED', idempotencyKey: 'uuid-2' });
  });

  it('fails without a snapshot and writes nothing', async () => {
    const store = storeWith({ offlineSnapshot: undefined });
    await expect(store.recordOfflineEvent('Sale', 's', 'SALE_COMPLETED', {})).rejects.toThrow(NO_SNAPSHOT_MESSAGE);
    expect(await getDueSyncEvents()).toEqual([]);
  });
});

describe('refresh and new sale', () => {
  it('offline keeps a cash session already held and reads the lists from the snapshot', async () => {
    const store = storeWith({
      offlineSnapshot: snapshotFixture({ currentCash: null, customers: [{ id: 'cli-1', name: 'Bia' }] }),
    });
    const held = { ...OPEN_CASH, id: 'offline-cx' };
    store.set({ currentCash: held, salesHistory: [saleFixture()] });
    await store.refresh();
    expect(store.state.currentCash).toBe(held);
    expect(store.state.customers).toEqual([{ id: 'cli-1', name: 'Bia' }]);
    expect(store.state.sellers).toEqual([{ id: 'op-1', name: 'Ana Operadora' }]);
    expect(store.state.salesHistory).toHaveLength(1);
  });

  it('online takes a current session only when it carries an id, and non-lists as empty lists', async () => {
    const store = storeWith({ online: true });
    vi.mocked(store.inputs.api.posSellers).mockResolvedValue({ erro: 'x' } as never);
    await store.refresh();
    expect(store.state).toMatchObject({ currentCash: null, sellers: [], busy: false, error: '' });
  });

  it('overlapping online refreshes: the later one\'s answers stand, even when the earlier one answers last', async () => {
    const store = storeWith({ online: true });
    const currentCash = vi.mocked(store.inputs.api.currentCash);
    let answerFirst: (cash: Record<string, unknown>) => void = () => {};
    currentCash.mockImplementationOnce(() => new Promise((resolve) => {
      answerFirst = resolve;
    }));
    currentCash.mockResolvedValueOnce(OPEN_CASH as never);
    const first = store.refresh();
    await store.refresh();
    expect(store.state.currentCash).toEqual(OPEN_CASH);
    answerFirst({});
    await first;
    expect(store.state.currentCash).toEqual(OPEN_CASH);
  });

  it('"new sale" forgets the sale, search and payment state and focuses the search field', () => {
    const focus = vi.fn();
    let id = 0;
    const store = new WorkspaceStore(workspaceInputs(), {
      randomUUID: () => `u-${++id}`,
      nextFrame: (work) => work(),
      document: { getElementById: (elementId: string) => (elementId === 'pos-search' ? { focus } : null) } as unknown as Document,
    });
    store.set({
      sale: saleFixture(), saleIsLocal: true, searchText: 'café', paymentRows: [{}], payerProtected: true,
      issueFiscal: true, paymentOpen: true, view: 'CASH',
    });
    store.newSale();
    expect(store.state).toMatchObject({
      sale: null, saleIsLocal: false, searchText: '', searchResults: [], paymentRows: [], payerProtected: false,
      issueFiscal: false, paymentOpen: false, view: 'SALE',
    });
    expect(focus).toHaveBeenCalledTimes(1);
  });
});

describe('sale history', () => {
  it('a sale added heads the history in place of its older copy, and a long day keeps only the most recent', () => {
    const store = storeWith();
    const earlier = Array.from({ length: SALES_HISTORY_LIMIT }, (_, n) => saleFixture({ id: `antes-${n}` }));
    store.set({ salesHistory: earlier });
    store.addToHistory(saleFixture({ id: 'antes-5', status: 'FINALIZED' }));
    expect(store.state.salesHistory).toHaveLength(SALES_HISTORY_LIMIT);
    expect(store.state.salesHistory.slice(0, 2).map((sale) => [sale.id, sale.status])).toEqual([['antes-5', 'FINALIZED'], ['antes-0', 'DRAFT']]);

    // Offline no refresh from the ERP trims the list: each sale finalised pushes the oldest out.
    for (let n = 0; n < 3 * SALES_HISTORY_LIMIT; n += 1) store.addToHistory(saleFixture({ id: `nova-${n}` }));
    expect(store.state.salesHistory).toHaveLength(SALES_HISTORY_LIMIT);
    expect(store.state.salesHistory[0].id).toBe(`nova-${3 * SALES_HISTORY_LIMIT - 1}`);
    expect(store.state.salesHistory.at(-1)?.id).toBe(`nova-${2 * SALES_HISTORY_LIMIT}`);
  });
});

describe('guards the composition registers', () => {
  it('"new sale" asked by the operator is refused with the first guard\'s message; the sale stays', async () => {
    const store = storeWith();
    const sale = saleFixture();
    store.set({ sale });
    store.discardGuards = [() => null, () => 'Cancele as aprovações de cartão antes.', () => 'outra'];
    expect(await store.requestNewSale()).toBe(false);
    expect(store.state).toMatchObject({ sale, error: 'Cancele as aprovações de cartão antes.' });
    store.discardGuards = [() => null];
    expect(await store.requestNewSale()).toBe(true);
    expect(store.state.sale).toBeNull();
  });
});

describe('what a restart knows', () => {
  const ONLINE_CASH = { ...OPEN_CASH, id: 'cx-online' };

  // A workspace that ran before the stop (online or offline) and the one mounted after it, offline, with the
  // snapshot the terminal saved before the session changed.
  it.each<[string, (before: WorkspaceStore) => Promise<void>, unknown, string | null]>([
    ['a till opened online, snapshot saved before the opening', async (before) => {
      vi.mocked(before.inputs.api.currentCash).mockResolvedValue(ONLINE_CASH as never);
      await before.refresh();
    }, null, 'cx-online'],
    ['a till opened online and kept by the opening itself', async (before) => {
      await before.keepCash(ONLINE_CASH);
    }, null, 'cx-online'],
    ['a till closed online, snapshot saved while it was open', async (before) => {
      await before.keepCash(ONLINE_CASH);
      vi.mocked(before.inputs.api.currentCash).mockResolvedValue({} as never);
      await before.refresh();
    }, ONLINE_CASH, null],
    ['nothing kept yet: the snapshot tells', async () => {}, ONLINE_CASH, 'cx-online'],
  ])('%s', async (_case, work, snapshotCash, shownId) => {
    await work(storeWith({ online: true }));
    const after = storeWith({ offlineSnapshot: snapshotFixture({ currentCash: snapshotCash as never }) });
    await after.refresh();
    expect(after.state.currentCash?.id ?? null).toBe(shownId);
  });

  it('a session the store cannot keep is said on screen', async () => {
    const store = storeWith({ online: true });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw Object.assign(new Error('exceeded the quota'), { name: 'QuotaExceededError' });
    });
    await store.keepCash(OPEN_CASH);
    vi.mocked(Storage.prototype.setItem).mockRestore();
    expect(store.state.error).toMatch(new RegExp(`^${CASH_NOT_KEPT_MESSAGE}: Sem espaço em disco`));
  });

  it('the history shows the sales the outbox still holds, offline after a restart and online beside the ERP\'s', async () => {
    const before = storeWith();
    for (const id of ['off-1', 'off-2', 'off-3']) {
      await before.recordOfflineEvent('Sale', id, 'SALE_COMPLETED', { saleId: id }, saleFixture({ id, number: `N-${id}`, status: 'FINALIZED' }));
    }
    const [first] = await getDueSyncEvents();
    await completeSyncEvent(first, { status: 'APPLIED' });

    const offline = storeWith();
    await offline.refresh();
    expect(offline.state.salesHistory.map((sale) => sale.number)).toEqual(['N-off-3', 'N-off-2']);

    const online = storeWith({ online: true });
    vi.mocked(online.inputs.api.sales).mockResolvedValue([saleFixture({ id: 'erp-1' }), saleFixture({ id: 'off-1' })] as never);
    await online.refresh();
    expect(online.state.salesHistory.map((sale) => sale.id)).toEqual(['off-3', 'off-2', 'erp-1', 'off-1']);
  });

  it('says what became of each sale being finalised when the terminal stopped, once', async () => {
    const before = storeWith();
    await beginSaleFinalization('gravada', 't-1', saleFixture({ id: 'gravada', number: 'OFF-1' }));
    await before.recordOfflineEvent('Sale', 'gravada', 'SALE_COMPLETED', { saleId: 'gravada' });
    await beginSaleFinalization('perdida', 't-1', saleFixture({ id: 'perdida', number: 'OFF-2' }));

    const after = storeWith();
    await after.reportInterruptedFinalizations();
    expect(after.state.error).toBe(`${interruptedRecordedMessage('OFF-1')} ${interruptedUnrecordedMessage('OFF-2')}`);
    expect(await listUnfinishedSaleFinalizations()).toEqual([]);

    const later = storeWith();
    await later.reportInterruptedFinalizations();
    expect(later.state.error).toBe('');
  });
});

describe('what a dialog holds back', () => {
  // Every dialog keeps the keys and the scanner away from the sale behind it; the return dialog's open flag
  // lives in the history panel, so the open modal itself must count too. The price check takes reads itself.
  type Open = 'nothing' | 'customer dialog' | 'sale detail' | 'calculator' | 'a modal (the return dialog)' | 'price check';
  it.each<[Open, boolean, boolean]>([
    ['nothing', false, false],
    ['customer dialog', true, true],
    ['sale detail', true, true],
    ['calculator', true, true],
    ['a modal (the return dialog)', true, true],
    ['price check', true, false],
  ])('%s open: shortcuts held %s, scans held %s', (open, shortcuts, scans) => {
    const store = storeWith();
    store.set({ currentCash: OPEN_CASH, sale: saleFixture(), view: 'SALE' });
    const element = document.createElement('div');
    document.body.append(element);
    let close = () => {};
    if (open === 'customer dialog') store.set({ customerDialogOpen: true });
    if (open === 'sale detail') store.set({ historyDetailOpen: true });
    if (open === 'calculator') store.set({ calculatorOpen: true });
    if (open === 'a modal (the return dialog)') close = openModal(element, () => ({}));
    if (open === 'price check') {
      store.set({ priceCheck: { text: '', result: null } as never });
      close = openModal(element, () => ({}));
    }
    try {
      expect({ shortcuts: store.shortcutsBlocked(), scans: store.searchBlocked() }).toEqual({ shortcuts, scans });
    } finally {
      close();
      element.remove();
    }
  });
});
