// The cart's operations on the workspace store: search (typed or scanned), add a product, change a quantity
// or remove a line. Each has two paths: online the ERP owns the sale and every change is one call whose
// answer replaces the sale; offline the sale lives in memory, priced from the snapshot. A sale started
// offline stays on the offline path until it is finalised or discarded, even when the connection returns;
// the path of a new sale is fixed when the sale is created. An online call still waiting when the health probe
// says offline gives way at once, and the step is done on the offline path instead.
import type { AddSaleItemBody } from '../../core/api/types';
import { supervisorRequired } from '../../core/authorization/managerAuthorization';
import { managerApproved } from '../frame/managerApproval';
import { applyPendingDocument, withPendingDocument } from '../frame/pendingDocument';
import { NO_LOCAL_CATALOG_MESSAGE, WENT_OFFLINE, type WorkspaceState, type WorkspaceStore } from '../frame/WorkspaceStore';
import { isSaleOpen, type Product, type ProductVariant, type Sale } from '../frame/types';
import { findExactHit, searchCatalogue } from './catalogSearch';
import { codeForm } from './codes';
import { addOfflineLine, changeOfflineQuantity, newLocalSale, offlineUnitPrice } from './offlineSale';
import { parseTypedPrice } from './typedPrice';
import { readCents, toCents, toNumber } from '../frame/decimal';
import { readScaleLabel, scaleLabelLayoutOf } from '../../devices/scaleLabel';
import { isMassUnit, measurePromptLabel, quantityProblem, readTypedQuantity, soldByMeasure, weightInUnit } from './quantityPrefix';
import {
  findLabelProduct, LABEL_WITH_MULTIPLIER_MESSAGE, labelChargeNotice, labelEntry, labelProductMissingMessage, labelUnitPrice,
  type LabelLine,
} from './scaleLabelSale';

export const NO_CASH_MESSAGE = 'Abra o caixa antes de iniciar uma venda';
export const TYPED_PRICE_LABEL = 'Valor unitário (R$)';

export const addedNotice = (name: string) => `${name} incluído.`;
export const addedOfflineNotice = (name: string) => `${name} incluído no modo offline.`;
export const nothingFoundNotice = (text: string) => `Nenhum produto encontrado para "${text}".`;
export const missingVariantMessage = (name: string) => `Variação não encontrada no produto ${name}.`;
export const saleChangedMessage = (name: string) =>
  `${name} não foi incluído: a venda mudou enquanto a quantidade era lida. Leia o item de novo.`;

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
 * Searches for a typed or scanned text: an exact code hit is added at once (`quantity` of it when a
 * multiplier was typed), a scale label adds its product with the label's weight or price, otherwise the
 * matching products are listed. Nothing happens while searches rest (finalisation, addition, payment, Payer
 * dialog, prompt). Answers whether a product was added (the scanner's queue lists the reads that added nothing).
 */
export async function searchProducts(store: WorkspaceStore, text: string, quantity?: number): Promise<boolean> {
  if (store.searchBlocked()) return false;
  const t = text.trim();
  if (t === '') return false;
  // What the field held when this search began: its results belong to it, whatever is typed meanwhile.
  const fieldText = store.state.searchText;

  let products: readonly Product[] | undefined;
  let hit: { product: Product; variantId: string | undefined } | undefined;
  if (!usesOfflinePath(store.state, store.online)) {
    const { api, businessUnitId } = store.inputs;
    const outcome = await store.runBusy(() => store.whileOnline(() => api.searchPosProducts(codeForm(t) || t, businessUnitId)));
    if (!outcome.ok) return false;
    // Offline meanwhile: the local catalogue answers instead.
    if (outcome.value !== WENT_OFFLINE) {
      products = Array.isArray(outcome.value) ? (outcome.value as unknown as Product[]) : [];
      hit = findExactHit(products, t);
    }
  }
  if (!products) {
    const catalogue = snapshotProducts(store);
    if (!catalogue) {
      store.setError(NO_LOCAL_CATALOG_MESSAGE);
      return false;
    }
    const match = searchCatalogue(catalogue, t);
    products = match.kind === 'list' ? match.products : [];
    hit = match.kind === 'hit' ? match : undefined;
  }

  if (hit) return addProduct(store, hit.product, hit.variantId, { quantity, consumedText: fieldText });
  const label = readScaleLabel(codeForm(t), scaleLabelLayoutOf(store.inputs.configuration));
  if (label.kind === 'invalid') {
    store.setError(label.message);
    return false;
  }
  if (label.kind === 'label') {
    if (quantity !== undefined) {
      store.setError(LABEL_WITH_MULTIPLIER_MESSAGE);
      return false;
    }
    return addLabelledProduct(store, label, fieldText);
  }
  store.set({ searchResults: [...products], searchResultsFor: fieldText });
  if (products.length === 0) store.setNotice(nothingFoundNotice(t));
  return false;
}

/** A scale label's product, found by the label's product code, added with the label's weight or price. */
async function addLabelledProduct(
  store: WorkspaceStore,
  label: Extract<ReturnType<typeof readScaleLabel>, { kind: 'label' }>,
  consumedText: string,
): Promise<boolean> {
  let candidates: readonly Product[];
  const offline = usesOfflinePath(store.state, store.online);
  if (offline) {
    candidates = snapshotProducts(store) ?? [];
  } else {
    const { api, businessUnitId } = store.inputs;
    const code = label.productCode.replace(/^0+(?=\d)/u, '');
    const outcome = await store.runBusy(() => api.searchPosProducts(code, businessUnitId));
    if (!outcome.ok) return false;
    candidates = Array.isArray(outcome.value) ? (outcome.value as unknown as Product[]) : [];
  }
  const found = findLabelProduct(candidates, label.productCode);
  if (!found) {
    store.setError(labelProductMissingMessage(label.productCode));
    return false;
  }
  const { product, variant } = found;
  const line = mergedLine(store.state.sale, product, variant);
  const entry = labelEntry(product, variant, label, labelUnitPrice(product, variant, offline), line);
  if (!entry.ok) {
    store.setError(entry.message);
    return false;
  }
  const added = await addProduct(store, product, variant?.id, {
    quantity: entry.quantity, typedPrice: entry.typedPrice, consumedText, fromLabel: true,
  });
  if (!added) return false;
  // The label's amount could not be charged to the cent: the operator sees both rather than a silent difference.
  // A price label on a line priced by the catalogue is checked against what the line now costs, since the ERP
  // rounds the grown line by its own rule.
  const priced = label.valueKind === 'PRICE' && entry.typedPrice === undefined;
  const charged = priced ? labelCharge(store.state.sale, product, variant, line) : undefined;
  const chargedCents = charged ?? entry.chargedCents;
  if (chargedCents !== undefined && chargedCents !== toCents(label.value)) {
    store.setNotice(labelChargeNotice(label.value, chargedCents, entry.quantity, variant?.unitId ?? product.baseUnitId));
  }
  return true;
}

/** How much the product's line grew by, from its total before (`before`) to its total in `sale`; undefined when unknown. */
function labelCharge(sale: Sale | null, product: Product, variant: ProductVariant | undefined, before: LabelLine | undefined): number | undefined {
  const after = mergedLine(sale, product, variant);
  const afterCents = after ? readCents(after.total) : undefined;
  const beforeCents = before ? readCents(before.total) : 0;
  return afterCents === undefined || beforeCents === undefined ? undefined : afterCents - beforeCents;
}

/**
 * The open sale's line a new quantity of the product joins: the ERP and the offline sale both grow the line of
 * the same product and variant without a typed price rather than add another.
 */
function mergedLine(sale: Sale | null, product: Product, variant: ProductVariant | undefined): LabelLine | undefined {
  if (!sale || !isSaleOpen(sale)) return undefined;
  const line = sale.items.find((item) => item.productId === product.id
    && (item.variantId ?? undefined) === (variant?.id ?? undefined)
    && (item.manualUnitPrice === undefined || item.manualUnitPrice === null || String(item.manualUnitPrice).trim() === ''));
  if (!line) return undefined;
  return { quantity: toNumber(line.quantity), unitPrice: line.originalUnitPrice ?? line.unitPrice, total: line.originalTotal };
}

/** Shown when the scale fails without its own words. */
export const SCALE_FAILED_MESSAGE = 'Balança não respondeu';

/** A multiplier typed before an item sold by weight while a real scale weighs it. */
export const MULTIPLIER_PAST_SCALE_MESSAGE = 'Com a balança configurada, o peso vem da balança: leia o item sem quantidade.';

/** Whether a real scale weighs items sold in this unit (of mass: kg or g). */
function weighedByScale(store: WorkspaceStore, unitId: string | null | undefined): boolean {
  return isMassUnit(unitId) && store.inputs.hardware?.scale?.real === true;
}

/**
 * How much of an item sold by measure: for a unit of mass, from one reading of the scale when a real one is
 * configured, in the item's unit (grams for an item sold by the gram); a scale that answers badly says so,
 * "Peso instável", "Balança não respondeu", and the item is not added: a weight typed past a working scale is a
 * weight nobody weighed. Typed when the scale is simulated or not configured, and always for length, area and
 * volume. Undefined when none was given (the error then shows).
 */
async function askMeasure(store: WorkspaceStore, product: Product, unitId: string | null | undefined): Promise<number | undefined> {
  const scale = store.inputs.hardware?.scale;
  if (scale && weighedByScale(store, unitId)) {
    const reading = await scale.readWeight().catch((error: unknown) => {
      store.setError(error instanceof Error && error.message ? error.message : SCALE_FAILED_MESSAGE);
      return undefined;
    });
    if (!reading) return undefined;
    const weight = weightInUnit(reading, unitId);
    if (reading.stable && weight !== undefined && weight > 0) return weight;
    store.setError(reading.stable ? `Peso inválido na balança para ${product.name}` : 'Peso instável');
    return undefined;
  }
  const answer = await store.prompt({ title: `${product.sku} · ${product.name}`, label: measurePromptLabel(unitId), required: true });
  if (answer === undefined || answer.trim() === '') return undefined;
  const typed = readTypedQuantity(answer);
  if (!typed.ok) {
    store.setError(typed.message);
    return undefined;
  }
  return typed.value;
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

export interface AddOptions {
  /** How much to add; without it one unit, or for an item sold by weight or length the weight asked for. */
  quantity?: number;
  /** The unit price a scale label fixed; the price prompt is then not shown. */
  typedPrice?: number;
  /**
   * The code field's text this addition consumed (the code, the multiplier); by default the field as it is
   * when the addition starts. Only that text is cleared once the item is added: a multiplier typed meanwhile
   * stays for the next read.
   */
  consumedText?: string;
  /**
   * The quantity comes from a scale label (weighed when the label was printed), not from a multiplier: a
   * multiplier before an item a real scale weighs is refused.
   */
  fromLabel?: boolean;
}

/** The open sale's id, or null when none is open (the next addition creates one). */
function openSaleId(state: WorkspaceState): string | null {
  return state.sale && isSaleOpen(state.sale) ? state.sale.id : null;
}

/** The code field once an addition ends: empty, unless the operator typed something else meanwhile. */
function fieldAfterAddition(store: WorkspaceStore, consumedText: string): string {
  return store.state.searchText === consumedText ? '' : store.state.searchText;
}

/**
 * Adds the product (or its variant) to the sale, creating the sale first when there is none open; answers
 * whether it was added. Not reentrant: an operator's addition while one runs does nothing (the scanner's
 * reads wait for their turn in the workspace's scan queue).
 */
export async function addProduct(
  store: WorkspaceStore,
  product: Product,
  variantId?: string,
  options: AddOptions = {},
): Promise<boolean> {
  const { state } = store;
  if (state.finalizing || state.adding || state.prompt !== null) return false;
  const cash = state.currentCash;
  if (!cash) {
    store.setError(NO_CASH_MESSAGE);
    return false;
  }
  const consumedText = options.consumedText ?? state.searchText;
  const saleId = openSaleId(state);
  store.set({ error: '', adding: true });
  try {
    const variant = variantId === undefined ? undefined : (product.variants ?? []).find((item) => item?.id === variantId);
    if (variantId !== undefined && !variant) {
      store.setError(missingVariantMessage(product.name));
      return false;
    }
    const measured = soldByMeasure(product, variant);
    const unitId = variant?.unitId ?? product.baseUnitId;
    if (options.quantity !== undefined && !options.fromLabel && weighedByScale(store, unitId)) {
      store.setError(MULTIPLIER_PAST_SCALE_MESSAGE);
      return false;
    }
    const quantity = options.quantity ?? (measured ? await askMeasure(store, product, unitId) : 1);
    if (quantity === undefined) return false;
    const refusal = quantityProblem(quantity, product.name, measured);
    if (refusal) {
      store.setError(refusal);
      return false;
    }
    let typedPrice = options.typedPrice;
    if (typedPrice === undefined && product.allowPosPriceOverride) {
      const asked = await askTypedPrice(store, product);
      if (asked.stop) return false;
      typedPrice = asked.value;
    }
    // The scale's reading or a prompt took a while: the item goes on the sale it was read for, never on a sale
    // finalised, being paid or replaced meanwhile, nor on the next one.
    const now = store.state;
    if (now.finalizing || now.paymentOpen || openSaleId(now) !== saleId) {
      store.setError(saleChangedMessage(product.name));
      return false;
    }

    let local = product;
    let localVariant = variant;
    if (!usesOfflinePath(store.state, store.online)) {
      const online = await addOnline(store, { product, variant, typedPrice, quantity, cashSessionId: cash.id, consumedText });
      if (online !== WENT_OFFLINE) return online;
      // Offline meanwhile: the offline path adds it instead, priced as the local catalogue prices it.
      local = snapshotProducts(store)?.find((item) => item.id === product.id) ?? product;
      localVariant = variant && (local.variants?.find((item) => item?.id === variant.id) ?? variant);
    }
    const price = offlineUnitPrice(local, localVariant, typedPrice);
    if (!price.ok) {
      store.setError(price.message);
      return false;
    }
    const current = store.state.sale;
    const sale = current && isSaleOpen(current) ? current : withPendingDocument(store, newLocalSale(store.randomUUID(), store.now()));
    const next = addOfflineLine(sale, {
      lineId: store.randomUUID(),
      product: local,
      variant: localVariant,
      unitPrice: price.value,
      typedPrice,
      warehouseId: cash.cashRegister?.defaultWarehouseId,
      quantity,
      promotions: store.snapshot?.promotions,
    });
    store.set({ sale: next, saleIsLocal: true, searchResults: [], searchText: fieldAfterAddition(store, consumedText) });
    store.setNotice(addedOfflineNotice(local.name));
    return true;
  } finally {
    store.set({ adding: false });
  }
}

/**
 * Online the ERP creates the sale when none is open, then adds the quantity in one call; WENT_OFFLINE when it
 * went offline meanwhile.
 */
async function addOnline(
  store: WorkspaceStore,
  { product, variant, typedPrice, quantity, cashSessionId, consumedText }: {
    product: Product;
    variant: ProductVariant | undefined;
    typedPrice: number | undefined;
    quantity: number;
    cashSessionId: string;
    consumedText: string;
  },
): Promise<boolean | typeof WENT_OFFLINE> {
  const { api, terminalId } = store.inputs;
  let sale = store.state.sale;
  let documentFailure: string | null = null;
  if (!sale || !isSaleOpen(sale)) {
    const created = await store.runBusy(() => store.whileOnline(() => api.createSale({
      id: store.randomUUID(),
      terminalId,
      cashSessionId,
      salesChannelId: store.state.context?.salesChannels?.[0]?.id,
      idempotencyKey: store.randomUUID(),
    })));
    if (!created.ok) return false;
    if (created.value === WENT_OFFLINE) return WENT_OFFLINE;
    sale = created.value as unknown as Sale;
    store.set({ sale, saleIsLocal: false });
    // "CPF na nota" given before this first item goes on the sale now that it exists.
    ({ sale, failure: documentFailure } = await applyPendingDocument(store, sale));
  }
  const body: AddSaleItemBody = {
    productId: product.id,
    ...(variant ? { variantId: variant.id } : {}),
    unitId: variant?.unitId ?? product.baseUnitId ?? '',
    quantity,
    ...(typedPrice !== undefined ? { manualUnitPrice: typedPrice } : {}),
  };
  const saleId = sale.id;
  const added = await store.runBusy(() => store.whileOnline(() => api.addSaleItem(saleId, body)));
  if (documentFailure) store.setError(added.ok ? documentFailure : `${store.state.error} ${documentFailure}`);
  if (!added.ok) return false;
  if (added.value === WENT_OFFLINE) return WENT_OFFLINE;
  store.set({ sale: added.value as unknown as Sale, searchResults: [], searchText: fieldAfterAddition(store, consumedText) });
  store.setNotice(addedNotice(product.name));
  return true;
}

/**
 * Sets a line's quantity (offline a line counted in whole units never below 1, a weighed one above zero), or
 * removes the line when no quantity is given (after the
 * manager's PIN when the shop requires it for removals).
 */
export async function changeQuantity(store: WorkspaceStore, itemId: string, quantity: number | undefined): Promise<void> {
  const sale = store.state.sale;
  if (!sale) return;
  // Asked only when required, so that an offline removal stays immediate otherwise.
  const removalGuarded = quantity === undefined && supervisorRequired(store.inputs.configuration, 'REMOVE_LINE');
  if (removalGuarded && !(await managerApproved(store, 'REMOVE_LINE', { saleId: sale.id, itemId }))) return;
  if (!usesOfflinePath(store.state, store.online)) {
    const { api } = store.inputs;
    const outcome = await store.runBusy(() => store.whileOnline(() => (quantity === undefined
      ? api.removeSaleItem(sale.id, itemId)
      : api.updateSaleItem(sale.id, itemId, quantity))));
    if (!outcome.ok) return;
    if (outcome.value !== WENT_OFFLINE) {
      store.set({ sale: outcome.value as unknown as Sale });
      return;
    }
  }
  // Offline, or offline meanwhile: the change is made on the sale as it stands on screen.
  const current = store.state.sale ?? sale;
  store.set({ sale: changeOfflineQuantity(current, itemId, quantity, store.snapshot?.promotions), saleIsLocal: true });
}
