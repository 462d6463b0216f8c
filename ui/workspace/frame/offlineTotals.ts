// Totals of a sale the workspace computes itself while offline: after every change of its lines or of its
// manual discount. The sale and the discount features both use this one rule, so a sale never shows two
// different subtotals. All money is computed in whole cents (decimal.ts).
import { centsText, lineCents, quantityText, scaleCents, toCents } from './decimal';
import type { Sale, SaleItem } from './types';

/**
 * The promotion of a line in cents. A line the ERP priced carries its promotion in `discountTotal`; once its
 * quantity changes offline, the promotion as the ERP priced it (amount and quantity) is kept and scaled with
 * the quantity, so the unit keeps the ERP's promotion. A line made offline has none.
 */
function promotionCents(item: SaleItem): number {
  const priced = item.pricedPromotion;
  if (!priced) return toCents(item.discountTotal);
  return scaleCents(toCents(priced.amount), item.quantity, priced.quantity);
}

/**
 * The line at another quantity. The first change keeps the promotion the ERP priced into the line (its
 * amount at the quantity it was priced for), so later totals scale it rather than drop it.
 */
export function withLineQuantity(item: SaleItem, quantity: number): SaleItem {
  const priced = item.pricedPromotion
    ?? (toCents(item.discountTotal) > 0 ? { amount: item.discountTotal, quantity: item.quantity } : undefined);
  return { ...item, quantity: quantityText(quantity), ...(priced ? { pricedPromotion: priced } : {}) };
}

/**
 * Line totals are computed in cents: `originalTotal` is original unit price × quantity, `finalTotal` is unit
 * price × quantity less the line's promotion. The subtotal is the sum of unit price × quantity over the
 * lines; the promotions are the sum of the lines' promotions; the total is the subtotal less the promotions
 * and the manual discount (a fixed amount), never below zero. A sale made offline has no promotions, so
 * there the total is the subtotal less the manual discount.
 */
export function withOfflineTotals(sale: Sale): Sale {
  let subtotal = 0;
  let promotions = 0;
  const items = sale.items.map((item) => {
    const charged = lineCents(item.unitPrice, item.quantity);
    const promotion = Math.min(Math.max(0, promotionCents(item)), charged);
    subtotal += charged;
    promotions += promotion;
    return {
      ...item,
      originalTotal: centsText(lineCents(item.originalUnitPrice, item.quantity)),
      discountTotal: centsText(promotion),
      finalTotal: centsText(charged - promotion),
    };
  });
  return {
    ...sale,
    items,
    originalSubtotal: centsText(subtotal),
    promotionDiscount: centsText(promotions),
    total: centsText(Math.max(0, subtotal - promotions - toCents(sale.manualDiscount))),
  };
}
