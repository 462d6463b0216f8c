// The price check (F8): a code typed or scanned in the dialog shows the product's name, price and stock
// without touching the sale. Online the price is the ERP's answer to the product search; offline the
// snapshot's. A promotion of the product in the snapshot shows its price too, online and offline. The stock always comes from the offline snapshot's inventory (the ERP's product search
// carries none), for the open cash session's warehouse, and says when that snapshot was made.
import { keyIs } from '../../core/commands/command';
import { centsText, decimalText, scaleCents, toCents, toNumber, type DecimalValue } from '../frame/decimal';
import type { WorkspaceCommand } from '../frame/frameCommands';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import type { PriceCheckView, Product, ProductVariant, SnapshotPromotion } from '../frame/types';
import { findExactHit, searchCatalogue } from './catalogSearch';
import { codeForm } from './codes';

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
    },
  };
}

/** Looks the code up and shows the answer in the dialog; the sale is never touched. */
export async function checkPrice(store: WorkspaceStore, text: string): Promise<void> {
  const code = text.trim();
  if (code === '' || store.state.priceCheck === null) return;
  const online = store.online && !store.state.saleIsLocal;
  let hit: { product: Product; variantId: string | undefined } | undefined;
  if (online) {
    const { api, businessUnitId } = store.inputs;
    const outcome = await store.runBusy(() => api.searchPosProducts(codeForm(code) || code, businessUnitId));
    if (!outcome.ok) {
      store.set({ priceCheck: { message: store.state.error } });
      return;
    }
    hit = findExactHit(Array.isArray(outcome.value) ? (outcome.value as unknown as Product[]) : [], code);
  } else {
    const match = searchCatalogue(store.snapshot?.products ?? [], code);
    hit = match.kind === 'hit' ? match : undefined;
  }
  if (store.state.priceCheck === null) return;
  if (!hit) {
    store.set({ priceCheck: { message: priceNotFoundMessage(code) } });
    return;
  }
  const variant = (hit.product.variants ?? []).find((entry) => entry?.id === hit!.variantId);
  const warehouse = store.state.currentCash?.cashRegister?.defaultWarehouseId;
  store.set({ priceCheck: priceCheckView(hit.product, variant, online, store.snapshot as never, warehouse) });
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
