import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CentralApiTimeoutError } from '../../core/api/CentralApiError';
import { WorkspaceStore, type WorkspaceState } from '../frame/WorkspaceStore';
import { apiOf, OPEN_CASH, PRODUCTS, saleFixture, workspaceInputs } from '../testing/fixtures';
import { SerialScale, type SerialScalePorts } from '../../devices/scale/SerialScale';
import type { Product, Sale } from '../frame/types';
import { formatMoney } from '../format/format';
import { addProduct, changeQuantity, searchProducts } from './saleActions';
import { pendingDocumentFailedMessage } from '../frame/pendingDocument';
import { enterAddsChoice } from './resultChoice';
import { handleBarcode, searchTyped } from './saleCommands';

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
  // Back online, the workspace reads the ERP again (and again once the outbox delivered the sales made
  // offline) while the operator already searches: those reads must not take away what the search said.
  it('a failed search stays said, its code in the field, through the workspace\'s own refresh after it', async () => {
    const store = onlineStore({ currentCash: OPEN_CASH, searchText: '7891234010148' });
    const api = apiOf(store);
    api.searchPosProducts.mockRejectedValue(new Error('Serviço indisponível') as never);
    expect(await searchProducts(store, '7891234010148')).toBe(false);
    await store.refresh({ background: true });
    expect(store.state).toMatchObject({ error: 'Serviço indisponível', searchText: '7891234010148', busy: false });
    // Its own failure is said.
    api.sales.mockRejectedValue(new Error('ERP fora do ar') as never);
    await store.refresh({ background: true });
    expect(store.state.error).toBe('ERP fora do ar');
  });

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

describe('results and the text they belong to', () => {
  it('results that arrive after the operator typed on belong to the text searched, so Enter searches the new one', async () => {
    const store = onlineStore({ currentCash: OPEN_CASH, searchText: 'caf' });
    let answer: (products: unknown) => void = () => {};
    apiOf(store).searchPosProducts.mockReturnValue(new Promise((resolve) => { answer = resolve; }) as never);
    const searching = searchProducts(store, 'caf');
    store.set({ searchText: 'queijo' });
    answer([cafe, camisa]);
    await searching;
    expect(store.state.searchResults).toHaveLength(2);
    expect(store.state.searchResultsFor).toBe('caf');
    expect(enterAddsChoice(store.state.searchText, store.state.searchResultsFor, 2)).toBe(false);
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

  describe('with "CPF na nota" given before the first item', () => {
    const MARIA = { id: 'cli-maria', name: 'Maria Souza', document: '123.456.789-09' };
    const pending = { customer: MARIA, document: '123.456.789-09' };

    it('online, the ERP sets the customer on the new sale before the item is added', async () => {
      const store = onlineStore({ currentCash: OPEN_CASH, pendingDocument: pending });
      const api = apiOf(store);
      const calls: string[] = [];
      api.createSale.mockImplementation(async () => {
        calls.push('createSale');
        return saleFixture() as never;
      });
      api.identifySaleCustomer.mockImplementation(async () => {
        calls.push('identifySaleCustomer');
        return saleFixture({ customer: MARIA }) as never;
      });
      api.addSaleItem.mockImplementation(async () => {
        calls.push('addSaleItem');
        return saleFixture({ customer: MARIA, items: [{ id: 'i-1' }] } as never) as never;
      });
      expect(await addProduct(store, cafe)).toBe(true);
      expect(calls).toEqual(['createSale', 'identifySaleCustomer', 'addSaleItem']);
      expect(api.identifySaleCustomer).toHaveBeenCalledWith('venda-1', 'cli-maria');
      expect(store.state).toMatchObject({ pendingDocument: null, error: '', sale: { customer: MARIA } });

      // The next item goes on the same sale; the customer is not set again.
      await addProduct(store, cafe);
      expect(api.identifySaleCustomer).toHaveBeenCalledTimes(1);
    });

    it('online, a customer the ERP refuses leaves the item added and says the document is not on the sale', async () => {
      const store = onlineStore({ currentCash: OPEN_CASH, pendingDocument: pending });
      const api = apiOf(store);
      api.createSale.mockResolvedValue(saleFixture() as never);
      api.identifySaleCustomer.mockRejectedValue(new Error('Cliente inativo'));
      api.addSaleItem.mockResolvedValue(saleFixture({ items: [{ id: 'i-1' }] } as never) as never);
      expect(await addProduct(store, cafe)).toBe(true);
      expect(store.state.error).toBe(pendingDocumentFailedMessage('123.456.789-09', 'Cliente inativo'));
      expect(store.state).toMatchObject({ pendingDocument: null, sale: { items: [{ id: 'i-1' }] } });
    });

    it('online, a sale the ERP does not create keeps the document waiting', async () => {
      const store = onlineStore({ currentCash: OPEN_CASH, pendingDocument: pending });
      apiOf(store).createSale.mockRejectedValue(new Error('Caixa fechado no ERP'));
      await addProduct(store, cafe);
      expect(apiOf(store).identifySaleCustomer).not.toHaveBeenCalled();
      expect(store.state.pendingDocument).toEqual(pending);
    });

    it('offline, the local sale is made with the customer', async () => {
      const store = storeWith({}, { currentCash: OPEN_CASH, pendingDocument: pending });
      await addProduct(store, cafe);
      expect(store.state).toMatchObject({ saleIsLocal: true, pendingDocument: null, sale: { customer: MARIA, items: [{ productId: 'p-cafe' }] } });
    });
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
    // The weight given ahead (as a multiplier would), so that only the price is asked.
    const adding = addProduct(store, granel, undefined, { quantity: 1 });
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
      const adding = addProduct(store, granel, undefined, { quantity: 1 });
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

  // "Nova venda" drops the open sale: when the shop requires the manager for cancelling a sale, a sale with
  // lines goes only with the manager's PIN.
  it.each<[string, string[], boolean, string | undefined, boolean, string]>([
    ['not required', [], true, undefined, true, ''],
    ['required, the manager PIN', ['CANCEL_SALE'], true, '24681357', true, ''],
    ['required, a wrong PIN', ['CANCEL_SALE'], true, '11112222', false, 'PIN inválido. Restam 4 tentativa(s)'],
    ['required, the PIN cancelled', ['CANCEL_SALE'], true, undefined, false, ''],
    ['required, but the sale has no lines', ['CANCEL_SALE'], false, undefined, true, ''],
  ])('"Nova venda", the manager for cancelling a sale %s', async (_case, supervisorActions, withLines, pin, dropped, error) => {
    pinCheck.available = true;
    const base = workspaceInputs({ online: true });
    const line = { id: 'i-1', productId: 'p-cafe', sku: 'CAF-500', name: 'Café', quantity: '1', unitPrice: '18.9', finalTotal: '18.9' };
    const sale = saleFixture({ id: 'venda-1', items: withLines ? [line as Sale['items'][number]] : [] });
    const store = storeWith({ online: true, configuration: { ...base.configuration, supervisorActions } }, { currentCash: OPEN_CASH, sale });
    const asking = store.requestNewSale();
    if (supervisorActions.length > 0 && withLines) await answerPrompt(store, pin);
    else expect(store.state.prompt).toBeNull();
    expect(await asking).toBe(dropped);
    expect(store.state.sale).toBe(dropped ? null : sale);
    expect(store.state.error).toBe(error);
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

describe('the path of each request follows the health probe while the ERP hangs', () => {
  // The ERP sale on screen: one coffee priced by the ERP (18,90), a price its line keeps offline; a new local
  // sale is priced from the local catalogue (17,50).
  const erpSale = () => saleFixture({
    total: '18.9',
    items: [{
      id: 'i-1', productId: 'p-cafe', sku: 'CAF-500', name: 'Café Torrado 500g', quantity: '1', originalUnitPrice: '18.9',
      unitPrice: '18.9', originalTotal: '18.9', discountTotal: '0', finalTotal: '18.9',
    }],
  });
  const hangs = () => new Promise<never>(() => {});

  type Probe = 'online' | 'offline while the ERP is asked' | 'offline before' | 'online, the ERP times out';
  interface Case {
    request: string;
    /** The ERP sale on screen when the request starts, or none. */
    onScreen: 'none' | 'ERP sale';
    run(store: WorkspaceStore): Promise<unknown>;
    /** The ERP call the request is waiting on when the probe says offline (earlier calls answer). */
    waitsOn: 'searchPosProducts' | 'createSale' | 'addSaleItem' | 'updateSaleItem';
    probe: Probe;
    erpCalls: string[];
    expected: { id: string; saleIsLocal: boolean; quantity: string; total: string };
  }

  const scan = (store: WorkspaceStore) => searchProducts(store, '7891000100103');
  const raise = (store: WorkspaceStore) => changeQuantity(store, 'i-1', 2);
  const onlineAnswer = { id: 'venda-1', saleIsLocal: false, quantity: '2', total: '37.8' };
  const cases: Case[] = [
    { request: 'a scan', onScreen: 'ERP sale', run: scan, waitsOn: 'addSaleItem', probe: 'online',
      erpCalls: ['searchPosProducts', 'addSaleItem'], expected: onlineAnswer },
    { request: 'a scan', onScreen: 'none', run: scan, waitsOn: 'searchPosProducts', probe: 'offline while the ERP is asked',
      erpCalls: ['searchPosProducts'], expected: { id: 'uuid-1', saleIsLocal: true, quantity: '1', total: '17.5' } },
    { request: 'a scan', onScreen: 'none', run: scan, waitsOn: 'createSale', probe: 'offline while the ERP is asked',
      erpCalls: ['searchPosProducts', 'createSale'], expected: { id: 'uuid-3', saleIsLocal: true, quantity: '1', total: '17.5' } },
    { request: 'a scan', onScreen: 'ERP sale', run: scan, waitsOn: 'addSaleItem', probe: 'offline while the ERP is asked',
      erpCalls: ['searchPosProducts', 'addSaleItem'], expected: { id: 'venda-1', saleIsLocal: true, quantity: '2', total: '37.8' } },
    { request: 'a scan', onScreen: 'ERP sale', run: scan, waitsOn: 'addSaleItem', probe: 'offline before',
      erpCalls: [], expected: { id: 'venda-1', saleIsLocal: true, quantity: '2', total: '37.8' } },
    { request: 'a scan', onScreen: 'ERP sale', run: scan, waitsOn: 'addSaleItem', probe: 'online, the ERP times out',
      erpCalls: ['searchPosProducts', 'addSaleItem'], expected: { id: 'venda-1', saleIsLocal: true, quantity: '2', total: '37.8' } },
    { request: 'a scan', onScreen: 'none', run: scan, waitsOn: 'searchPosProducts', probe: 'online, the ERP times out',
      erpCalls: ['searchPosProducts'], expected: { id: 'uuid-1', saleIsLocal: true, quantity: '1', total: '17.5' } },
    { request: 'a quantity change', onScreen: 'ERP sale', run: raise, waitsOn: 'updateSaleItem', probe: 'online',
      erpCalls: ['updateSaleItem'], expected: onlineAnswer },
    { request: 'a quantity change', onScreen: 'ERP sale', run: raise, waitsOn: 'updateSaleItem', probe: 'offline while the ERP is asked',
      erpCalls: ['updateSaleItem'], expected: { id: 'venda-1', saleIsLocal: true, quantity: '2', total: '37.8' } },
    { request: 'a quantity change', onScreen: 'ERP sale', run: raise, waitsOn: 'updateSaleItem', probe: 'offline before',
      erpCalls: [], expected: { id: 'venda-1', saleIsLocal: true, quantity: '2', total: '37.8' } },
    { request: 'a quantity change', onScreen: 'ERP sale', run: raise, waitsOn: 'updateSaleItem', probe: 'online, the ERP times out',
      erpCalls: ['updateSaleItem'], expected: { id: 'venda-1', saleIsLocal: true, quantity: '2', total: '37.8' } },
  ];

  it.each(cases.map((c) => [`${c.request} (${c.onScreen} on screen), probe ${c.probe}, waiting on ${c.waitsOn}`, c] as const))(
    '%s',
    async (_name, c) => {
      const store = storeWith({ online: c.probe !== 'offline before' }, {
        currentCash: OPEN_CASH,
        sale: c.onScreen === 'ERP sale' ? erpSale() : null,
      });
      const api = apiOf(store);
      api.searchPosProducts.mockResolvedValue([cafe] as never);
      api.createSale.mockResolvedValue(saleFixture() as never);
      const answered = saleFixture({ total: '37.8', items: [{ ...erpSale().items[0], quantity: '2' }] });
      api.addSaleItem.mockResolvedValue(answered as never);
      api.updateSaleItem.mockResolvedValue(answered as never);
      if (c.probe === 'offline while the ERP is asked') api[c.waitsOn].mockImplementation(hangs);
      if (c.probe === 'online, the ERP times out') api[c.waitsOn].mockRejectedValue(new CentralApiTimeoutError('http://erp.test/api', 30));

      const step = c.run(store);
      if (c.probe === 'offline while the ERP is asked') {
        await vi.waitFor(() => expect(api[c.waitsOn]).toHaveBeenCalled());
        // What the root hands the workspace when the probe says offline; the ERP never answers.
        store.inputs = { ...store.inputs, online: false };
        store.wentOffline();
      }
      await step;

      const called = (['searchPosProducts', 'createSale', 'addSaleItem', 'updateSaleItem'] as const)
        .filter((name) => api[name].mock.calls.length > 0);
      expect(called).toEqual(c.erpCalls);
      const { sale, saleIsLocal } = store.state;
      expect({ id: sale?.id, saleIsLocal, quantity: sale?.items.at(-1)?.quantity, total: sale?.total }).toEqual(c.expected);
      expect(store.state).toMatchObject({ busy: false, adding: false, error: '' });
      // Only a call the ERP left without answer takes the terminal offline.
      expect(store.inputs.reportNoAnswer).toHaveBeenCalledTimes(c.probe === 'online, the ERP times out' ? 1 : 0);
    },
  );

  it('a call given up when the probe said offline reports nothing when it times out later', async () => {
    const store = onlineStore({ currentCash: OPEN_CASH });
    let timeOut: () => void = () => {};
    apiOf(store).searchPosProducts.mockImplementation(() => new Promise((_resolve, reject) => {
      timeOut = () => reject(new CentralApiTimeoutError('http://erp.test/api', 30));
    }));
    const step = searchProducts(store, '7891000100103');
    await vi.waitFor(() => expect(apiOf(store).searchPosProducts).toHaveBeenCalled());
    store.inputs = { ...store.inputs, online: false };
    store.wentOffline();
    expect(await step).toBe(true);
    // The probe finds the ERP again before the abandoned request's time-out ends.
    store.inputs = { ...store.inputs, online: true };
    timeOut();
    await new Promise((next) => setTimeout(next, 0));
    expect(store.inputs.reportNoAnswer).not.toHaveBeenCalled();
    expect(store.state.error).toBe('');
  });

  it('an ERP failure is not taken for the offline path: the scan says it and adds nothing', async () => {
    const store = onlineStore({ currentCash: OPEN_CASH, sale: erpSale() });
    apiOf(store).searchPosProducts.mockResolvedValue([cafe] as never);
    apiOf(store).addSaleItem.mockRejectedValue(new Error('Produto sem preço no ERP'));
    expect(await searchProducts(store, '7891000100103')).toBe(false);
    expect(store.state).toMatchObject({ error: 'Produto sem preço no ERP', saleIsLocal: false, busy: false });
    expect(store.state.sale!.items).toHaveLength(1);
    expect(store.inputs.reportNoAnswer).not.toHaveBeenCalled();
  });
});

describe('quantities: multiplier, weight and scale labels', () => {
  /** Weighed products with numeric codes, as the scale knows them. */
  const banana: Product = { id: 'p-banana', name: 'Banana Prata', sku: '1001', barcodes: [], baseUnitId: 'kg', suggestedPrice: '5.99' };
  const bread: Product = { id: 'p-bread', name: 'Pão Francês', sku: '1003', barcodes: [], baseUnitId: 'kg', allowPosPriceOverride: true };
  const offlineWith = (...extra: Product[]) => storeWith({ offlineSnapshot: { ...workspaceInputs().offlineSnapshot!, products: [...PRODUCTS, ...extra] } });
  const linesOf = (store: WorkspaceStore) => store.state.sale?.items.map((i) => [i.productId, i.quantity, i.manualUnitPrice ?? null, i.finalTotal]) ?? [];

  // The addition clears only the field text it consumed: a multiplier typed while it waits for the ERP
  // stays for the next read.
  it.each<[string, string, number]>([
    ['a scan with an empty field', '', 1],
    ['a scan after "2*"', '2*', 2],
    ['"7891000100103" typed and Enter', '7891000100103', 1],
  ])('online, "3*" typed while the addition of %s runs waits for the next read', async (_case, field, firstQuantity) => {
    const store = onlineStore({ currentCash: OPEN_CASH, sale: saleFixture(), searchText: field });
    apiOf(store).searchPosProducts.mockResolvedValue([cafe] as never);
    let answer!: (sale: Sale) => void;
    apiOf(store).addSaleItem.mockImplementationOnce((() => new Promise<Sale>((resolve) => { answer = resolve; })) as never)
      .mockResolvedValue(saleFixture() as never);
    const first = field.startsWith('789') ? searchTyped(store, field) : handleBarcode(store, '7891000100103');
    await vi.waitFor(() => expect(apiOf(store).addSaleItem).toHaveBeenCalledTimes(1));
    store.set({ searchText: '3*' });
    answer(saleFixture());
    expect(await first).toBe(true);
    expect(store.state.searchText).toBe('3*');
    expect(await handleBarcode(store, '7891000100103')).toBe(true);
    expect(apiOf(store).addSaleItem.mock.calls.map(([, body]) => body.quantity)).toEqual([firstQuantity, 3]);
    expect(store.state.searchText).toBe('');
  });

  it('online, "3*" and a code is one add-item call with quantity 3', async () => {
    const store = onlineStore({ currentCash: OPEN_CASH, sale: saleFixture() });
    apiOf(store).searchPosProducts.mockResolvedValue([cafe] as never);
    apiOf(store).addSaleItem.mockResolvedValue(saleFixture() as never);
    expect(await searchTyped(store, '3x7891000100103')).toBe(true);
    expect(apiOf(store).searchPosProducts).toHaveBeenCalledWith('7891000100103', 'bu-1');
    expect(apiOf(store).addSaleItem.mock.calls).toEqual([['venda-1', { productId: 'p-cafe', unitId: 'un', quantity: 3 }]]);
  });

  it.each<[string, string, Product[], (string | null)[][], string]>([
    ['a multiplier raises an existing line by that much', '3*7891000100103', [], [['p-cafe', '4', null, '70']], ''],
    ['a fractional multiplier of a product sold by unit is refused', '1,5*7891000100103', [], [['p-cafe', '1', null, '17.5']],
      'Café Torrado 500g é vendido por unidade: informe uma quantidade inteira.'],
    ['"3*" alone waits for the read and adds nothing', '3*', [], [['p-cafe', '1', null, '17.5']], ''],
    ['a zero multiplier is refused', '0*7891000100103', [], [['p-cafe', '1', null, '17.5']], 'A quantidade deve ser maior que zero e no máximo 9999.'],
    ['a price label of the usual layout sells the price divided by the price per kg', '2001001012342', [banana],
      [['p-cafe', '1', null, '17.5'], ['p-banana', '2.06', null, '12.34']], ''],
    ['a price label of a product priced at the counter sells one at the label price', '2001003008404', [bread],
      [['p-cafe', '1', null, '17.5'], ['p-bread', '1', '8.4', '8.4']], ''],
    ['a label whose check digit fails adds nothing', '2001001012343', [banana], [['p-cafe', '1', null, '17.5']],
      'Etiqueta de balança inválida: o dígito verificador não confere. Leia a etiqueta de novo.'],
    ['a label of an unknown product code adds nothing', '2009999012344', [banana], [['p-cafe', '1', null, '17.5']],
      'Nenhum produto com o código 009999 da etiqueta de balança.'],
    ['a label read after a multiplier adds nothing', '2*2001001012342', [banana], [['p-cafe', '1', null, '17.5']],
      'A etiqueta de balança já traz a quantidade: leia-a sem multiplicador.'],
  ])('offline, %s', async (_case, typed, extra, lines, error) => {
    const store = offlineWith(...extra);
    await searchProducts(store, '7891000100103');
    await searchTyped(store, typed);
    expect(linesOf(store)).toEqual(lines);
    expect(store.state.error).toBe(error);
  });

  it('a weight layout in the terminal\'s configuration reads the weight from the label', async () => {
    const store = offlineWith(banana);
    store.inputs = { ...store.inputs, configuration: { ...store.inputs.configuration, scaleLabelValueKind: 'WEIGHT', scaleLabelValueDecimals: 3 } };
    // The web view's storage no longer decides: an old value there is moved into the configuration at start only.
    localStorage.setItem('tavrin.scaleLabelLayout', JSON.stringify({ codeLength: 6, valueKind: 'PRICE', valueLength: 5, valueDecimals: 2 }));
    // "2" + 001001 + 00750 (0,750 kg) + check digit.
    await searchTyped(store, '2001001007508');
    expect(linesOf(store)).toEqual([['p-banana', '0.75', null, '4.49']]);
  });

  it('online, a label finds its product by the code without leading zeros', async () => {
    const store = onlineStore({ currentCash: OPEN_CASH, sale: saleFixture() });
    apiOf(store).searchPosProducts.mockImplementation((async (query: string) => (query === '1001' ? [banana] : [])) as never);
    apiOf(store).addSaleItem.mockResolvedValue(saleFixture() as never);
    expect(await searchTyped(store, '2001001012342')).toBe(true);
    expect(apiOf(store).searchPosProducts.mock.calls.map(([query]) => query)).toEqual(['2001001012342', '1001']);
    expect(apiOf(store).addSaleItem.mock.calls).toEqual([['venda-1', { productId: 'p-banana', unitId: 'kg', quantity: 2.06 }]]);
  });

  // Sold at 39,90/kg by the ERP; the snapshot's offline price is 35,00.
  const cheese: Product = { id: 'p-cheese', name: 'Queijo Prato', sku: '1006', barcodes: [], baseUnitId: 'kg', suggestedPrice: '39.90', offlinePrice: '35.00' };

  it.each<[string, boolean, string, number, string | undefined]>([
    ['online, R$ 10,00 at the ERP price: never a cent over, the 2 cents under are shown', true, '2001006010008', 0.25,
      `Etiqueta ${formatMoney(10)} · cobrado ${formatMoney(9.98)} (0,25 kg)`],
    ['online, R$ 10,50 at the ERP price: the cent under is shown', true, '2001006010503', 0.263,
      `Etiqueta ${formatMoney(10.5)} · cobrado ${formatMoney(10.49)} (0,263 kg)`],
    ['offline, R$ 10,50 at the offline price is charged exactly', false, '2001006010503', 0.3, 'Queijo Prato incluído no modo offline.'],
  ])('%s', async (_case, isOnline, code, quantity, notice) => {
    const store = isOnline ? onlineStore({ currentCash: OPEN_CASH, sale: saleFixture() }) : offlineWith(cheese);
    apiOf(store).searchPosProducts.mockImplementation((async (query: string) => (query === '1006' ? [cheese] : [])) as never);
    apiOf(store).addSaleItem.mockResolvedValue(saleFixture() as never);
    expect(await searchTyped(store, code)).toBe(true);
    if (isOnline) expect(apiOf(store).addSaleItem.mock.calls).toEqual([['venda-1', { productId: 'p-cheese', unitId: 'kg', quantity }]]);
    else expect(linesOf(store)).toEqual([['p-cheese', String(quantity), null, '10.5']]);
    expect(noticeOf(store)).toBe(notice);
  });

  // Two price labels of the same ham at 39,90/kg: 6,02 (0,151 kg) and 6,30 (0,158 kg alone). On one line
  // 0,309 kg would be charged 12,33, a cent over the labels; the line takes 0,308 kg (12,29) and says so.
  const ham: Product = { id: 'p-ham', name: 'Presunto', sku: '1009', barcodes: [], baseUnitId: 'kg', suggestedPrice: '39.90' };
  const HAM_LABELS = ['2001009006022', '2001009006305'];
  const SECOND_LABEL_NOTICE = `Etiqueta ${formatMoney(6.3)} · cobrado ${formatMoney(6.27)} (0,157 kg)`;

  it('offline, a second price label of the same product never takes the line over the labels\' sum', async () => {
    const store = offlineWith(ham);
    for (const label of HAM_LABELS) expect(await searchTyped(store, label)).toBe(true);
    expect(linesOf(store)).toEqual([['p-ham', '0.308', null, '12.29']]);
    expect(noticeOf(store)).toBe(SECOND_LABEL_NOTICE);
  });

  it('online, the ERP grows the line: the second label adds what keeps the line within the labels\' sum', async () => {
    const store = onlineStore({ currentCash: OPEN_CASH, sale: saleFixture() });
    apiOf(store).searchPosProducts.mockImplementation((async (query: string) => (query === '1009' ? [ham] : [])) as never);
    const hamLine = (quantity: string, total: string) => saleFixture({ items: [{
      id: 'i-ham', productId: 'p-ham', unitId: 'kg', sku: '1009', name: 'Presunto', quantity, originalUnitPrice: '39.9',
      unitPrice: '39.9', originalTotal: total, discountTotal: '0', finalTotal: total,
    }] } as never);
    apiOf(store).addSaleItem.mockResolvedValueOnce(hamLine('0.151', '6.02') as never).mockResolvedValueOnce(hamLine('0.308', '12.29') as never);
    for (const label of HAM_LABELS) expect(await searchTyped(store, label)).toBe(true);
    expect(apiOf(store).addSaleItem.mock.calls.map(([, body]) => body.quantity)).toEqual([0.151, 0.157]);
    expect(noticeOf(store)).toBe(SECOND_LABEL_NOTICE);
  });

  // 1,5 kg of banana at 5,99 is 8,985: the ERP charged 8,98. A 5,99 label then adds to 8,98 (0,999 kg, line
  // 14,97); counted here as 8,99 it would add 1,001 kg and the ERP would charge 6,00 for it.
  it.each<[string, string, string | undefined]>([
    ['the label adds to what the ERP charged for the line', '14.97', undefined],
    ['the grown line charged other than the label is shown', '14.96', `Etiqueta ${formatMoney(5.99)} · cobrado ${formatMoney(5.98)} (0,999 kg)`],
  ])('online, a price label on a line the ERP rounded its way: %s', async (_case, grownTotal, chargeNotice) => {
    const bananaLine = (quantity: string, total: string) => saleFixture({ items: [{
      id: 'i-banana', productId: 'p-banana', unitId: 'kg', sku: '1001', name: 'Banana Prata', quantity, originalUnitPrice: '5.99',
      unitPrice: '5.99', originalTotal: total, discountTotal: '0', finalTotal: total,
    }] } as never);
    const store = onlineStore({ currentCash: OPEN_CASH, sale: bananaLine('1.5', '8.98') });
    apiOf(store).searchPosProducts.mockImplementation((async (query: string) => (query === '1001' ? [banana] : [])) as never);
    apiOf(store).addSaleItem.mockResolvedValue(bananaLine('2.499', grownTotal) as never);
    expect(await searchTyped(store, '2001001005993')).toBe(true);
    expect(apiOf(store).addSaleItem.mock.calls.map(([, body]) => body.quantity)).toEqual([0.999]);
    expect(noticeOf(store)).toBe(chargeNotice ?? 'Banana Prata incluído.');
  });

  it.each<[string, string[], string, (string | null)[][]]>([
    ['an item sold by weight asks for the weight, then the price', ['0,750', '20'], '', [['p-granel', '0.75', '20', '15']]],
    ['a weight with more than three decimals is refused', ['0,7501'], 'Informe a quantidade com até 3 casas decimais, como 0,750.', []],
    ['no weight adds nothing, quietly', [''], '', []],
  ])('%s', async (_case, answers, error, lines) => {
    const store = storeWith();
    const adding = addProduct(store, granel);
    await vi.waitFor(() => expect(store.state.prompt).toMatchObject({ title: 'QJ-GRANEL · Queijo a granel', label: 'Peso (kg)' }));
    for (const answer of answers) await answerPrompt(store, answer);
    await adding;
    expect(store.state.error).toBe(error);
    expect(linesOf(store)).toEqual(lines);
  });

  // With a real scale configured the weight comes from one reading of it only: a weight typed past it is one
  // nobody weighed. The simulated scale and one without a port leave the weight to be typed.
  type HostRead = SerialScalePorts['readScaleWeight'];
  const weighs = (grams: number): HostRead => async () => ({ value: grams / 1000, unit: 'kg', stable: true, grams });
  const refuses = (message: string): HostRead => async () => { throw new Error(message); };
  it.each<[string, string | null, HostRead, { lines: (string | null)[][]; error: string; reads: number; typed?: boolean }]>([
    ['a stable weight is sold without asking', '/dev/ttyUSB0', weighs(1234), { lines: [['p-banana', '1.234', null, '7.39']], error: '', reads: 1 }],
    ['a settling scale says "Peso instável"', '/dev/ttyUSB0', refuses('Peso instável'), { lines: [], error: 'Peso instável', reads: 1 }],
    ['a silent scale says "Balança não respondeu"', '/dev/ttyUSB0', refuses('Balança não respondeu'),
      { lines: [], error: 'Balança não respondeu', reads: 1 }],
    ['a failure without words reads as "Balança não respondeu"', '/dev/ttyUSB0', refuses(''), { lines: [], error: 'Balança não respondeu', reads: 1 }],
    ['an empty plate is refused', '/dev/ttyUSB0', weighs(0), { lines: [], error: 'Peso inválido na balança para Banana Prata', reads: 1 }],
    ['a scale without a port asks for the weight', '  ', weighs(1234), { lines: [['p-banana', '0.5', null, '3']], error: '', reads: 0, typed: true }],
  ])('serial scale: %s', async (_case, devicePath, read, expected) => {
    const readScaleWeight = vi.fn(read);
    const inputs = workspaceInputs();
    inputs.hardware.scale = new SerialScale(devicePath, 9600, { readScaleWeight });
    const store = storeWith({ hardware: inputs.hardware, offlineSnapshot: { ...inputs.offlineSnapshot!, products: [banana] } });
    const adding = addProduct(store, banana);
    if (expected.typed) {
      await vi.waitFor(() => expect(store.state.prompt).toMatchObject({ label: 'Peso (kg)' }));
      await answerPrompt(store, '0,500');
    }
    expect(await adding).toBe(expected.lines.length > 0);
    expect(store.state.prompt).toBeNull();
    expect(store.state.error).toBe(expected.error);
    expect(linesOf(store)).toEqual(expected.lines);
    expect(readScaleWeight).toHaveBeenCalledTimes(expected.reads);
  });

  // The scale weighs: only items sold by mass are read from it, in their own unit; length, area and volume are
  // typed even with a real scale. Each product is priced so that its line total shows the quantity charged.
  it.each<[string, string, string, string | null, (string | null)[][]]>([
    ['by the kilogram: the reading in kilograms', 'kg', '10', null, [['p-measured', '1.234', null, '12.34']]],
    ['by the gram: the reading in grams', 'g', '0.01', null, [['p-measured', '1234', null, '12.34']]],
    ['by the gram, upper case unit', 'G', '0.01', null, [['p-measured', '1234', null, '12.34']]],
    ['by the metre: typed', 'm', '10', 'Quantidade (m)', [['p-measured', '2.5', null, '25']]],
    ['by the centimetre: typed', 'cm', '0.1', 'Quantidade (cm)', [['p-measured', '2.5', null, '0.25']]],
    ['by the square metre: typed', 'm2', '10', 'Quantidade (m2)', [['p-measured', '2.5', null, '25']]],
    ['by the cubic metre: typed', 'm3', '10', 'Quantidade (m3)', [['p-measured', '2.5', null, '25']]],
    ['by the litre: typed', 'l', '10', 'Quantidade (l)', [['p-measured', '2.5', null, '25']]],
    ['by the millilitre: typed', 'ml', '0.1', 'Quantidade (ml)', [['p-measured', '2.5', null, '0.25']]],
  ])('a real scale, an item sold %s', async (_case, unit, price, prompt, lines) => {
    const measuredItem: Product = { id: 'p-measured', name: 'Item medido', sku: '1009', barcodes: [], baseUnitId: unit, suggestedPrice: price };
    const readScaleWeight = vi.fn(weighs(1234));
    const inputs = workspaceInputs();
    inputs.hardware.scale = new SerialScale('/dev/ttyUSB0', 9600, { readScaleWeight });
    const store = storeWith({ hardware: inputs.hardware, offlineSnapshot: { ...inputs.offlineSnapshot!, products: [measuredItem] } });
    const adding = addProduct(store, measuredItem);
    if (prompt) {
      await vi.waitFor(() => expect(store.state.prompt).toMatchObject({ label: prompt }));
      await answerPrompt(store, '2,5');
    }
    expect(await adding).toBe(true);
    expect(store.state.error).toBe('');
    expect(linesOf(store)).toEqual(lines);
    expect(readScaleWeight).toHaveBeenCalledTimes(prompt ? 0 : 1);
  });

  // A multiplier before an item the real scale weighs would sell a weight nobody weighed; a label carries the
  // weight its own scale printed, and items sold by unit or by length take multipliers as ever.
  it.each<[string, string, string, (string | null)[][], string]>([
    ['a fractional multiplier before an item sold by weight is refused', '/dev/ttyUSB0', '0,5*1001', [],
      'Com a balança configurada, o peso vem da balança: leia o item sem quantidade.'],
    ['a whole multiplier before an item sold by weight is refused', '/dev/ttyUSB0', '2*1001', [],
      'Com a balança configurada, o peso vem da balança: leia o item sem quantidade.'],
    ['without a scale port the multiplier is the weight', '', '0,5*1001', [['p-banana', '0.5', null, '3']], ''],
    ['a multiplier before an item sold by the metre is taken', '/dev/ttyUSB0', '2,5*1010', [['p-rope', '2.5', null, '10']], ''],
    ['a multiplier before an item sold by unit is taken', '/dev/ttyUSB0', '3*1011', [['p-unit', '3', null, '6']], ''],
    ['a weight label is sold with its own weight', '/dev/ttyUSB0', '2001001007508', [['p-banana', '0.75', null, '4.49']], ''],
  ])('serial scale: %s', async (_case, devicePath, typed, lines, error) => {
    const rope: Product = { id: 'p-rope', name: 'Corda', sku: '1010', barcodes: [], baseUnitId: 'm', suggestedPrice: '4' };
    const unit: Product = { id: 'p-unit', name: 'Sabão', sku: '1011', barcodes: [], baseUnitId: 'un', suggestedPrice: '2' };
    const readScaleWeight = vi.fn(weighs(1234));
    const inputs = workspaceInputs();
    inputs.hardware.scale = new SerialScale(devicePath, 9600, { readScaleWeight });
    const store = storeWith({ hardware: inputs.hardware, offlineSnapshot: { ...inputs.offlineSnapshot!, products: [banana, rope, unit] } });
    store.inputs = { ...store.inputs, configuration: { ...store.inputs.configuration, scaleLabelValueKind: 'WEIGHT', scaleLabelValueDecimals: 3 } };
    expect(await searchTyped(store, typed)).toBe(lines.length > 0);
    expect(store.state.error).toBe(error);
    expect(linesOf(store)).toEqual(lines);
    expect(readScaleWeight).not.toHaveBeenCalled();
  });

  it('the simulated scale leaves the weight to be typed and is never read', async () => {
    const inputs = workspaceInputs();
    const readWeight = vi.spyOn(inputs.hardware.scale, 'readWeight');
    const health = vi.spyOn(inputs.hardware.scale, 'health');
    const store = storeWith({ hardware: inputs.hardware, offlineSnapshot: { ...inputs.offlineSnapshot!, products: [banana] } });
    const adding = addProduct(store, banana);
    await vi.waitFor(() => expect(store.state.prompt).toMatchObject({ title: '1001 · Banana Prata', label: 'Peso (kg)' }));
    await answerPrompt(store, '0,750');
    expect(await adding).toBe(true);
    expect(linesOf(store)).toEqual([['p-banana', '0.75', null, '4.49']]);
    expect(readWeight).not.toHaveBeenCalled();
    expect(health).not.toHaveBeenCalled();
  });
});
