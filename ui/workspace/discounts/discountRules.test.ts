import { describe, expect, it } from 'vitest';
import type { Sale, SaleItem } from '../frame/types';
import { saleFixture, snapshotFixture } from '../testing/fixtures';
import {
  applyOfflineDiscount,
  BELOW_MINIMUM_MESSAGE,
  checkOfflineDiscountCap,
  computeDiscount,
  discountBase,
  discountPreview,
  NO_BALANCE_MESSAGE,
  NOT_POSITIVE_MESSAGE,
  offlineCapRefusal,
  OVER_SALE_MESSAGE,
  type DiscountRequest,
  type DiscountType,
  type GrantedDiscount,
} from './discountRules';
import { withOfflineTotals } from '../frame/offlineTotals';

const PCT: DiscountType = 'MANUAL_PERCENTAGE';
const BRL: DiscountType = 'MANUAL_AMOUNT';

/** Intl writes a no-break space after "R$". */
const plain = (text: string) => text.replace(/\s/g, ' ');

function line(id: string, unitPrice: string, quantity = '1'): SaleItem {
  return {
    id, productId: `p-${id}`, sku: id.toUpperCase(), name: id, quantity, originalUnitPrice: unitPrice, unitPrice,
    originalTotal: unitPrice, discountTotal: '0', finalTotal: unitPrice,
  };
}

function offlineSale(items: SaleItem[], change: Partial<Sale> = {}): Sale {
  return withOfflineTotals(saleFixture({ id: 'local-1', number: 'OFF-1', items, ...change }));
}

function granted(request: DiscountRequest, amount: number, change: Partial<GrantedDiscount> = {}): GrantedDiscount {
  return {
    request, amount, reason: 'Cliente fiel', manager: { id: 'ger-1', name: 'Gerente Bia' },
    recordId: 'desc-1', authorizationId: 'aut-1', ...change,
  };
}

describe('discount computation', () => {
  it.each<[string, number, DiscountType, number, number, number]>([
    ['10 % of 100.00', 100, PCT, 10, 10, 90],
    ['100 % of 100.00', 100, PCT, 100, 100, 0],
    ['10 % of 10.05 (1.005 rounds upward)', 10.05, PCT, 10, 1.01, 9.04],
    ['an amount equal to the base', 40, BRL, 40, 40, 0],
    ['an amount with half a cent', 10, BRL, 0.005, 0.01, 9.99],
    ['12.5 % of 33.33', 33.33, PCT, 12.5, 4.17, 29.16],
    ['50 % of 4.35 (2.175 rounds upward)', 4.35, PCT, 50, 2.18, 2.17],
    ['50 % of 0.01 (half a cent rounds upward)', 0.01, PCT, 50, 0.01, 0],
  ])('%s', (_case, base, type, value, amount, total) => {
    expect(computeDiscount(base, { type, value })).toEqual({ ok: true, amount, total });
  });

  it.each<[string, number, DiscountType, number, string]>([
    ['100.01 %', 100, PCT, 100.01, OVER_SALE_MESSAGE],
    ['50.00 on a base of 40.00', 40, BRL, 50, OVER_SALE_MESSAGE],
    ['10 % of 0.04 rounds to nothing', 0.04, PCT, 10, BELOW_MINIMUM_MESSAGE],
    ['an amount below one cent', 10, BRL, 0.004, BELOW_MINIMUM_MESSAGE],
    ['zero', 100, PCT, 0, NOT_POSITIVE_MESSAGE],
    ['a negative amount', 100, BRL, -5, NOT_POSITIVE_MESSAGE],
    ['a value that is no number', 100, PCT, Number.NaN, NOT_POSITIVE_MESSAGE],
    ['an infinite value', 100, BRL, Number.POSITIVE_INFINITY, NOT_POSITIVE_MESSAGE],
    ['a base of zero', 0, PCT, 10, NO_BALANCE_MESSAGE],
    ['a base that is no number', Number.NaN, PCT, 10, NO_BALANCE_MESSAGE],
  ])('refuses %s', (_case, base, type, value, message) => {
    expect(computeDiscount(base, { type, value })).toEqual({ ok: false, message });
  });

  it('a percentage of a base is the exact share rounded half up, over a generated table', () => {
    // Every base from 0.01 to 60.00 at whole and half percentages, against integer arithmetic: the amount
    // is base cents × percent ÷ 100, halves upward, and the total is the base less the amount.
    const percents = [1, 2.5, 5, 7.5, 10, 12.5, 15, 17.5, 20, 25, 30, 33, 37.5, 45, 50, 62.5, 75, 87.5, 99.5];
    const misses: string[] = [];
    for (let baseCents = 1; baseCents <= 6000; baseCents += 1) {
      for (const percent of percents) {
        const tenths = BigInt(Math.round(percent * 10));
        const exact = BigInt(baseCents) * tenths; // in thousandths of a cent
        const amountCents = Number(exact / 1000n + (exact % 1000n >= 500n ? 1n : 0n));
        const outcome = computeDiscount(baseCents / 100, { type: PCT, value: percent });
        const expected = amountCents < 1
          ? { ok: false, message: BELOW_MINIMUM_MESSAGE }
          : { ok: true, amount: amountCents / 100, total: (baseCents - amountCents) / 100 };
        if (JSON.stringify(outcome) !== JSON.stringify(expected)) misses.push(`${percent} % of ${baseCents / 100}`);
      }
    }
    expect(misses.slice(0, 10)).toEqual([]);
  });

  it.each<[string, string, string, number]>([
    ['no promotions', '100', '0', 100],
    ['promotions taken off', '250.4', '30.15', 220.25],
    ['absent texts read as zero', '', '', 0],
  ])('base with %s', (_case, originalSubtotal, promotionDiscount, base) => {
    expect(discountBase(saleFixture({ originalSubtotal, promotionDiscount }))).toBe(base);
  });

  it('a sale whose promotions equal its subtotal has no balance for a discount', () => {
    const base = discountBase(saleFixture({ originalSubtotal: '80', promotionDiscount: '80' }));
    expect(computeDiscount(base, { type: BRL, value: 1 })).toEqual({ ok: false, message: NO_BALANCE_MESSAGE });
  });
});

describe('offline ceiling', () => {
  it.each<[string, number, number, number, string | null]>([
    ['20.00 of 200.00 at 10 %', 20, 200, 10, null],
    ['20.01 of 200.00 at 10 %', 20.01, 200, 10, 'Desconto offline limitado a 10%.'],
    ['0.07 of 0.70 at 10 % (float noise is no excess)', 0.07, 0.7, 10, null],
    ['a fractional ceiling in pt-BR form', 3, 30, 7.5, 'Desconto offline limitado a 7,5%.'],
    ['no ceiling', 0.01, 200, 0, 'Desconto offline limitado a 0%.'],
    ['a ceiling that is no number', 1, 200, Number.NaN, 'Desconto offline limitado a 0%.'],
    ['a subtotal of zero', 5, 0, 10, 'Desconto offline limitado a 10%.'],
  ])('%s', (_case, amount, subtotal, maxPct, refusal) => {
    expect(offlineCapRefusal(amount, subtotal, maxPct)).toBe(refusal);
  });

  it('is measured on the subtotal before promotions while the discount is computed after them', () => {
    const sale = saleFixture({ originalSubtotal: '200', promotionDiscount: '100' });
    const outcome = computeDiscount(discountBase(sale), { type: PCT, value: 10 });
    expect(outcome).toEqual({ ok: true, amount: 10, total: 90 });
    // 10.00 is 5 % of 200.00 (it would be 10 % of the base of 100.00)
    expect(offlineCapRefusal(10, 200, 5)).toBeNull();
  });
});

describe('offline ceiling at finalisation', () => {
  const policy = (maxOfflineDiscountPct: number | null) =>
    snapshotFixture({ policy: { enabled: true, maxOfflineDiscountPct } });

  it.each<[string, Partial<Sale>, ReturnType<typeof snapshotFixture> | undefined, string | null]>([
    ['no manual discount passes even without a policy', { originalSubtotal: '50', manualDiscount: '0' }, undefined, null],
    ['a discount within the ceiling', { originalSubtotal: '200', manualDiscount: '20' }, policy(10), null],
    ['lines removed after the discount', { originalSubtotal: '50', manualDiscount: '20' }, policy(10), 'Desconto offline limitado a 10%.'],
    ['every line removed', { originalSubtotal: '0', manualDiscount: '20' }, policy(10), 'Desconto offline limitado a 10%.'],
    ['a snapshot without a ceiling', { originalSubtotal: '200', manualDiscount: '1' }, policy(null), 'Desconto offline limitado a 0%.'],
    ['no snapshot at all', { originalSubtotal: '200', manualDiscount: '1' }, undefined, 'Desconto offline limitado a 0%.'],
  ])('%s', (_case, change, snapshot, refusal) => {
    expect(checkOfflineDiscountCap(saleFixture(change), snapshot)).toBe(refusal);
  });

  it('a 10 % discount granted on two lines cannot become a free sale by removing the dearer line', () => {
    const sale = offlineSale([line('a', '150'), line('b', '50')]);
    const discounted = applyOfflineDiscount(sale, granted({ type: PCT, value: 10 }, 20));
    expect(checkOfflineDiscountCap(discounted, snapshotFixture())).toBeNull();

    const shrunk = withOfflineTotals({ ...discounted, items: discounted.items.filter((item) => item.id !== 'a') });
    expect(shrunk).toMatchObject({ originalSubtotal: '50', manualDiscount: '20', total: '30' });
    expect(checkOfflineDiscountCap(shrunk, snapshotFixture())).toBe('Desconto offline limitado a 10%.');
  });
});

describe('the discount on a sale held in memory', () => {
  it('sets the amount, recomputes the total and records who authorised it', () => {
    const sale = offlineSale([line('a', '10.05')]);
    expect(applyOfflineDiscount(sale, granted({ type: PCT, value: 10 }, 1.01))).toMatchObject({
      originalSubtotal: '10.05',
      manualDiscount: '1.01',
      total: '9.04',
      discounts: [{
        id: 'desc-1', type: PCT, description: 'Cliente fiel', amount: '1.01',
        authorizationId: 'aut-1', authorizedById: 'ger-1', authorizedByName: 'Gerente Bia',
      }],
    });
  });

  it('a second grant replaces the manual discount and keeps the records of other types', () => {
    const promotion = { id: 'promo-1', type: 'PROMOTION', description: 'Leve 3', amount: '5' };
    const sale = offlineSale([line('a', '100')], { discounts: [promotion] });
    const first = applyOfflineDiscount(sale, granted({ type: PCT, value: 10 }, 10));
    const second = applyOfflineDiscount(first, granted({ type: BRL, value: 4 }, 4, { recordId: 'desc-2', authorizationId: 'aut-2' }));
    expect(second.discounts).toEqual([
      promotion,
      expect.objectContaining({ id: 'desc-2', type: BRL, amount: '4', authorizationId: 'aut-2' }),
    ]);
    expect(second).toMatchObject({ manualDiscount: '4', total: '96' });
  });

  it('keeps the fixed amount when lines change, and the total never goes below zero', () => {
    const discounted = applyOfflineDiscount(offlineSale([line('a', '4.35', '3')]), granted({ type: BRL, value: 5 }, 5));
    expect(discounted).toMatchObject({ originalSubtotal: '13.05', total: '8.05' });
    const cheaper = withOfflineTotals({ ...discounted, items: [line('b', '1.1', '3')] });
    expect(cheaper).toMatchObject({ originalSubtotal: '3.3', manualDiscount: '5', total: '0' });
    expect(cheaper.items[0]).toMatchObject({ originalTotal: '3.3', finalTotal: '3.3' });
  });
});

describe('live preview', () => {
  it.each<[string, number, DiscountType, string, [string, string, string], string | null, DiscountRequest | undefined]>([
    ['nothing typed yet', 100, PCT, '', ['R$ 100,00', '− R$ 0,00', 'R$ 100,00'], null, undefined],
    ['a percentage', 100, PCT, '10', ['R$ 100,00', '− R$ 10,00', 'R$ 90,00'], null, { type: PCT, value: 10 }],
    ['an amount with a comma', 50, BRL, '2,5', ['R$ 50,00', '− R$ 2,50', 'R$ 47,50'], null, { type: BRL, value: 2.5 }],
    ['over the sale', 100, PCT, '150', ['R$ 100,00', '− R$ 0,00', 'R$ 100,00'], OVER_SALE_MESSAGE, undefined],
    ['zero', 100, BRL, '0', ['R$ 100,00', '− R$ 0,00', 'R$ 100,00'], NOT_POSITIVE_MESSAGE, undefined],
    ['below a cent', 0.04, PCT, '10', ['R$ 0,04', '− R$ 0,00', 'R$ 0,04'], BELOW_MINIMUM_MESSAGE, undefined],
  ])('%s', (_case, base, type, text, [baseText, discount, total], message, request) => {
    const preview = discountPreview(base, type, text);
    expect([plain(preview.base), plain(preview.discount), plain(preview.total)]).toEqual([baseText, discount, total]);
    expect(preview.message).toBe(message);
    expect(preview.request).toEqual(request);
  });
});
