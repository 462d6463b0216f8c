import { describe, expect, it } from 'vitest';
import { WorkspaceStore, type WorkspaceState } from '../frame/WorkspaceStore';
import { apiOf, OPEN_CASH, PRODUCTS, saleFixture, snapshotFixture, workspaceInputs } from '../testing/fixtures';
import { checkPrice, priceNotFoundMessage, stockOf } from './priceCheck';
import { handleBarcode } from './saleCommands';

const [cafe, camisa] = PRODUCTS;
const INVENTORY = [
  { warehouseId: 'dep-1', productId: 'p-cafe', available: '12' },
  { warehouseId: 'dep-2', productId: 'p-cafe', available: '3.5' },
  { warehouseId: 'dep-1', productId: 'p-camisa', variantId: 'v-m', available: '4' },
];

describe('stockOf', () => {
  it.each([
    ['the warehouse of the open cash session', 'p-cafe', undefined, 'dep-1', '12'],
    ['every warehouse without one', 'p-cafe', undefined, null, '15.5'],
    ['a variant counts on its own', 'p-camisa', 'v-m', 'dep-1', '4'],
    ['the product without variant is not its variant', 'p-camisa', undefined, 'dep-1', undefined],
    ['a product missing from the inventory', 'p-granel', undefined, 'dep-1', undefined],
  ])('%s', (_case, productId, variantId, warehouseId, stock) => {
    expect(stockOf(INVENTORY, productId, variantId, warehouseId)).toBe(stock);
  });

  it('knows nothing without an inventory', () => {
    expect(stockOf(undefined, 'p-cafe', undefined, 'dep-1')).toBeUndefined();
  });
});

describe('price check', () => {
  const snapshot = snapshotFixture({ inventory: INVENTORY } as never);
  function storeWith(online: boolean, state: Partial<WorkspaceState> = {}) {
    const store = new WorkspaceStore(workspaceInputs({ online, offlineSnapshot: snapshot }), { nextFrame: (work) => work() });
    store.set({ currentCash: OPEN_CASH, priceCheck: {}, ...state });
    return store;
  }

  it('offline, a scanned code shows the snapshot price and stock and leaves the sale alone', async () => {
    const store = storeWith(false, { sale: saleFixture() });
    const sale = store.state.sale;
    expect(await handleBarcode(store, '7891000100103')).toBe(true);
    expect(store.state.priceCheck).toEqual({
      product: { name: 'Café Torrado 500g', sku: 'CAF-500', price: '17.5', stock: '12', stockAsOf: snapshot.generatedAt },
    });
    expect(store.state.sale).toBe(sale);
  });

  it('online, the ERP price of the variant the code names, with no add-item call', async () => {
    const store = storeWith(true);
    apiOf(store).searchPosProducts.mockResolvedValue([camisa] as never);
    await checkPrice(store, 'polo-m');
    expect(apiOf(store).searchPosProducts).toHaveBeenCalledWith('polo-m', 'bu-1');
    expect(store.state.priceCheck).toEqual({
      product: { name: 'Camisa Polo Polo M', sku: 'POLO-M', price: '82.5', stock: '4', stockAsOf: snapshot.generatedAt },
    });
    expect(apiOf(store).addSaleItem).not.toHaveBeenCalled();
    expect(apiOf(store).createSale).not.toHaveBeenCalled();
  });

  it.each([
    ['a code nobody has', false, undefined, { message: priceNotFoundMessage('0000') }],
    ['a failed search', true, new Error('Servidor indisponível'), { message: 'Servidor indisponível' }],
  ])('%s says so in the dialog', async (_case, online, failure, view) => {
    const store = storeWith(online);
    if (failure) apiOf(store).searchPosProducts.mockRejectedValue(failure);
    await checkPrice(store, '0000');
    expect(store.state.priceCheck).toEqual(view);
  });

  it('does nothing once the dialog is closed', async () => {
    const store = storeWith(false, { priceCheck: null });
    await checkPrice(store, cafe.sku);
    expect(store.state.priceCheck).toBeNull();
  });
});
