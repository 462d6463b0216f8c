// Totals of a sale the workspace computes itself while offline: after every change of its lines or of its
// manual discount. The sale and the discount features both use this one rule, so a sale never shows two
// different subtotals.
import { decimalText, moneyText, roundMoney, toNumber } from './decimal';
import type { Sale } from './types';

/**
 * Line totals are unit price × quantity in cents; the subtotal is the sum of the charged line totals; the
 * total is the subtotal less the manual discount (a fixed amount), never below zero. Promotions stay as held.
 */
export function withOfflineTotals(sale: Sale): Sale {
  let subtotal = 0;
  const items = sale.items.map((item) => {
    const quantity = toNumber(item.quantity);
    const finalTotal = roundMoney(toNumber(item.unitPrice) * quantity);
    subtotal += finalTotal;
    return {
      ...item,
      originalTotal: moneyText(toNumber(item.originalUnitPrice) * quantity),
      finalTotal: decimalText(finalTotal),
    };
  });
  const originalSubtotal = roundMoney(subtotal);
  return {
    ...sale,
    items,
    originalSubtotal: decimalText(originalSubtotal),
    total: moneyText(Math.max(0, originalSubtotal - toNumber(sale.manualDiscount))),
  };
}
