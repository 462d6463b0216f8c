import { describe, expect, it } from 'vitest';
import { SCALE_LABEL_CHECK_DIGIT_MESSAGE } from '../../devices/scaleLabel';
import type { Product } from '../frame/types';
import { WorkspaceStore, type WorkspaceState } from '../frame/WorkspaceStore';
import { apiOf, OPEN_CASH, PRODUCTS, saleFixture, snapshotFixture, workspaceInputs } from '../testing/fixtures';
import { checkPrice, priceNotFoundMessage, stockOf, unitPromotion } from './priceCheck';
import { handleBarcode } from './saleCommands';
import { labelProductMissingMessage } from './scaleLabelSale';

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

describe('unitPromotion', () => {
  const promo = (percentage: unknown, minQuantity?: unknown) => [
    { id: 'promo-x', productId: 'p-other', percentage: '50' },
    { id: 'promo-cafe', productId: 'p-cafe', percentage, ...(minQuantity !== undefined ? { minQuantity } : {}) },
  ] as never;
  it.each([
    ['10% of 17,50 from the first unit', promo('10', '1'), '17.5', { price: '15.75', minQuantity: '1' }],
    ['no minimum is the first unit', promo('10'), '17.5', { price: '15.75', minQuantity: '1' }],
    ['the cut rounds to the cent as a line does: 15% of 9,99 is 1,50', promo('15', '1'), '9.99', { price: '8.49', minQuantity: '1' }],
    ['from 3 units', promo(10, 3), '17.5', { price: '15.75', minQuantity: '3' }],
    ['no promotion for the product', [{ id: 'promo-x', productId: 'p-other', percentage: '50' }], '17.5', undefined],
    ['a promotion that takes nothing off', promo('0'), '17.5', undefined],
    ['an unreadable percentage', promo('dez'), '17.5', undefined],
    ['no promotions in the snapshot', undefined, '17.5', undefined],
  ])('%s', (_case, promotions, price, expected) => {
    expect(unitPromotion(promotions, 'p-cafe', price)).toEqual(expected);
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
    ['offline, on the offline price', false, '17.5', '15.75'],
    ['online, on the ERP\'s price', true, '18.9', '17.01'],
  ])('%s, the snapshot\'s promotion of the product shows its price next to the normal one', async (_case, online, price, promotionalPrice) => {
    const store = new WorkspaceStore(workspaceInputs({ online, offlineSnapshot: snapshotFixture({
      inventory: INVENTORY, promotions: [{ id: 'promo-cafe', productId: 'p-cafe', percentage: '10', minQuantity: '1' }],
    } as never) }), { nextFrame: (work) => work() });
    store.set({ currentCash: OPEN_CASH, priceCheck: {} });
    apiOf(store).searchPosProducts.mockResolvedValue([cafe] as never);
    await checkPrice(store, '7891000100103');
    expect(store.state.priceCheck?.product).toMatchObject({ price, promotionalPrice, promotionMinQuantity: '1' });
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

  describe('a scale label', () => {
    // Sold by the kg: 6,29 at the ERP, 5,99 in the snapshot; its code on labels is 001001.
    const banana: Product = { id: 'p-banana', name: 'Banana Prata', sku: '1001', barcodes: [], baseUnitId: 'kg', suggestedPrice: '6.29', offlinePrice: '5.99' };
    const weightLayout = { scaleLabelValueKind: 'WEIGHT', scaleLabelValueDecimals: 3 };
    const bananaPromotion = [{ id: 'promo-banana', productId: 'p-banana', percentage: '10', minQuantity: '1' }];
    it.each<[string, boolean, string, object, unknown, object]>([
      ['offline, a price label (usual layout) shows the price per kg and the label\'s price', false, '2001001012342', {}, undefined,
        { product: { name: 'Banana Prata', sku: '1001', price: '5.99', label: { valueKind: 'PRICE', value: '12.34' } } }],
      ['online, the ERP\'s price per kg next to the label\'s price', true, '2001001012342', {}, undefined,
        { product: { name: 'Banana Prata', sku: '1001', price: '6.29', label: { valueKind: 'PRICE', value: '12.34' } } }],
      ['a weight layout reads the label\'s weight', false, '2001001007508', weightLayout, undefined,
        { product: { name: 'Banana Prata', sku: '1001', price: '5.99', label: { valueKind: 'WEIGHT', value: '0.75' } } }],
      ['the promotion shows as for a code', false, '2001001012342', {}, bananaPromotion,
        { product: { name: 'Banana Prata', sku: '1001', price: '5.99', promotionalPrice: '5.39', promotionMinQuantity: '1', label: { valueKind: 'PRICE', value: '12.34' } } }],
      ['a label whose check digit fails', false, '2001001012343', {}, undefined, { message: SCALE_LABEL_CHECK_DIGIT_MESSAGE }],
      ['a label of a product code nobody has', true, '2009999012344', {}, undefined, { message: labelProductMissingMessage('009999') }],
      ['a 13-digit code that is no label', false, '7000000000007', {}, undefined, { message: priceNotFoundMessage('7000000000007') }],
    ])('%s', async (_case, online, code, layout, promotions, view) => {
      const store = new WorkspaceStore(workspaceInputs({ online, offlineSnapshot: snapshotFixture({
        products: [...PRODUCTS, banana], ...(promotions ? { promotions } : {}),
      } as never) }), { nextFrame: (work) => work() });
      store.inputs = { ...store.inputs, configuration: { ...store.inputs.configuration, ...layout } };
      store.set({ currentCash: OPEN_CASH, priceCheck: {} });
      apiOf(store).searchPosProducts.mockImplementation((async (query: string) => (query === '1001' ? [banana] : [])) as never);
      await checkPrice(store, code);
      expect(store.state.priceCheck).toEqual(view);
      if (online) expect(apiOf(store).searchPosProducts.mock.calls.map(([query]) => query)).toEqual([code, code.slice(1, 7).replace(/^0+/u, '')]);
      expect(apiOf(store).addSaleItem).not.toHaveBeenCalled();
    });

    it('online, a failed search of the label\'s product says why', async () => {
      const store = storeWith(true);
      apiOf(store).searchPosProducts.mockResolvedValueOnce([] as never).mockRejectedValueOnce(new Error('Servidor indisponível'));
      await checkPrice(store, '2001001012342');
      expect(store.state.priceCheck).toEqual({ message: 'Servidor indisponível' });
    });
  });

  it('does nothing once the dialog is closed', async () => {
    const store = storeWith(false, { priceCheck: null });
    await checkPrice(store, cafe.sku);
    expect(store.state.priceCheck).toBeNull();
  });
});
