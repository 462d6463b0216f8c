// What a scale label adds to the sale: the product whose code the label carries (its SKU, or a variant's,
// equal once leading zeros are dropped) and, from the label's value, either the weight to sell or the price
// the scale charged. The label's own reading is in devices/scaleLabel.ts.
import { labelCodeMatches, SCALE_LABEL_ZERO_MESSAGE, type ScaleLabelRead } from '../../devices/scaleLabel';
import { centsAmount, lineCents, readCents, roundQuantity, toCents, toNumber, type DecimalValue } from '../frame/decimal';
import { formatMoney, formatNumber } from '../format/format';
import type { Product, ProductVariant } from '../frame/types';
import { offlineUnitPrice } from './offlineSale';
import { soldByMeasure, weightInUnit } from './quantityPrefix';

export const labelProductMissingMessage = (code: string) => `Nenhum produto com o código ${code} da etiqueta de balança.`;
export const labelWithoutPriceMessage = (name: string) =>
  `${name} não tem preço cadastrado: a etiqueta de preço não pode ser convertida em quantidade.`;
export const labelNotWholeMessage = (name: string) =>
  `O valor da etiqueta não corresponde a uma quantidade inteira de ${name}, que é vendido por unidade.`;
export const labelWeightNotMassMessage = (name: string) =>
  `A etiqueta traz um peso, mas ${name} não é vendido por peso: nada foi incluído.`;
export const labelTooSmallMessage = (name: string) =>
  `O valor da etiqueta não paga nem 0,001 de ${name}: nada foi incluído.`;
export const LABEL_WITH_MULTIPLIER_MESSAGE = 'A etiqueta de balança já traz a quantidade: leia-a sem multiplicador.';

type Label = Extract<ScaleLabelRead, { kind: 'label' }>;

/** The first product (in list order) whose SKU or a variant's SKU is the label's product code. */
export function findLabelProduct(
  products: readonly Product[],
  productCode: string,
): { product: Product; variant: ProductVariant | undefined } | undefined {
  for (const product of products) {
    if (labelCodeMatches(productCode, product.sku)) return { product, variant: undefined };
    const variant = (product.variants ?? []).find((entry) => entry && labelCodeMatches(productCode, entry.sku));
    if (variant) return { product, variant };
  }
  return undefined;
}

/** The unit price a line of the product is charged with: online the ERP's price (the variant's first), offline the local rule. */
export function labelUnitPrice(product: Product, variant: ProductVariant | undefined, offline: boolean): DecimalValue {
  if (offline) {
    const price = offlineUnitPrice(product, variant, undefined);
    return price.ok ? price.value : 0;
  }
  return [variant?.suggestedPrice, product.suggestedPrice].find((value) => toCents(value) > 0) ?? 0;
}

export type LabelEntry =
  | {
    ok: true;
    quantity: number;
    typedPrice?: number;
    /** What the line is charged, in cents, when it is not the label's amount (the quantity's total rounded to cents). */
    chargedCents?: number;
  }
  | { ok: false; message: string };

/**
 * The largest quantity in steps (thousandths, or whole units for a product sold by unit) whose total, rounded
 * to cents, does not pass `targetCents`; undefined when even one step costs more. The customer is never
 * charged more than the label says: a label no quantity matches to the cent sells a little less.
 */
function largestQuantityWithin(targetCents: number, unitPrice: DecimalValue, step: number): { quantity: number; cents: number } | undefined {
  // Any quantity above (target + half a cent) ÷ price rounds above the target; a little above it, walk down.
  let count = Math.floor((targetCents + 0.5) / 100 / toNumber(unitPrice) / step) + 2;
  for (; count > 0; count -= 1) {
    const quantity = roundQuantity(count * step);
    const cents = lineCents(unitPrice, quantity);
    if (cents <= targetCents) return { quantity, cents };
  }
  return undefined;
}

/** What the sale already holds of the label's product on the line a label adds to (ERP and offline sale merge). */
export interface LabelLine {
  /** The line's quantity. */
  quantity: number;
  /** The unit price the line is charged with. */
  unitPrice: DecimalValue;
  /**
   * What the line is charged now, before any discount (the ERP's or the offline sale's own total): the ERP may
   * round a line differently from price × quantity here, and a label adds to what the line really costs.
   */
  total?: DecimalValue;
}

/**
 * The quantity (and price) a label adds, `unitPrice` being the price the line will be charged with
 * (labelUnitPrice):
 * - a weight label sells that weight;
 * - a price label of a product whose price is typed at the counter sells one unit at the label's price (the
 *   only products whose price the terminal may set);
 * - any other price label sells the largest quantity, to three decimals, whose total does not pass the
 *   label's price; when it comes to less by a cent or more, `chargedCents` says what is charged so the
 *   operator is told. A product sold by unit takes whole units only, and only when they come to the label's
 *   price exactly.
 * `line` is the sale's line of the same product the quantity will be added to: the line is charged once,
 * on its whole quantity, so the quantity chosen is the one that keeps the merged line within what it was
 * charged before plus this label (two labels of 6,02 and 6,30 never become a line of 12,33). What it was
 * charged is the line's own total when it has one, not price × quantity rounded here.
 */
export function labelEntry(
  product: Product,
  variant: ProductVariant | undefined,
  label: Label,
  unitPrice: DecimalValue,
  line?: LabelLine,
): LabelEntry {
  if (label.valueKind === 'WEIGHT') {
    // The label weighs in kilograms; the line counts in the product's unit of mass (kg or g).
    const quantity = weightInUnit({ value: label.value, unit: 'kg' }, variant?.unitId ?? product.baseUnitId);
    if (quantity === undefined) return { ok: false, message: labelWeightNotMassMessage(product.name) };
    const rounded = roundQuantity(quantity);
    return rounded > 0 ? { ok: true, quantity: rounded } : { ok: false, message: SCALE_LABEL_ZERO_MESSAGE };
  }
  if (product.allowPosPriceOverride) return { ok: true, quantity: 1, typedPrice: label.value };
  const labelCents = toCents(label.value);
  if (labelCents <= 0) return { ok: false, message: SCALE_LABEL_ZERO_MESSAGE };
  const price = line ? line.unitPrice : unitPrice;
  if (!(toNumber(price) > 0)) return { ok: false, message: labelWithoutPriceMessage(product.name) };
  const measured = soldByMeasure(product, variant);
  const before = line ? roundQuantity(line.quantity) : 0;
  const beforeCents = line ? (readCents(line.total) ?? lineCents(price, before)) : 0;
  const merged = largestQuantityWithin(beforeCents + labelCents, price, measured ? 0.001 : 1);
  const quantity = merged ? roundQuantity(merged.quantity - before) : 0;
  if (!merged || !(quantity > 0)) {
    return { ok: false, message: measured ? labelTooSmallMessage(product.name) : labelNotWholeMessage(product.name) };
  }
  const cents = merged.cents - beforeCents;
  if (cents === labelCents) return { ok: true, quantity };
  if (!measured) return { ok: false, message: labelNotWholeMessage(product.name) };
  return { ok: true, quantity, chargedCents: cents };
}

/** What the operator reads when the line's total is not the label's amount. */
export function labelChargeNotice(
  labelValue: number,
  chargedCents: number,
  quantity: number,
  unitId: string | null | undefined,
): string {
  const unit = (unitId ?? '').trim() || 'un';
  return `Etiqueta ${formatMoney(labelValue)} · cobrado ${formatMoney(centsAmount(chargedCents))} (${formatNumber(quantity)} ${unit})`;
}
