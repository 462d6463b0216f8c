// The cart's operations on the workspace store: search (typed or scanned), add a product, change a quantity
// or remove a line. Each has two paths: online the ERP owns the sale and every change is one call whose
// answer replaces the sale; offline the sale lives in memory, priced from the snapshot. A sale started
// offline stays on the offline path until it is finalised or discarded, even when the connection returns;
// the path of a new sale is fixed when the sale is created.
import type { AddSaleItemBody } from '../../core/api/types';
import { supervisorRequired } from '../../core/authorization/managerAuthorization';
import { managerApproved } from '../frame/managerApproval';
import { NO_LOCAL_CATALOG_MESSAGE, type WorkspaceState, type WorkspaceStore } from '../frame/WorkspaceStore';
import { isSaleOpen, type Product, type Sale } from '../frame/types';
import { findExactHit, searchCatalogue } from './catalogSearch';
import { codeForm } from './codes';
import { addOfflineLine, changeOfflineQuantity, newLocalSale, offlineUnitPrice } from './offlineSale';
import { parseTypedPrice } from './typedPrice';

export const NO_CASH_MESSAGE = 'Abra o caixa antes de iniciar uma venda';
export const TYPED_PRICE_LABEL = 'Valor unitário (R$)';

export const addedNotice = (name: string) => `${name} incluído.`;
export const addedOfflineNotice = (name: string) => `${name} incluído no modo offline.`;
export const nothingFoundNotice = (text: string) => `Nenhum produto encontrado para "${text}".`;
export const missingVariantMessage = (name: string) => `Variação não encontrada no produto ${name}.`;

/** Offline when the current sale was started offline or the terminal is offline now. */
export function usesOfflinePath(state: Pick<WorkspaceState, 'saleIsLocal'>, online: boolean): boolean {
  return state.saleIsLocal || !online;
}

function snapshotProducts(store: WorkspaceStore): readonly Product[] | undefined {
  const snapshot = store.snapshot;
  if (!snapshot) return undefined;
  return Array.isArray(snapshot.products) ? snapshot.products : [];
}

/**
 * Searches for a typed or scanned text: an exact code hit is added at once, otherwise the matching products
 * are listed. Nothing happens while searches rest (finalisation, addition, payment, Payer dialog, prompt).
 * Answers whether a product was added (the scanner's queue lists the reads that added nothing).
 */
export async function searchProducts(store: WorkspaceStore, text: string): Promise<boolean> {
  if (store.searchBlocked()) return false;
  const t = text.trim();
  if (t === '') return false;

  let products: readonly Product[];
  let hit: { product: Product; variantId: string | undefined } | undefined;
  if (usesOfflinePath(store.state, store.inputs.online)) {
    const catalogue = snapshotProducts(store);
    if (!catalogue) {
      store.setError(NO_LOCAL_CATALOG_MESSAGE);
      return false;
    }
    const match = searchCatalogue(catalogue, t);
    products = match.kind === 'list' ? match.products : [];
    hit = match.kind === 'hit' ? match : undefined;
  } else {
    const { api, businessUnitId } = store.inputs;
    const outcome = await store.runBusy(() => api.searchPosProducts(codeForm(t) || t, businessUnitId));
    if (!outcome.ok) return false;
    products = Array.isArray(outcome.value) ? (outcome.value as unknown as Product[]) : [];
    hit = findExactHit(products, t);
  }

  if (hit) return addProduct(store, hit.product, hit.variantId);
  store.set({ searchResults: [...products] });
  if (products.length === 0) store.setNotice(nothingFoundNotice(t));
  return false;
}

/** Asks for the typed unit price; `stop` when the operator gave none or it was refused (the error then shows). */
async function askTypedPrice(store: WorkspaceStore, product: Product): Promise<{ value?: number; stop: boolean }> {
  const answer = await store.prompt({ title: `${product.sku} · ${product.name}`, label: TYPED_PRICE_LABEL, required: true });
  if (answer === undefined || answer.trim() === '') return { stop: true };
  const price = parseTypedPrice(answer);
  if (!price.ok) {
    store.setError(price.message);
    return { stop: true };
  }
  return { value: price.value, stop: false };
}

/**
 * Adds one unit of the product (or of its variant) to the sale, creating the sale first when there is none
 * open; answers whether it was added. Not reentrant: an operator's addition while one runs does nothing (the
 * scanner's reads wait for their turn in the workspace's scan queue).
 */
export async function addProduct(store: WorkspaceStore, product: Product, variantId?: string): Promise<boolean> {
  const { state } = store;
  if (state.finalizing || state.adding || state.prompt !== null) return false;
  const cash = state.currentCash;
  if (!cash) {
    store.setError(NO_CASH_MESSAGE);
    return false;
  }
  store.set({ error: '', adding: true });
  try {
    let typedPrice: number | undefined;
    if (product.allowPosPriceOverride) {
      const asked = await askTypedPrice(store, product);
      if (asked.stop) return false;
      typedPrice = asked.value;
    }
    const variant = variantId === undefined ? undefined : (product.variants ?? []).find((item) => item?.id === variantId);
    if (variantId !== undefined && !variant) {
      store.setError(missingVariantMessage(product.name));
      return false;
    }

    if (usesOfflinePath(store.state, store.inputs.online)) {
      const price = offlineUnitPrice(product, variant, typedPrice);
      if (!price.ok) {
        store.setError(price.message);
        return false;
      }
      const current = store.state.sale;
      const sale = current && isSaleOpen(current) ? current : newLocalSale(store.randomUUID(), store.now());
      const next = addOfflineLine(sale, {
        lineId: store.randomUUID(),
        product,
        variant,
        unitPrice: price.value,
        typedPrice,
        warehouseId: cash.cashRegister?.defaultWarehouseId,
        promotions: store.snapshot?.promotions,
      });
      store.set({ sale: next, saleIsLocal: true, searchResults: [], searchText: '' });
      store.setNotice(addedOfflineNotice(product.name));
      return true;
    }

    const { api, terminalId } = store.inputs;
    let sale = store.state.sale;
    if (!sale || !isSaleOpen(sale)) {
      const created = await store.runBusy(() => api.createSale({
        id: store.randomUUID(),
        terminalId,
        cashSessionId: cash.id,
        salesChannelId: store.state.context?.salesChannels?.[0]?.id,
        idempotencyKey: store.randomUUID(),
      }));
      if (!created.ok) return false;
      sale = created.value as unknown as Sale;
      store.set({ sale, saleIsLocal: false });
    }
    const body: AddSaleItemBody = {
      productId: product.id,
      ...(variant ? { variantId: variant.id } : {}),
      unitId: variant?.unitId ?? product.baseUnitId ?? '',
      quantity: 1,
      ...(typedPrice !== undefined ? { manualUnitPrice: typedPrice } : {}),
    };
    const saleId = sale.id;
    const added = await store.runBusy(() => api.addSaleItem(saleId, body));
    if (!added.ok) return false;
    store.set({ sale: added.value as unknown as Sale, searchResults: [], searchText: '' });
    store.setNotice(addedNotice(product.name));
    return true;
  } finally {
    store.set({ adding: false });
  }
}

/**
 * Sets a line's quantity (offline never below 1), or removes the line when no quantity is given (after the
 * manager's PIN when the shop requires it for removals).
 */
export async function changeQuantity(store: WorkspaceStore, itemId: string, quantity: number | undefined): Promise<void> {
  const sale = store.state.sale;
  if (!sale) return;
  // Asked only when required, so that an offline removal stays immediate otherwise.
  const removalGuarded = quantity === undefined && supervisorRequired(store.inputs.configuration, 'REMOVE_LINE');
  if (removalGuarded && !(await managerApproved(store, 'REMOVE_LINE', { saleId: sale.id, itemId }))) return;
  if (usesOfflinePath(store.state, store.inputs.online)) {
    store.set({ sale: changeOfflineQuantity(sale, itemId, quantity, store.snapshot?.promotions), saleIsLocal: true });
    return;
  }
  const { api } = store.inputs;
  const outcome = await store.runBusy(() => (quantity === undefined
    ? api.removeSaleItem(sale.id, itemId)
    : api.updateSaleItem(sale.id, itemId, quantity)));
  if (outcome.ok) store.set({ sale: outcome.value as unknown as Sale });
}
