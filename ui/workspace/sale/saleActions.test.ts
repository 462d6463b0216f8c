import { beforeEach, describe, expect, it, vi } from 'vitest';
import { WorkspaceStore, type WorkspaceState } from '../frame/WorkspaceStore';
import { apiOf, OPEN_CASH, PRODUCTS, saleFixture, workspaceInputs } from '../testing/fixtures';
import { addProduct, changeQuantity, searchProducts } from './saleActions';

const [cafe, camisa, granel] = PRODUCTS;

// The native PIN check (the manager for 24681357); off by default, as in the browser simulator.
const pinCheck = vi.hoisted(() => ({ available: false }));
vi.mock('../../bridge/commands', async (original) => ({
  ...(await original<typeof import('../../bridge/commands')>()),
  administrativePinCheckAvailable: () => pinCheck.available,
  verifyAdministrativePin: async (pin: string) => {
    if (pin === '24681357') return { id: 'mgr-1', name: 'Gerente Ana' };
    throw new Error('PIN inválido. Restam 4 tentativa(s)');
  },
}));

beforeEach(() => {
  localStorage.clear();
  pinCheck.available = false;
});

function storeWith(change: Parameters<typeof workspaceInputs>[0] = {}, state: Partial<WorkspaceState> = { currentCash: OPEN_CASH }) {
  let id = 0;
  const store = new WorkspaceStore(workspaceInputs(change), {
    now: () => new Date('2026-12-15T10:00:00.000Z'),
    randomUUID: () => `uuid-${++id}`,
    nextFrame: (work) => work(),
  });
  store.set(state);
  return store;
}

const onlineStore = (state?: Partial<WorkspaceState>) => storeWith({ online: true }, state);
const noticeOf = (store: WorkspaceStore) => vi.mocked(store.inputs.onNotice).mock.calls.at(-1)?.[0];

/** Answers the open prompt as the operator would: a typed text, or Cancelar (undefined). */
async function answerPrompt(store: WorkspaceStore, answer: string | undefined) {
  await vi.waitFor(() => expect(store.state.prompt).not.toBeNull());
  if (answer === undefined) store.answerPrompt(false);
  else {
    store.setPromptInput(answer);
    store.answerPrompt(true);
  }
}

describe('offline search and scan', () => {
  it('a scanned code adds the product to a new local sale; the same code again raises the line to 2', async () => {
    const store = storeWith();
    store.set({ searchText: '789', searchResults: [camisa] });
    await searchProducts(store, ' 7891000100103 ');
    expect(store.state).toMatchObject({ saleIsLocal: true, searchText: '', searchResults: [], adding: false });
    expect(store.state.sale).toMatchObject({ id: 'uuid-1', number: 'OFF-MXOJ5TS0', status: 'DRAFT' });
    expect(noticeOf(store)).toBe('Café Torrado 500g incluído no modo offline.');
    await searchProducts(store, '7891000100103');
    expect(store.state.sale!.items).toMatchObject([{ productId: 'p-cafe', quantity: '2', unitPrice: '17.5', finalTotal: '35', warehouseId: 'dep-1' }]);
    expect(store.state.sale!.total).toBe('35');
    expect(apiOf(store).searchPosProducts).not.toHaveBeenCalled();
  });

  it("the product's own SKU adds it without a variant, even when it has variants", async () => {
    const store = storeWith();
    await searchProducts(store, 'polo');
    expect(store.state.sale!.items).toMatchObject([{ productId: 'p-camisa', sku: 'POLO', name: 'Camisa Polo', unitPrice: '79.9' }]);
    expect(store.state.sale!.items[0].variantId).toBeUndefined();
  });

  it.each<[string, string, string[], string | undefined]>([
    ['a name part in any case lists the products', 'CAMISA', ['p-camisa'], undefined],
    ['a text matching nothing lists nothing and says so', 'xyz', [], 'Nenhum produto encontrado para "xyz".'],
  ])('%s', async (_case, text, listed, notice) => {
    const store = storeWith();
    await searchProducts(store, text);
    expect(store.state.searchResults.map((p) => p.id)).toEqual(listed);
    expect(store.state.sale).toBeNull();
    expect(noticeOf(store)).toBe(notice);
  });

  it('without a snapshot says the local catalogue is missing', async () => {
    const store = storeWith({ offlineSnapshot: undefined });
    await searchProducts(store, 'café');
    expect(store.state.error).toBe('Este terminal ainda não possui um catálogo local sincronizado.');
  });

  it.each<[string, Partial<WorkspaceState>]>([
    ['a finalisation runs', { finalizing: true }],
    ['an addition runs', { adding: true }],
    ['the payment dialog is open', { paymentOpen: true }],
    ['the Payer dialog is open', { payerDialogOpen: true }],
    ['a prompt is open', { prompt: { title: 't', label: 'l', input: '', id: 1, errorsFrom: 0 } }],
  ])('does nothing while %s', async (_case, blocking) => {
    const online = onlineStore({ currentCash: OPEN_CASH, ...blocking });
    const offline = storeWith({}, { currentCash: OPEN_CASH, ...blocking });
    await searchProducts(online, '7891000100103');
    await searchProducts(offline, '7891000100103');
    expect(apiOf(online).searchPosProducts).not.toHaveBeenCalled();
    expect([online.state.sale, offline.state.sale]).toEqual([null, null]);
  });
});

describe('online search', () => {
  it('asks the ERP with the code form and adds the exact hit with its variant', async () => {
    const store = onlineStore({ currentCash: OPEN_CASH, context: { salesChannels: [{ id: 'canal-1' }] } });
    const api = apiOf(store);
    api.searchPosProducts.mockResolvedValue([cafe, camisa] as never);
    api.createSale.mockResolvedValue(saleFixture() as never);
    api.addSaleItem.mockResolvedValue(saleFixture({ items: [{ id: 'i-1' }] } as never) as never);
    await searchProducts(store, '\u200b789 0000000024\n');
    expect(api.searchPosProducts).toHaveBeenCalledWith('7890000000024', 'bu-1');
    expect(api.addSaleItem).toHaveBeenCalledWith('venda-1', { productId: 'p-camisa', variantId: 'v-p', unitId: 'un', quantity: 1 });
    expect(noticeOf(store)).toBe('Camisa Polo incluído.');
  });

  it.each<[string, string]>([
    ['a name with spaces goes without them', ' café torrado '],
    ['a text that is no code goes as typed', '\u200b\u0003'],
  ])('%s', async (_case, text) => {
    const store = onlineStore();
    apiOf(store).searchPosProducts.mockResolvedValue([cafe, granel] as never);
    await searchProducts(store, text);
    expect(apiOf(store).searchPosProducts.mock.calls[0][0]).toBe(text === ' café torrado ' ? 'cafétorrado' : text.trim());
    expect(store.state.searchResults).toEqual([cafe, granel]);
  });

  it('a failed search shows the message and keeps the results', async () => {
    const store = onlineStore({ searchResults: [cafe] });
    apiOf(store).searchPosProducts.mockRejectedValue(new Error('Busca indisponível'));
    await searchProducts(store, 'café');
    expect(store.state).toMatchObject({ error: 'Busca indisponível', searchResults: [cafe], busy: false });
  });
});

describe('adding a product', () => {
  it('without an open cash session asks to open it and adds nothing', async () => {
    for (const store of [storeWith({}, {}), onlineStore({})]) {
      await addProduct(store, cafe);
      expect(store.state).toMatchObject({ error: 'Abra o caixa antes de iniciar uma venda', sale: null, adding: false });
    }
  });

  it('online creates the sale first (first sales channel, new ids), then adds one unit', async () => {
    const store = onlineStore({ currentCash: OPEN_CASH, context: { salesChannels: [{ id: 'canal-1' }, { id: 'canal-2' }] } });
    const api = apiOf(store);
    const answered = saleFixture({ total: '18.9' });
    api.createSale.mockResolvedValue(saleFixture() as never);
    api.addSaleItem.mockResolvedValue(answered as never);
    store.set({ searchText: 'caf', searchResults: [cafe] });
    await addProduct(store, cafe);
    expect(api.createSale).toHaveBeenCalledWith({
      id: 'uuid-1', terminalId: 't-1', cashSessionId: 'caixa-1', salesChannelId: 'canal-1', idempotencyKey: 'uuid-2',
    });
    expect(api.addSaleItem).toHaveBeenCalledWith('venda-1', { productId: 'p-cafe', unitId: 'un', quantity: 1 });
    expect(store.state).toMatchObject({ sale: answered, saleIsLocal: false, searchText: '', searchResults: [] });
    expect(noticeOf(store)).toBe('Café Torrado 500g incluído.');

    await addProduct(store, camisa, 'v-m');
    expect(api.createSale).toHaveBeenCalledTimes(1);
    expect(api.addSaleItem).toHaveBeenLastCalledWith('venda-1', { productId: 'p-camisa', variantId: 'v-m', unitId: 'un', quantity: 1 });
  });

  it('online, when creating the sale fails, adds no item and no local sale comes into being', async () => {
    const store = onlineStore();
    apiOf(store).createSale.mockRejectedValue(new Error('Caixa fechado no ERP'));
    await addProduct(store, cafe);
    expect(apiOf(store).addSaleItem).not.toHaveBeenCalled();
    expect(store.state).toMatchObject({ error: 'Caixa fechado no ERP', sale: null, saleIsLocal: false, adding: false });
  });

  it('online, a closed sale on screen is replaced by a new one', async () => {
    const store = onlineStore({ currentCash: OPEN_CASH, sale: saleFixture({ id: 'velha', status: 'FINALIZED' }) });
    apiOf(store).createSale.mockResolvedValue(saleFixture({ id: 'nova' }) as never);
    apiOf(store).addSaleItem.mockRejectedValue(new Error('Produto inativo'));
    await addProduct(store, cafe);
    expect(apiOf(store).addSaleItem).toHaveBeenCalledWith('nova', expect.anything());
    expect(store.state).toMatchObject({ error: 'Produto inativo', sale: { id: 'nova' } });
  });

  it('drops an addition that arrives while another runs', async () => {
    const store = onlineStore();
    let answer!: (sale: unknown) => void;
    apiOf(store).createSale.mockResolvedValue(saleFixture() as never);
    apiOf(store).addSaleItem.mockReturnValue(new Promise((resolve) => { answer = resolve; }) as never);
    const first = addProduct(store, cafe);
    await vi.waitFor(() => expect(apiOf(store).addSaleItem).toHaveBeenCalledTimes(1));
    await addProduct(store, camisa);
    await searchProducts(store, '7891000100103');
    answer(saleFixture());
    await first;
    expect(apiOf(store).addSaleItem).toHaveBeenCalledTimes(1);
    expect(apiOf(store).searchPosProducts).not.toHaveBeenCalled();
    expect(store.state.adding).toBe(false);
  });

  it('offline refuses a negative local price', async () => {
    const store = storeWith();
    await addProduct(store, { ...cafe, offlinePrice: '-2' });
    expect(store.state).toMatchObject({ error: 'Preço local inválido', sale: null });
  });

  it('offline without any price adds the product at 0', async () => {
    const store = storeWith();
    await addProduct(store, { ...cafe, offlinePrice: undefined, suggestedPrice: undefined });
    expect(store.state.sale!.items[0]).toMatchObject({ unitPrice: '0', finalTotal: '0' });
  });
});

describe('typed unit price', () => {
  it.each<[string, string | undefined, { manualUnitPrice?: number; error: string }]>([
    ['12,50 is sent as 12.5', '12,50', { manualUnitPrice: 12.5, error: '' }],
    ['7 is sent as 7', ' 7 ', { manualUnitPrice: 7, error: '' }],
    ['a thousands separator is refused', '1.234,56', { error: 'Informe o valor unitário em reais, como 12,50, sem separador de milhar.' }],
    ['zero is refused', '0', { error: 'O preço unitário deve ser maior que zero e menor que R$ 1 bilhão.' }],
    ['an empty answer stops quietly', '', { error: '' }],
    ['Cancelar stops quietly', undefined, { error: '' }],
  ])('%s', async (_case, answer, expected) => {
    const store = onlineStore({ currentCash: OPEN_CASH, sale: saleFixture() });
    apiOf(store).addSaleItem.mockResolvedValue(saleFixture({ total: '12.5' }) as never);
    const adding = addProduct(store, granel);
    await vi.waitFor(() => expect(store.state.prompt).toMatchObject({ title: 'QJ-GRANEL · Queijo a granel', label: 'Valor unitário (R$)', required: true }));
    await answerPrompt(store, answer);
    await adding;
    expect(store.state.error).toBe(expected.error);
    expect(store.state.adding).toBe(false);
    if (expected.manualUnitPrice === undefined) expect(apiOf(store).addSaleItem).not.toHaveBeenCalled();
    else expect(apiOf(store).addSaleItem).toHaveBeenCalledWith('venda-1', { productId: 'p-granel', unitId: 'kg', quantity: 1, manualUnitPrice: expected.manualUnitPrice });
  });

  it('offline, the same product at two typed prices makes two lines', async () => {
    const store = storeWith();
    for (const price of ['12,50', '7', '12.5']) {
      const adding = addProduct(store, granel);
      await answerPrompt(store, price);
      await adding;
    }
    expect(store.state.sale!.items.map((i) => [i.manualUnitPrice, i.quantity, i.finalTotal])).toEqual([['12.5', '2', '25'], ['7', '1', '7']]);
    expect(store.state.sale!.total).toBe('32');
  });
});

describe('a sale started offline stays offline', () => {
  it('when the connection returns, additions, quantities and searches stay local until a new sale', async () => {
    const store = storeWith();
    await addProduct(store, cafe);
    const local = store.state.sale!;
    store.inputs = { ...store.inputs, online: true };
    const api = apiOf(store);

    await addProduct(store, cafe);
    await searchProducts(store, 'POLO-M');
    await changeQuantity(store, local.items[0].id, 5);
    expect(store.state.sale!.id).toBe(local.id);
    expect(store.state.saleIsLocal).toBe(true);
    expect(store.state.sale!.items.map((i) => [i.sku, i.quantity])).toEqual([['CAF-500', '5'], ['POLO-M', '1']]);
    expect(noticeOf(store)).toBe('Camisa Polo incluído no modo offline.');
    expect([api.createSale, api.addSaleItem, api.searchPosProducts, api.updateSaleItem].map((call) => call.mock.calls.length)).toEqual([0, 0, 0, 0]);

    store.newSale();
    api.createSale.mockResolvedValue(saleFixture() as never);
    api.addSaleItem.mockResolvedValue(saleFixture() as never);
    await addProduct(store, cafe);
    expect(api.createSale).toHaveBeenCalledTimes(1);
    expect(store.state).toMatchObject({ saleIsLocal: false, sale: { id: 'venda-1' } });
  });
});

describe('changing a quantity or removing a line', () => {
  it('when the shop requires the manager for removals, only the removal asks the PIN; a wrong one keeps the line', async () => {
    pinCheck.available = true;
    const base = workspaceInputs({ online: true });
    const store = storeWith({ online: true, configuration: { ...base.configuration, supervisorActions: ['REMOVE_LINE'] } }, {
      currentCash: OPEN_CASH, sale: saleFixture({ id: 'venda-1' }),
    });
    const api = apiOf(store);
    api.updateSaleItem.mockResolvedValue(saleFixture({ id: 'venda-1' }) as never);
    api.removeSaleItem.mockResolvedValue(saleFixture({ id: 'venda-1', items: [] }) as never);
    await changeQuantity(store, 'i-1', 3);
    expect(api.updateSaleItem).toHaveBeenCalledTimes(1);

    const refused = changeQuantity(store, 'i-1', undefined);
    await answerPrompt(store, '11112222');
    await refused;
    expect(api.removeSaleItem).not.toHaveBeenCalled();
    expect(store.state.error).toBe('PIN inválido. Restam 4 tentativa(s)');

    const granted = changeQuantity(store, 'i-1', undefined);
    await answerPrompt(store, '24681357');
    await granted;
    expect(api.removeSaleItem).toHaveBeenCalledWith('venda-1', 'i-1');
    expect(store.state.sale!.items).toEqual([]);
  });

  it('without a sale does nothing', async () => {
    const store = onlineStore();
    await changeQuantity(store, 'i-1', 2);
    expect(apiOf(store).updateSaleItem).not.toHaveBeenCalled();
  });

  it('online sends the quantity or the removal and shows the answer; a failure keeps the sale', async () => {
    const held = saleFixture({ id: 'venda-1' });
    const store = onlineStore({ sale: held });
    const api = apiOf(store);
    api.updateSaleItem.mockResolvedValue(saleFixture({ total: '3' }) as never);
    await changeQuantity(store, 'i-1', 3);
    expect(api.updateSaleItem).toHaveBeenCalledWith('venda-1', 'i-1', 3);
    expect(store.state.sale!.total).toBe('3');

    api.removeSaleItem.mockRejectedValue(new Error('Item já removido'));
    const before = store.state.sale;
    await changeQuantity(store, 'i-1', undefined);
    expect(api.removeSaleItem).toHaveBeenCalledWith('venda-1', 'i-1');
    expect(store.state).toMatchObject({ error: 'Item já removido' });
    expect(store.state.sale).toBe(before);
  });

  it('offline keeps at least 1 and removes the line on ×', async () => {
    const store = storeWith();
    await addProduct(store, cafe);
    const lineId = store.state.sale!.items[0].id;
    await changeQuantity(store, lineId, 0);
    expect(store.state.sale!.items[0].quantity).toBe('1');
    await changeQuantity(store, lineId, undefined);
    expect(store.state.sale).toMatchObject({ items: [], total: '0' });
  });
});
