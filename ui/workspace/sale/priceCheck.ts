// The price check (F8): a code typed or scanned in the dialog shows the product's name, price and stock
// without touching the sale. Online the price is the ERP's answer to the product search; offline the
// snapshot's. A promotion of the product in the snapshot shows its price too, online and offline. The stock always comes from the offline snapshot's inventory (the ERP's product search
// carries none), for the open cash session's warehouse, and says when that snapshot was made. A scale label
// (read with the terminal's label layout, as the sale reads it) shows its product, the price per unit and the
// label's own value, its price or its weight.
import { keyIs } from '../../core/commands/command';
import { readScaleLabel, scaleLabelLayoutOf, type ScaleLabelRead } from '../../devices/scaleLabel';
import { centsText, decimalText, scaleCents, toCents, toNumber, type DecimalValue } from '../frame/decimal';
import type { WorkspaceCommand } from '../frame/frameCommands';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import type { PriceCheckView, Product, ProductVariant, SnapshotPromotion } from '../frame/types';
import { findExactHit, searchCatalogue } from './catalogSearch';
import { codeForm } from './codes';
import { findLabelProduct, labelProductMissingMessage } from './scaleLabelSale';

export const priceNotFoundMessage = (code: string) => `Nenhum produto com o código "${code}".`;

interface InventoryRow {
  warehouseId?: unknown;
  productId?: unknown;
  variantId?: unknown;
  available?: unknown;
}

/** The available quantity of the product (or variant) in the warehouse, or in all of them without one. */
export function stockOf(
  inventory: unknown,
  productId: string,
  variantId: string | undefined,
  warehouseId: string | null | undefined,
): string | undefined {
  if (!Array.isArray(inventory)) return undefined;
  const rows = (inventory as InventoryRow[]).filter((row) => row && row.productId === productId
    && (typeof row.variantId === 'string' ? row.variantId : undefined) === variantId
    && (!warehouseId || row.warehouseId === warehouseId));
  if (rows.length === 0) return undefined;
  return decimalText(rows.reduce((sum, row) => sum + toNumber(row.available as string), 0));
}

/**
 * The product's promotion in the snapshot, applied to one unit at `price` as a line is priced: the percentage
 * of the price, rounded to cents, comes off; the minimum quantity says from how many it applies (1 when the
 * record has none). Undefined without a promotion for the product, or one that takes nothing off.
 */
export function unitPromotion(
  promotions: readonly SnapshotPromotion[] | null | undefined,
  productId: string,
  price: DecimalValue,
): { price: string; minQuantity: string } | undefined {
  const record = (Array.isArray(promotions) ? promotions : []).find((promotion) => promotion?.productId === productId);
  if (!record) return undefined;
  const percentage = Number(record.percentage);
  if (!Number.isFinite(percentage) || percentage <= 0) return undefined;
  const cents = toCents(price);
  const off = Math.min(cents, scaleCents(cents, percentage, 100));
  if (!(off > 0)) return undefined;
  const minimum = Number(record.minQuantity);
  return { price: centsText(cents - off), minQuantity: decimalText(Number.isFinite(minimum) && minimum > 0 ? minimum : 1) };
}

/** What the dialog shows for a product found (and its variant, when the code named one). */
export function priceCheckView(
  product: Product,
  variant: ProductVariant | undefined,
  online: boolean,
  snapshot: { inventory?: unknown; generatedAt?: string | null; promotions?: readonly SnapshotPromotion[] | null } | undefined,
  warehouseId: string | null | undefined,
  label?: Extract<ScaleLabelRead, { kind: 'label' }>,
): PriceCheckView {
  const price = variant?.suggestedPrice ?? (online ? product.suggestedPrice : product.offlinePrice ?? product.suggestedPrice) ?? '0';
  const stock = stockOf(snapshot?.inventory, product.id, variant?.id, warehouseId);
  const promotion = unitPromotion(snapshot?.promotions, product.id, price);
  return {
    product: {
      name: variant ? `${product.name} ${variant.name}` : product.name,
      sku: variant?.sku ?? product.sku,
      price,
      ...(promotion ? { promotionalPrice: promotion.price, promotionMinQuantity: promotion.minQuantity } : {}),
      ...(stock !== undefined ? { stock, stockAsOf: snapshot?.generatedAt ?? null } : {}),
      ...(label ? { label: { valueKind: label.valueKind, value: decimalText(label.value) } } : {}),
    },
  };
}

type Found = { product: Product; variant: ProductVariant | undefined; label?: Extract<ScaleLabelRead, { kind: 'label' }> };

/**
 * Looks the code up and shows the answer in the dialog; the sale is never touched. A code that names no
 * product is read as a scale label, whose product is found by the label's product code.
 */
export async function checkPrice(store: WorkspaceStore, text: string): Promise<void> {
  const code = text.trim();
  if (code === '' || store.state.priceCheck === null) return;
  const online = store.online && !store.state.saleIsLocal;
  const found = await lookUp(store, code, online);
  if (store.state.priceCheck === null) return;
  if ('message' in found) {
    store.set({ priceCheck: { message: found.message } });
    return;
  }
  const warehouse = store.state.currentCash?.cashRegister?.defaultWarehouseId;
  store.set({ priceCheck: priceCheckView(found.product, found.variant, online, store.snapshot as never, warehouse, found.label) });
}

/** The product (and variant, and label) the code names, or what the dialog says instead (a failed search's error). */
async function lookUp(store: WorkspaceStore, code: string, online: boolean): Promise<Found | { message: string }> {
  const search = async (query: string): Promise<Product[] | null> => {
    const { api, businessUnitId } = store.inputs;
    const outcome = await store.runBusy(() => api.searchPosProducts(query, businessUnitId));
    if (!outcome.ok) return null;
    return Array.isArray(outcome.value) ? (outcome.value as unknown as Product[]) : [];
  };
  const failed = () => ({ message: store.state.error });
  let hit: { product: Product; variantId: string | undefined } | undefined;
  if (online) {
    const products = await search(codeForm(code) || code);
    if (!products) return failed();
    hit = findExactHit(products, code);
  } else {
    const match = searchCatalogue(store.snapshot?.products ?? [], code);
    hit = match.kind === 'hit' ? match : undefined;
  }
  if (hit) {
    const { product, variantId } = hit;
    return { product, variant: (product.variants ?? []).find((entry) => entry?.id === variantId) };
  }
  const label = readScaleLabel(codeForm(code), scaleLabelLayoutOf(store.inputs.configuration));
  if (label.kind === 'invalid') return { message: label.message };
  if (label.kind === 'none') return { message: priceNotFoundMessage(code) };
  let candidates: readonly Product[] = store.snapshot?.products ?? [];
  if (online) {
    const products = await search(label.productCode.replace(/^0+(?=\d)/u, ''));
    if (!products) return failed();
    candidates = products;
  }
  const labelled = findLabelProduct(candidates, label.productCode);
  return labelled ? { ...labelled, label } : { message: labelProductMissingMessage(label.productCode) };
}

/** F8 · "Consultar preço". */
export const openPriceCheckCommand: WorkspaceCommand = {
  name: 'openPriceCheck',
  label: 'Consultar preço',
  keyLabel: 'F8',
  keyTest: keyIs('F8'),
  enabled: (store) => !store.shortcutsBlocked() && store.state.view === 'SALE',
  perform: (store) => store.set({ priceCheck: {} }),
};

export const closePriceCheckCommand: WorkspaceCommand = {
  name: 'closePriceCheck',
  label: 'Fechar',
  perform: (store) => store.set({ priceCheck: null }),
};
