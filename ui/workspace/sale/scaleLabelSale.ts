// What a scale label adds to the sale: the product whose code the label carries (its SKU, or a variant's,
// equal once leading zeros are dropped) and, from the label's value, either the weight to sell or the price
// the scale charged. The label's own reading is in devices/scaleLabel.ts.
import { labelCodeMatches, type ScaleLabelRead } from '../../devices/scaleLabel';
import { roundQuantity, toCents } from '../frame/decimal';
import type { Product, ProductVariant } from '../frame/types';
import { soldByMeasure } from './quantityPrefix';

export const labelProductMissingMessage = (code: string) => `Nenhum produto com o código ${code} da etiqueta de balança.`;
export const labelWithoutPriceMessage = (name: string) =>
  `${name} não tem preço cadastrado: a etiqueta de preço não pode ser convertida em quantidade.`;
export const labelNotWholeMessage = (name: string) =>
  `O valor da etiqueta não corresponde a uma quantidade inteira de ${name}, que é vendido por unidade.`;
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

/** The product's own price per unit in cents (the variant's first): what a price label is divided by. */
function listedCents(product: Product, variant: ProductVariant | undefined): number {
  return [variant?.suggestedPrice, product.suggestedPrice, product.offlinePrice].map(toCents).find((cents) => cents > 0) ?? 0;
}

export type LabelEntry =
  | { ok: true; quantity: number; typedPrice?: number }
  | { ok: false; message: string };

/**
 * The quantity (and price) a label adds:
 * - a weight label sells that weight at the product's price;
 * - a price label of a product whose price is typed at the counter sells one unit at the label's price;
 * - any other price label sells the label's price divided by the product's price, to three decimals (whole
 *   units only for a product sold by unit).
 */
export function labelEntry(product: Product, variant: ProductVariant | undefined, label: Label): LabelEntry {
  if (label.valueKind === 'WEIGHT') return { ok: true, quantity: roundQuantity(label.value) };
  if (product.allowPosPriceOverride) return { ok: true, quantity: 1, typedPrice: label.value };
  const priceCents = listedCents(product, variant);
  if (priceCents <= 0) return { ok: false, message: labelWithoutPriceMessage(product.name) };
  const quantity = Math.round((Math.round(label.value * 100) * 1000) / priceCents) / 1000;
  if (!soldByMeasure(product, variant) && !Number.isInteger(quantity)) return { ok: false, message: labelNotWholeMessage(product.name) };
  if (quantity <= 0) return { ok: false, message: labelWithoutPriceMessage(product.name) };
  return { ok: true, quantity };
}
