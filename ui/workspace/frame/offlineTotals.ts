// Totals of a sale the workspace computes itself while offline: after every change of its lines or of its
// manual discount. The sale and the discount features both use this one rule, so a sale never shows two
// different subtotals. All money is computed in whole cents (decimal.ts).
import { centsText, lineCents, quantityText, scaleCents, toCents, toNumber } from './decimal';
import type { PricedPromotion, Sale, SaleItem, SnapshotPromotion } from './types';

/**
 * The percentage the ERP most likely applied to a line it priced, read back from the line itself: the
 * promotion is `original` × p / 100 rounded to cents, which holds for a range of p; the simplest p of that
 * range is taken (fewest decimals, then the one nearest the exact ratio). From an original total of R$ 1,00
 * on, the range is narrower than one point, so a whole percentage is always found exactly.
 */
export function inferredPercentage(originalCents: number, promotionCents: number): string | undefined {
  if (!(originalCents > 0) || !(promotionCents > 0)) return undefined;
  const original = BigInt(originalCents);
  const promotion = BigInt(promotionCents);
  for (let places = 0; places <= 9; places += 1) {
    const scale = 10n ** BigInt(places);
    // original × P / (100 × scale) lies in [promotion − ½, promotion + ½)
    const low = (100n * promotion - 50n) * scale;
    const high = (100n * promotion + 50n) * scale;
    const first = (low + original - 1n) / original;
    const last = (high + original - 1n) / original - 1n;
    if (first > last) continue;
    const nearest = (2n * 100n * promotion * scale + original) / (2n * original);
    const chosen = nearest < first ? first : nearest > last ? last : nearest;
    const digits = chosen.toString().padStart(places + 1, '0');
    const whole = digits.slice(0, digits.length - places);
    const fraction = digits.slice(digits.length - places).replace(/0+$/, '');
    return fraction === '' ? whole : `${whole}.${fraction}`;
  }
  return undefined;
}

const readablePercentage = (value: unknown): value is string | number =>
  (typeof value === 'number' || (typeof value === 'string' && value.trim() !== '')) && Number.isFinite(Number(value))
  && Number(value) >= 0;

/**
 * The rule of the promotion the ERP priced into a line: the snapshot's promotion record the line names when
 * the ERP sends its promotions (percentage and minimum quantity), else the percentage read back from the
 * line as priced. Without the record the minimum is unknown: the ERP granted it at the quantity it priced,
 * so it keeps applying from there up, and below that quantity none is granted (a line then names no
 * promotion the ERP might refuse; at worst the customer pays the list price). A line the ERP priced without
 * promotion, and a line made offline, have none.
 */
function pricedRule(item: SaleItem, promotions: readonly SnapshotPromotion[] | null | undefined): PricedPromotion | undefined {
  const id = typeof item.promotionId === 'string' && item.promotionId !== '' ? item.promotionId : undefined;
  const record = id === undefined ? undefined : (promotions ?? []).find((promotion) => promotion?.id === id);
  if (record && readablePercentage(record.percentage)) {
    const minimum = readablePercentage(record.minQuantity) ? String(record.minQuantity) : '0';
    return { id, percentage: String(record.percentage), minQuantity: minimum };
  }
  if (toCents(item.discountTotal) <= 0) return undefined;
  const original = toCents(item.originalTotal) || lineCents(item.originalUnitPrice, item.quantity);
  const percentage = inferredPercentage(original, toCents(item.discountTotal));
  return percentage === undefined ? undefined : { id, percentage, minQuantity: quantityText(toNumber(item.quantity)) };
}

/**
 * The promotion of a line in cents. A line the ERP priced carries its promotion in `discountTotal`; once its
 * quantity changes offline it is computed as the ERP computes it: the percentage of the original total at
 * the new quantity, rounded to cents, and nothing below the promotion's minimum quantity. A line made
 * offline has none.
 */
function promotionCents(item: SaleItem): number {
  const rule = item.pricedPromotion;
  if (!rule) return toCents(item.discountTotal);
  if (toNumber(item.quantity) + 1e-9 < toNumber(rule.minQuantity)) return 0;
  return scaleCents(lineCents(item.originalUnitPrice, item.quantity), rule.percentage, 100);
}

/**
 * The line at another quantity. The first change keeps the rule of the promotion the ERP priced into the
 * line (from the snapshot's `promotions` when given), so later totals apply it rather than drop it; the
 * line names the promotion only while it applies.
 */
export function withLineQuantity(
  item: SaleItem,
  quantity: number,
  promotions?: readonly SnapshotPromotion[] | null,
): SaleItem {
  const rule = item.pricedPromotion ?? pricedRule(item, promotions);
  const next: SaleItem = { ...item, quantity: quantityText(quantity) };
  if (!rule) return next;
  const applies = quantity + 1e-9 >= toNumber(rule.minQuantity);
  return { ...next, pricedPromotion: rule, ...(rule.id ? { promotionId: applies ? rule.id : null } : {}) };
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
