// A sale the terminal holds in memory while offline (or that was started offline): lines priced from the
// snapshot, totals computed here. Computed money is rounded to cents (half up) and quantities to three
// decimals before they are written back as the shortest decimal text ("3.3", "13.05", "2"). A sale started
// online keeps the promotions the ERP priced into its lines (offlineTotals.ts).
import { decimalText, quantityText, roundQuantity, toNumber, type DecimalValue } from '../frame/decimal';
import { withLineQuantity, withOfflineTotals } from '../frame/offlineTotals';
import type { Product, ProductVariant, Sale, SaleItem, SnapshotPromotion } from '../frame/types';
import { soldByMeasure } from './quantityPrefix';

export const INVALID_LOCAL_PRICE_MESSAGE = 'Preço local inválido';

const isPresent = (value: DecimalValue): boolean =>
  value !== null && value !== undefined && !(typeof value === 'string' && value.trim() === '');

/**
 * The unit price of an offline line: the typed price, else the variant's suggested price, else the product's
 * offline price, else its suggested price, else 0. A negative or unreadable price is refused.
 */
export function offlineUnitPrice(
  product: Product,
  variant: ProductVariant | undefined,
  typedPrice: number | undefined,
): { ok: true; value: number } | { ok: false; message: string } {
  const chosen = typedPrice ?? [variant?.suggestedPrice, product.offlinePrice, product.suggestedPrice].find(isPresent);
  const value = chosen === undefined || chosen === null ? 0 : Number(chosen);
  if (!Number.isFinite(value) || value < 0) return { ok: false, message: INVALID_LOCAL_PRICE_MESSAGE };
  return { ok: true, value };
}

/** "OFF-" and the time in milliseconds in upper-case base 36. */
export function offlineSaleNumber(now: Date): string {
  return `OFF-${now.getTime().toString(36).toUpperCase()}`;
}

/** An empty local draft. */
export function newLocalSale(id: string, now: Date): Sale {
  return {
    id,
    number: offlineSaleNumber(now),
    status: 'DRAFT',
    originalSubtotal: '0',
    promotionDiscount: '0',
    manualDiscount: '0',
    total: '0',
    changeAmount: '0',
    items: [],
    discounts: [],
    payments: [],
    sellers: [],
    createdAt: now.toISOString(),
  };
}

export interface OfflineLine {
  /** Id for the line when a new one is appended. */
  lineId: string;
  product: Product;
  variant?: ProductVariant;
  unitPrice: number;
  /** The price the operator typed, when the product asks for one. */
  typedPrice?: number;
  warehouseId?: string | null;
  /** How much is added: 1 unless a multiplier, a scale label or the weight prompt said otherwise. */
  quantity?: number;
  /** The snapshot's promotion records, for a line the ERP priced with one. */
  promotions?: readonly SnapshotPromotion[] | null;
}

function sameTypedPrice(line: SaleItem, typedPrice: number | undefined): boolean {
  const lineTyped = isPresent(line.manualUnitPrice);
  if (typedPrice === undefined) return !lineTyped;
  return lineTyped && toNumber(line.manualUnitPrice) === typedPrice;
}

/**
 * The quantity more of the product (one by default): the first line with the same product, variant and typed
 * price grows by it, else a new line is appended; the totals are recomputed.
 */
export function addOfflineLine(sale: Sale, line: OfflineLine): Sale {
  const { product, variant, typedPrice } = line;
  const quantity = line.quantity ?? 1;
  const position = sale.items.findIndex((item) => item.productId === product.id
    && (item.variantId ?? undefined) === (variant?.id ?? undefined)
    && sameTypedPrice(item, typedPrice));
  if (position >= 0) {
    const items = sale.items.map((item, index) => (index === position
      ? withLineQuantity(item, toNumber(item.quantity) + quantity, line.promotions)
      : item));
    return withOfflineTotals({ ...sale, items });
  }
  const price = decimalText(line.unitPrice);
  const item: SaleItem = {
    id: line.lineId,
    productId: product.id,
    ...(variant ? { variantId: variant.id } : {}),
    unitId: variant?.unitId ?? product.baseUnitId ?? null,
    warehouseId: line.warehouseId ?? null,
    sku: variant?.sku ?? product.sku,
    name: variant?.name ?? product.name,
    quantity: quantityText(quantity),
    originalUnitPrice: price,
    ...(typedPrice !== undefined ? { manualUnitPrice: decimalText(typedPrice) } : {}),
    unitPrice: price,
    originalTotal: price,
    discountTotal: '0',
    finalTotal: price,
  };
  return withOfflineTotals({ ...sale, items: [...sale.items, item] });
}

/**
 * Removes the line (no quantity) or sets its quantity; the totals are recomputed, a promotion the ERP priced by
 * its rule (`promotions`: the snapshot's records, when it has them). A line counted in whole units never goes
 * below 1; a line sold by weight or length takes any quantity above zero (to three decimals), and a quantity
 * that is not above zero leaves it as it is.
 */
export function changeOfflineQuantity(
  sale: Sale,
  itemId: string,
  quantity: number | undefined,
  promotions?: readonly SnapshotPromotion[] | null,
): Sale {
  if (quantity === undefined) return withOfflineTotals({ ...sale, items: sale.items.filter((item) => item.id !== itemId) });
  if (!Number.isFinite(quantity)) return sale;
  const line = sale.items.find((item) => item.id === itemId);
  if (!line) return sale;
  const measured = soldByMeasure({ baseUnitId: line.unitId });
  if (measured && !(roundQuantity(quantity) > 0)) return sale;
  const next = measured ? quantity : Math.max(1, quantity);
  const items = sale.items.map((item) => (item === line ? withLineQuantity(item, next, promotions) : item));
  return withOfflineTotals({ ...sale, items });
}

