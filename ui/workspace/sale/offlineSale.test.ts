import { describe, expect, it } from 'vitest';
import type { Product, Sale, SaleItem } from '../frame/types';
import { PRODUCTS } from '../testing/fixtures';
import {
  addOfflineLine,
  changeOfflineQuantity,
  newLocalSale,
  offlineUnitPrice,
  type OfflineLine,
} from './offlineSale';
import { withOfflineTotals } from '../frame/offlineTotals';

const [cafe, camisa, granel] = PRODUCTS;
const NOW = new Date('2026-12-15T10:00:00.000Z');

function line(product: Product, change: Partial<OfflineLine> = {}): OfflineLine {
  return { lineId: `linha-${product.id}`, product, unitPrice: 10, warehouseId: 'dep-1', ...change };
}

function item(change: Partial<SaleItem>): SaleItem {
  return {
    id: 'i', productId: 'p', sku: 's', name: 'n', quantity: '1', originalUnitPrice: '0', unitPrice: '0',
    originalTotal: '0', discountTotal: '0', finalTotal: '0', ...change,
  };
}

const saleOf = (items: SaleItem[], change: Partial<Sale> = {}): Sale => ({ ...newLocalSale('s-1', NOW), items, ...change });

describe('offline unit price', () => {
  const product = (change: Partial<Product>): Product => ({ id: 'p', name: 'P', sku: 'P', ...change });
  it.each<[string, Product, number | undefined, ReturnType<typeof offlineUnitPrice>]>([
    ['the typed price first', product({ suggestedPrice: '9', offlinePrice: '8' }), 12.5, { ok: true, value: 12.5 }],
    ["then the variant's suggested price", camisa, undefined, { ok: true, value: 82.5 }],
    ["then the product's offline price", cafe, undefined, { ok: true, value: 17.5 }],
    ["then the product's suggested price", product({ suggestedPrice: '18.90', offlinePrice: '' }), undefined, { ok: true, value: 18.9 }],
    ['an offline price of zero is a price', product({ suggestedPrice: '9', offlinePrice: '0' }), undefined, { ok: true, value: 0 }],
    ['no price at all: zero', granel, undefined, { ok: true, value: 0 }],
    ['a negative price is refused', product({ offlinePrice: '-1' }), undefined, { ok: false, message: 'Preço local inválido' }],
    ['an unreadable price is refused', product({ offlinePrice: 'abc' }), undefined, { ok: false, message: 'Preço local inválido' }],
  ])('%s', (_case, p, typed, expected) => {
    const variant = p === camisa ? camisa.variants![1] : undefined;
    expect(offlineUnitPrice(p, variant, typed)).toEqual(expected);
  });
});

describe('new local sale', () => {
  it('is an empty draft numbered OFF- and the time in base 36', () => {
    expect(newLocalSale('s-1', NOW)).toEqual({
      id: 's-1', number: 'OFF-MXOJ5TS0', status: 'DRAFT',
      originalSubtotal: '0', promotionDiscount: '0', manualDiscount: '0', total: '0', changeAmount: '0',
      items: [], discounts: [], payments: [], sellers: [], createdAt: '2026-12-15T10:00:00.000Z',
    });
  });
});

describe('adding offline', () => {
  it('appends a line with the variant, its unit, the warehouse and the price everywhere', () => {
    const variant = camisa.variants![1];
    const sale = addOfflineLine(newLocalSale('s-1', NOW), line(camisa, { variant, unitPrice: 82.5 }));
    expect(sale.items).toEqual([{
      id: 'linha-p-camisa', productId: 'p-camisa', variantId: 'v-m', unitId: 'un', warehouseId: 'dep-1', sku: 'POLO-M',
      name: 'Polo M', quantity: '1', originalUnitPrice: '82.5', unitPrice: '82.5', originalTotal: '82.5',
      discountTotal: '0', finalTotal: '82.5',
    }]);
    expect(sale).toMatchObject({ originalSubtotal: '82.5', total: '82.5' });
  });

  it.each<[string, OfflineLine[], string[]]>([
    ['the same product twice: one line of 2', [line(cafe), line(cafe)], ['2']],
    ['two variants: two lines', [line(camisa, { variant: camisa.variants![0] }), line(camisa, { variant: camisa.variants![1] })], ['1', '1']],
    ['the product and one of its variants: two lines', [line(camisa), line(camisa, { variant: camisa.variants![0] })], ['1', '1']],
    ['two different typed prices: two lines', [line(granel, { typedPrice: 12.5 }), line(granel, { typedPrice: 7 })], ['1', '1']],
    ['the same typed price twice: one line', [line(granel, { typedPrice: 12.5 }), line(granel, { typedPrice: 12.5, lineId: 'x' })], ['2']],
    ['typed and not typed: two lines', [line(granel), line(granel, { typedPrice: 10, lineId: 'x' })], ['1', '1']],
  ])('%s', (_case, lines, quantities) => {
    const sale = lines.reduce(addOfflineLine, newLocalSale('s-1', NOW));
    expect(sale.items.map((i) => i.quantity)).toEqual(quantities);
  });

  it('keeps the typed price on the line and merges with a line whose typed price reads the same', () => {
    const held = saleOf([item({ id: 'a', productId: 'p-granel', manualUnitPrice: '12.50', unitPrice: '12.5' })]);
    const sale = addOfflineLine(held, line(granel, { typedPrice: 12.5, unitPrice: 12.5 }));
    expect(sale.items).toMatchObject([{ id: 'a', quantity: '2', finalTotal: '25' }]);
    expect(addOfflineLine(newLocalSale('s', NOW), line(granel, { typedPrice: 7, unitPrice: 7 })).items[0].manualUnitPrice).toBe('7');
  });
});

describe('offline totals', () => {
  it.each<[string, SaleItem[], string, { lines: string[]; subtotal: string; total: string }]>([
    ['1.10 × 3 is 3.3', [item({ unitPrice: '1.10', originalUnitPrice: '1.10', quantity: '3' })], '0', { lines: ['3.3'], subtotal: '3.3', total: '3.3' }],
    ['4.35 × 3 is 13.05', [item({ unitPrice: '4.35', originalUnitPrice: '4.35', quantity: '3' })], '0', { lines: ['13.05'], subtotal: '13.05', total: '13.05' }],
    ['half a cent rounds up', [item({ unitPrice: '0.25', originalUnitPrice: '0.25', quantity: '0.125' })], '0', { lines: ['0.03'], subtotal: '0.03', total: '0.03' }],
    ['the subtotal is the sum of the rounded lines', [
      item({ id: 'a', unitPrice: '0.1', originalUnitPrice: '0.1', quantity: '1' }),
      item({ id: 'b', unitPrice: '0.2', originalUnitPrice: '0.2', quantity: '1' }),
    ], '0', { lines: ['0.1', '0.2'], subtotal: '0.3', total: '0.3' }],
    ['the manual discount comes off the total', [item({ unitPrice: '10', originalUnitPrice: '10', quantity: '2' })], '5.5', { lines: ['20'], subtotal: '20', total: '14.5' }],
    ['the total never goes below zero', [item({ unitPrice: '10', originalUnitPrice: '10', quantity: '1' })], '25', { lines: ['10'], subtotal: '10', total: '0' }],
    ['an empty sale', [], '0', { lines: [], subtotal: '0', total: '0' }],
  ])('%s', (_case, items, manualDiscount, expected) => {
    const sale = withOfflineTotals(saleOf(items, { manualDiscount }));
    expect({ lines: sale.items.map((i) => i.finalTotal), subtotal: sale.originalSubtotal, total: sale.total }).toEqual(expected);
    expect(sale.promotionDiscount).toBe('0');
  });

  it('computes the original total from the original unit price', () => {
    const sale = withOfflineTotals(saleOf([item({ originalUnitPrice: '4.35', unitPrice: '4', quantity: '3' })]));
    expect(sale.items[0]).toMatchObject({ originalTotal: '13.05', finalTotal: '12' });
  });
});

describe('changing quantities offline', () => {
  const held = withOfflineTotals(saleOf([
    item({ id: 'a', unitPrice: '2.5', originalUnitPrice: '2.5', quantity: '2' }),
    item({ id: 'b', unitPrice: '1', originalUnitPrice: '1', quantity: '1' }),
    // Weighed: 1,5 kg at 10,00/kg.
    item({ id: 'w', unitId: 'kg', unitPrice: '10', originalUnitPrice: '10', quantity: '1.5' }),
  ]));

  it.each<[string, string, number | undefined, string[], string]>([
    ['a new quantity', 'a', 4, ['4', '1', '1.5'], '26'],
    ['below 1 becomes 1', 'a', 0, ['1', '1', '1.5'], '18.5'],
    ['a negative quantity becomes 1', 'a', -3, ['1', '1', '1.5'], '18.5'],
    ['three decimals at most', 'a', 1.23456, ['1.235', '1', '1.5'], '19.09'],
    ['no quantity removes the line', 'a', undefined, ['1', '1.5'], '16'],
    ['a quantity that is no number changes nothing', 'a', Number.NaN, ['2', '1', '1.5'], '21'],
    ['an infinite quantity changes nothing', 'a', Number.POSITIVE_INFINITY, ['2', '1', '1.5'], '21'],
    ['a weighed line decreased by 1 keeps the half kilo', 'w', 0.5, ['2', '1', '0.5'], '11'],
    ['a weighed line takes three decimals', 'w', 0.2504, ['2', '1', '0.25'], '8.5'],
    ['a weighed line decreased to zero stays as it is', 'w', 0, ['2', '1', '1.5'], '21'],
    ['a weighed line decreased below zero stays as it is', 'w', -0.5, ['2', '1', '1.5'], '21'],
    ['a weighed line set to less than a gram stays as it is', 'w', 0.0004, ['2', '1', '1.5'], '21'],
  ])('%s', (_case, id, quantity, quantities, total) => {
    const sale = changeOfflineQuantity(held, id, quantity);
    expect(sale.items.map((i) => i.quantity)).toEqual(quantities);
    expect(sale.total).toBe(total);
  });

  it('a line the ERP priced with a promotion follows the snapshot\'s record, by the button and by adding', () => {
    // 4.99 at 15 % from three units, priced by the ERP for three: 2.25.
    const promotions = [{ id: 'promo-refri', productId: 'p-cafe', percentage: 15, minQuantity: 3 }];
    const priced = withOfflineTotals(saleOf([item({
      id: 'a', productId: 'p-cafe', quantity: '3', unitPrice: '4.99', originalUnitPrice: '4.99',
      originalTotal: '14.97', discountTotal: '2.25', finalTotal: '12.72', promotionId: 'promo-refri',
    })], { promotionDiscount: '2.25' }));
    const two = changeOfflineQuantity(priced, 'a', 2, promotions);
    expect(two.items[0]).toMatchObject({ discountTotal: '0', promotionId: null });
    const four = addOfflineLine(changeOfflineQuantity(two, 'a', 3, promotions), line(cafe, { promotions }));
    expect(four.items[0]).toMatchObject({ quantity: '4', discountTotal: '2.99', finalTotal: '16.97', promotionId: 'promo-refri' });
    expect(four).toMatchObject({ promotionDiscount: '2.99', total: '16.97' });
  });

  it('adding to a line with a fractional quantity keeps three decimals', () => {
    const sale = addOfflineLine(saleOf([item({ id: 'a', productId: 'p-cafe', quantity: '0.1', unitPrice: '3', originalUnitPrice: '3' })]), line(cafe));
    expect(sale.items[0]).toMatchObject({ quantity: '1.1', finalTotal: '3.3' });
  });
});
