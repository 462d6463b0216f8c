import { describe, expect, it } from 'vitest';
import { saleFixture } from '../testing/fixtures';
import { inferredPercentage, withLineQuantity, withOfflineTotals } from './offlineTotals';
import type { Sale, SaleItem, SnapshotPromotion } from './types';

const line = (id: string, unitPrice: string, quantity: string, change: Partial<SaleItem> = {}): SaleItem => ({
  id, productId: id, sku: id, name: id, quantity, originalUnitPrice: unitPrice, unitPrice,
  originalTotal: '0', discountTotal: '0', finalTotal: '0', ...change,
});

// The exact reference: amounts as integer counts of their smallest unit, rounded by the digits dropped.
const unitsOf = (text: string, places: number): bigint => {
  const [whole, fraction = ''] = text.split('.');
  return BigInt(whole + fraction.padEnd(places, '0'));
};
const halfUpCents = (units: bigint, places: number): string => {
  const unit = 10n ** BigInt(places - 2);
  const cents = units / unit + (units % unit >= unit / 2n ? 1n : 0n);
  return (Number(cents) / 100).toString();
};

describe('offline totals', () => {
  it('the subtotal is the sum of the lines as shown, not a differently rounded sum', () => {
    // Each line is 0.335 → 0.34 on screen; the subtotal must read 0.68 (the lines), not 0.67 (rounded sum).
    const sale = withOfflineTotals(saleFixture({ items: [line('a', '0.335', '1'), line('b', '0.335', '1')] }));
    expect(sale.items.map((item) => item.finalTotal)).toEqual(['0.34', '0.34']);
    expect(sale.originalSubtotal).toBe('0.68');
  });

  it.each<[string, string]>([
    ['0', '13.05'],
    ['5', '8.05'],
    ['20', '0'],
  ])('manual discount %s gives total %s (never below zero)', (manualDiscount, total) => {
    const sale = withOfflineTotals(saleFixture({ manualDiscount, items: [line('a', '4.35', '3')] }));
    expect(sale.total).toBe(total);
  });

  it('a value that is no finite number never reaches a total: it counts as 0', () => {
    const unreadable: [string, Partial<SaleItem>][] = [
      ['price NaN', { unitPrice: Number.NaN as never, originalUnitPrice: Number.NaN as never }],
      ['price Infinity', { unitPrice: 'Infinity', originalUnitPrice: Number.POSITIVE_INFINITY as never }],
      ['price beyond range', { unitPrice: '1e400', originalUnitPrice: '1e400' }],
      ['quantity unreadable', { quantity: 'dois' }],
      ['quantity -Infinity', { quantity: Number.NEGATIVE_INFINITY as never }],
      ['promotion NaN', { discountTotal: 'NaN' }],
    ];
    const sale = withOfflineTotals(saleFixture({
      manualDiscount: 'Infinity',
      items: [line('ok', '2.5', '2'), ...unreadable.map(([id, change]) => line(id, '1', '1', change))],
    }));
    const amounts = [sale.originalSubtotal, sale.promotionDiscount, sale.total,
      ...sale.items.flatMap((item) => [item.originalTotal, item.discountTotal, item.finalTotal])];
    expect(amounts.every((text) => typeof text === 'string' && Number.isFinite(Number(text)))).toBe(true);
    // 2.5 × 2, and 1 × 1 on the line whose promotion is unreadable; the infinite manual discount counts as 0.
    expect({ subtotal: sale.originalSubtotal, total: sale.total }).toEqual({ subtotal: '6', total: '6' });
  });

  it('line totals are the exact product rounded half up, over a generated table of snapshot prices', () => {
    // Prices of three decimals from 0.000 to 4.999 times quantities 1 to 48 (240,000 lines), and fractional
    // quantities on a sample of prices: binary floating point misses thousands of these halves (0.045 × 5).
    const quantities = Array.from({ length: 48 }, (_, index) => String(index + 1));
    const fractional = ['0.125', '0.5', '1.005', '2.333', '12.875'];
    const misses: string[] = [];
    for (let price = 0; price < 5000; price += 1) {
      const priceText = (price / 1000).toFixed(3);
      const used = price % 7 === 0 ? [...quantities, ...fractional] : quantities;
      const sale = withOfflineTotals(saleFixture({ items: used.map((quantity) => line(quantity, priceText, quantity)) }));
      sale.items.forEach((item, index) => {
        const expected = halfUpCents(BigInt(price) * unitsOf(used[index], 3), 6);
        if (item.finalTotal !== expected || item.originalTotal !== expected) misses.push(`${priceText} × ${used[index]}`);
      });
    }
    expect(misses.slice(0, 10)).toEqual([]);
  });
});

describe('a sale the ERP priced, changed offline', () => {
  // Coffee at 14.90 with the ERP's promotion of 10 %: one unit is 14.90 − 1.49.
  const coffee = (quantity: string, discountTotal: string): SaleItem => line('cafe', '14.90', quantity, {
    originalTotal: '14.9', discountTotal, finalTotal: String(14.9 * Number(quantity) - Number(discountTotal)),
  });
  const erpSale = (items: SaleItem[], change: Partial<Sale> = {}): Sale => saleFixture({
    items, originalSubtotal: '14.9', promotionDiscount: '1.49', manualDiscount: '0', total: '13.41', ...change,
  });
  const atQuantity = (sale: Sale, id: string, quantity: number): Sale => withOfflineTotals({
    ...sale, items: sale.items.map((item) => (item.id === id ? withLineQuantity(item, quantity) : item)),
  });
  const totals = (sale: Sale) => ({
    line: sale.items.map((item) => [item.quantity, item.discountTotal, item.finalTotal]),
    subtotal: sale.originalSubtotal,
    promotions: sale.promotionDiscount,
    total: sale.total,
  });

  it('applies the promotion at the new quantity (10 % of 29.80 is the 2.98 of two units)', () => {
    const twice = atQuantity(erpSale([coffee('1', '1.49')]), 'cafe', 2);
    expect(totals(twice)).toEqual({ line: [['2', '2.98', '26.82']], subtotal: '29.8', promotions: '2.98', total: '26.82' });
  });

  it('reads the percentage back from the line the ERP priced, so going back and forth does not drift', () => {
    // 1.96 of 13.05 can only be 15 % (a whole percentage): one unit is 0.65, and three units again 1.96.
    const priced = erpSale([line('p', '4.35', '3', { discountTotal: '1.96' })],
      { originalSubtotal: '13.05', promotionDiscount: '1.96', total: '11.09' });
    // Without the promotion's record its minimum is unknown: under the quantity the ERP priced none is
    // granted (a promotion the ERP would refuse must never be sent), and from there up it applies again.
    const one = atQuantity(priced, 'p', 1);
    expect(totals(one)).toEqual({ line: [['1', '0', '4.35']], subtotal: '4.35', promotions: '0', total: '4.35' });
    expect(one.items[0].promotionId ?? null).toBeNull();
    expect(totals(atQuantity(priced, 'p', 4))).toEqual({
      line: [['4', '2.61', '14.79']], subtotal: '17.4', promotions: '2.61', total: '14.79',
    });
    expect(totals(atQuantity(one, 'p', 3))).toEqual({
      line: [['3', '1.96', '11.09']], subtotal: '13.05', promotions: '1.96', total: '11.09',
    });
  });

  it('the total is always the subtotal less promotions and manual discount, as the ERP checks it', () => {
    const held = erpSale([coffee('1', '1.49'), line('pao', '0.75', '4')],
      { originalSubtotal: '17.9', promotionDiscount: '1.49', manualDiscount: '2', total: '14.41' });
    for (const [id, quantity] of [['cafe', 3], ['pao', 1.5], ['cafe', 1], ['pao', 7]] as const) {
      const sale = atQuantity(held, id, quantity);
      const cents = (text: unknown) => Math.round(Number(text) * 100);
      const lines = sale.items.reduce((sum, item) => sum + cents(item.unitPrice) * Number(item.quantity), 0);
      expect(cents(sale.originalSubtotal)).toBe(Math.round(lines));
      expect(cents(sale.total)).toBe(cents(sale.originalSubtotal) - cents(sale.promotionDiscount) - 200);
    }
  });

  it('removing the promoted line removes its promotion; an untouched line keeps the ERP figures', () => {
    const held = erpSale([coffee('1', '1.49'), line('pao', '0.75', '4')],
      { originalSubtotal: '17.9', promotionDiscount: '1.49', total: '16.41' });
    expect(totals(withOfflineTotals(held)).total).toBe('16.41');
    const without = withOfflineTotals({ ...held, items: held.items.filter((item) => item.id !== 'cafe') });
    expect(totals(without)).toEqual({ line: [['4', '0', '3']], subtotal: '3', promotions: '0', total: '3' });
  });

  it('a line made offline has no promotion whatever its quantity', () => {
    const sale = withOfflineTotals({ ...saleFixture({ items: [] }), items: [withLineQuantity(line('a', '2.5', '1'), 4)] });
    expect(totals(sale)).toEqual({ line: [['4', '0', '10']], subtotal: '10', promotions: '0', total: '10' });
    expect(sale.items[0].pricedPromotion).toBeUndefined();
  });
});

describe('the promotion of a line changed offline is the one the ERP computes', () => {
  // The ERP's rule: the percentage of the line's original total (itself rounded to cents), rounded to cents
  // with halves up, and nothing below the promotion's minimum quantity. Computed here on integers only.
  const erpPromotion = (priceCents: number, quantity: number, tenthsOfPercent: number, minimum: number): number => {
    if (quantity < minimum) return 0;
    const original = BigInt(priceCents * quantity);
    return Number((2n * original * BigInt(tenthsOfPercent) + 1000n) / 2000n);
  };
  const priced = (priceCents: number, quantity: number, tenthsOfPercent: number, minimum: number): SaleItem => {
    const promotion = erpPromotion(priceCents, quantity, tenthsOfPercent, minimum);
    return line('p', centsText(priceCents), String(quantity), {
      originalTotal: centsText(priceCents * quantity),
      discountTotal: centsText(promotion),
      finalTotal: centsText(priceCents * quantity - promotion),
      promotionId: 'promo',
    });
  };
  const centsText = (cents: number): string => String(cents / 100);
  const promotionAt = (item: SaleItem, quantity: number, records?: SnapshotPromotion[]) =>
    withOfflineTotals(saleFixture({ items: [withLineQuantity(item, quantity, records)] })).items[0];

  it.each<[string, number, number, number, number, string]>([
    // price in cents, percentage in tenths, priced quantity, new quantity, the ERP's promotion
    ['0,99 at 15 %, ten units: 148,5 cents rounds to 1,49 (not ten times 0,15)', 99, 150, 1, 10, '1.49'],
    ['2,49 at 20 %, three units: 149,4 cents is 1,49 (not three times 0,50)', 249, 200, 1, 3, '1.49'],
    ['4,99 at 15 % priced for three, four units: 2,99 (not 4/3 of 2,25)', 499, 150, 3, 4, '2.99'],
    ['2,65 at 10 %, three units priced for two: 79,5 cents rounds up to 0,80', 265, 100, 2, 3, '0.8'],
  ])('%s', (_case, price, tenths, pricedQuantity, quantity, expected) => {
    const item = priced(price, pricedQuantity, tenths, 1);
    expect(promotionAt(item, quantity).discountTotal).toBe(expected);
    expect(promotionAt(item, quantity, [{ id: 'promo', percentage: tenths / 10, minQuantity: 1 }]).discountTotal)
      .toBe(expected);
  });

  /** The line at each quantity, as one sale. */
  const atQuantities = (item: SaleItem, quantities: number[], records?: SnapshotPromotion[]) => withOfflineTotals(
    saleFixture({ items: quantities.map((quantity) => withLineQuantity({ ...item, id: String(quantity) }, quantity, records)) }),
  ).items;

  it('with the snapshot\'s promotion record: equal to the ERP over a generated table, minimum quantity included', () => {
    const quantities = Array.from({ length: 12 }, (_, index) => index + 1);
    const misses: string[] = [];
    for (let price = 1; price <= 3000; price += 23) {
      for (const tenths of [50, 75, 100, 125, 150, 200, 333, 500]) {
        for (const minimum of [1, 3]) {
          const records = [{ id: 'promo', productId: 'p', percentage: String(tenths / 10), minQuantity: minimum }];
          for (const pricedQuantity of [minimum, minimum + 2]) {
            atQuantities(priced(price, pricedQuantity, tenths, minimum), quantities, records).forEach((got, index) => {
              const quantity = quantities[index];
              const expected = erpPromotion(price, quantity, tenths, minimum);
              if (got.discountTotal !== centsText(expected)
                || got.finalTotal !== centsText(price * quantity - expected)
                || got.promotionId !== (quantity >= minimum ? 'promo' : null)) {
                misses.push(`${price} c at ${tenths / 10} % from ${minimum}, ${pricedQuantity} → ${quantity}: ${got.discountTotal}`);
              }
            });
          }
        }
      }
    }
    expect(misses.slice(0, 10)).toEqual([]);
  }, 60_000);

  it('2,65 at 10 %, one unit priced for two: none without the record (its minimum is unknown), 0,27 with it', () => {
    const item = priced(265, 2, 100, 1);
    expect(promotionAt(item, 1)).toMatchObject({ discountTotal: '0', finalTotal: '2.65', promotionId: null });
    expect(promotionAt(item, 1, [{ id: 'promo', percentage: 10, minQuantity: 1 }])).toMatchObject({
      discountTotal: '0.27', promotionId: 'promo',
    });
  });

  it('without a record: a whole percentage read back from a line of R$ 1,00 or more is the ERP\'s from the priced quantity up', () => {
    const quantities = [1, 3, 7, 10, 25];
    const misses: string[] = [];
    for (let price = 1; price <= 4000; price += 89) {
      for (let percentage = 1; percentage <= 60; percentage += 1) {
        for (const pricedQuantity of [1, 2, 5]) {
          if (price * pricedQuantity < 100) continue;
          atQuantities(priced(price, pricedQuantity, percentage * 10, 1), quantities).forEach((got, index) => {
            // Under the quantity the ERP priced the minimum is unknown, so none is granted there.
            const expected = quantities[index] < pricedQuantity ? 0 : erpPromotion(price, quantities[index], percentage * 10, 1);
            if (got.discountTotal !== centsText(expected)) {
              misses.push(`${price} c at ${percentage} %, ${pricedQuantity} → ${quantities[index]}: ${got.discountTotal}`);
            }
          });
        }
      }
    }
    expect(misses.slice(0, 10)).toEqual([]);
  }, 60_000);

  it.each<[string, number, number, string | undefined]>([
    ['the only whole percentage of the range', 1490, 149, '10'],
    ['a tenth where no whole percentage fits', 10000, 750, '7.5'],
    ['a small line: the whole percentage nearest the ratio', 10, 2, '20'],
    ['no promotion', 1490, 0, undefined],
    ['no original total', 0, 5, undefined],
  ])('reading a percentage back: %s', (_case, original, promotion, expected) => {
    expect(inferredPercentage(original, promotion)).toBe(expected);
  });

  it('under the minimum quantity the promotion goes, and comes back at the minimum', () => {
    const records = [{ id: 'promo', percentage: 15, minQuantity: 3 }];
    const three = priced(499, 3, 150, 3);
    const two = withLineQuantity(three, 2, records);
    expect(promotionAt(three, 2, records)).toMatchObject({ discountTotal: '0', finalTotal: '9.98', promotionId: null });
    expect(promotionAt(two, 3)).toMatchObject({ discountTotal: '2.25', finalTotal: '12.72', promotionId: 'promo' });
  });
});
