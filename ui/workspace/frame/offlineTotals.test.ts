import { describe, expect, it } from 'vitest';
import { saleFixture } from '../testing/fixtures';
import { withOfflineTotals } from './offlineTotals';
import type { SaleItem } from './types';

const line = (id: string, unitPrice: string, quantity: string): SaleItem => ({
  id, productId: id, sku: id, name: id, quantity, originalUnitPrice: unitPrice, unitPrice,
  originalTotal: '0', discountTotal: '0', finalTotal: '0',
});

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
});
