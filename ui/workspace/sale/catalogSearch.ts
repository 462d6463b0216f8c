// Finding products in a catalogue by a searched or scanned text t (trimmed): the candidates are the products,
// in catalogue order, whose name contains t with case and accents ignored (`searchFold`: "feijao" finds
// "Feijão"), or whose SKU, barcodes, variant
// SKUs or variant barcodes match t as a code. The exact hit is the first candidate matching t as a code;
// its variant is its first variant whose SKU or a barcode matches (none when only the product's own SKU or
// barcode matched).
//
// `scanCatalogue` applies that rule literally, product by product; `searchCatalogue` answers the same from
// an index built once per catalogue array (a snapshot's products never change in place: a new snapshot is a
// new array). Without an exact hit no product matches as a code, so the candidates are the name matches only,
// which the index scans on names folded in advance.
import type { Product, ProductVariant } from '../frame/types';
import { codeKey } from './codes';
import { searchFold } from './textCase';

/** An exact hit to add at once, or the products to list (possibly none). */
export type CatalogueMatch =
  | { kind: 'hit'; product: Product; variantId: string | undefined }
  | { kind: 'list'; products: Product[] };

const fold = (text: string | null | undefined) => searchFold(text ?? '');

function ownCodes(item: Pick<Product, 'sku' | 'barcodes'> | ProductVariant): (string | null | undefined)[] {
  const codes: (string | null | undefined)[] = [item.sku];
  for (const barcode of item.barcodes ?? []) codes.push(barcode?.code);
  return codes;
}

const variantsOf = (product: Product): ProductVariant[] => (product.variants ?? []).filter(Boolean);

function hasCode(item: Pick<Product, 'sku' | 'barcodes'> | ProductVariant, key: string): boolean {
  return key !== '' && ownCodes(item).some((code) => codeKey(code) === key);
}

function matchesAsCode(product: Product, key: string): boolean {
  return hasCode(product, key) || variantsOf(product).some((variant) => hasCode(variant, key));
}

/** The first product of the list matching t as a code, with its matching variant; e.g. in the ERP's answer. */
export function findExactHit(products: readonly Product[], text: string): { product: Product; variantId: string | undefined } | undefined {
  const key = codeKey(text.trim());
  const product = products.find((candidate) => matchesAsCode(candidate, key));
  if (!product) return undefined;
  return { product, variantId: variantsOf(product).find((variant) => hasCode(variant, key))?.id };
}

/** The rule applied literally: every name and every code of every product compared per search. */
export function scanCatalogue(products: readonly Product[], text: string): CatalogueMatch {
  const t = text.trim();
  if (t === '') return { kind: 'list', products: [] };
  const key = codeKey(t);
  const needle = fold(t);
  const candidates = products.filter((product) => fold(product.name).includes(needle) || matchesAsCode(product, key));
  const hit = findExactHit(candidates, t);
  return hit ? { kind: 'hit', ...hit } : { kind: 'list', products: candidates };
}

export interface CatalogueIndex {
  /** Code key → the first product (in catalogue order) with that code, and its first variant with it. */
  readonly byCode: ReadonlyMap<string, { product: Product; variantId: string | undefined }>;
  /** The products' names folded for search (lower case, no accents), position by position. */
  readonly names: readonly string[];
}

const indexes = new WeakMap<readonly Product[], CatalogueIndex>();

function buildIndex(products: readonly Product[]): CatalogueIndex {
  const byCode = new Map<string, { product: Product; variantId: string | undefined }>();
  const names: string[] = new Array(products.length);
  products.forEach((product, position) => {
    names[position] = fold(product.name);
    if (!product.variants?.length) {
      for (const code of ownCodes(product)) {
        const key = codeKey(code);
        if (key !== '' && !byCode.has(key)) byCode.set(key, { product, variantId: undefined });
      }
      return;
    }
    // Within one product a variant's code names that variant (the first variant with it); the product's own
    // codes name no variant. Across products the first product keeps a code.
    const own = new Map<string, string | undefined>();
    for (const variant of variantsOf(product)) {
      for (const code of ownCodes(variant)) {
        const key = codeKey(code);
        if (key !== '' && !own.has(key)) own.set(key, variant.id);
      }
    }
    for (const code of ownCodes(product)) {
      const key = codeKey(code);
      if (key !== '' && !own.has(key)) own.set(key, undefined);
    }
    for (const [key, variantId] of own) {
      if (!byCode.has(key)) byCode.set(key, { product, variantId });
    }
  });
  return { byCode, names };
}

/** The catalogue's index, built at the first call for this array and kept while the array lives. */
export function catalogueIndex(products: readonly Product[]): CatalogueIndex {
  let index = indexes.get(products);
  if (!index) {
    index = buildIndex(products);
    indexes.set(products, index);
  }
  return index;
}

/** The same answer as `scanCatalogue`, from the catalogue's index: one map lookup, then a scan of folded names. */
export function searchCatalogue(products: readonly Product[], text: string): CatalogueMatch {
  const t = text.trim();
  if (t === '') return { kind: 'list', products: [] };
  const index = catalogueIndex(products);
  const hit = index.byCode.get(codeKey(t));
  if (hit) return { kind: 'hit', ...hit };
  const needle = fold(t);
  const found: Product[] = [];
  const { names } = index;
  for (let position = 0; position < names.length; position += 1) {
    if (names[position].includes(needle)) found.push(products[position]);
  }
  return { kind: 'list', products: found };
}
