// Choosing among the search results by keyboard, from the search field: the results are read as one list of
// choices (a product without variants is one choice, a product with variants one choice per variant, in the
// order shown); the first is chosen when the results appear, ↑ and ↓ move the choice (stopping at either end)
// and Enter adds it. Enter adds only while the field still holds the text that listed the results: a new text
// is searched instead.
import type { Product } from '../frame/types';

export interface ResultChoice {
  product: Product;
  /** The variant to add; undefined for a product without variants. */
  variantId: string | undefined;
}

export function resultChoices(products: readonly Product[]): ResultChoice[] {
  return products.flatMap((product): ResultChoice[] => {
    const variants = (product.variants ?? []).filter(Boolean);
    return variants.length > 0
      ? variants.map((variant) => ({ product, variantId: variant.id }))
      : [{ product, variantId: undefined }];
  });
}

/** The choice after a key press, or null when the key does not move it. */
export function movedChoice(key: string, chosen: number, count: number): number | null {
  if (count === 0) return null;
  if (key === 'ArrowDown') return Math.min(count - 1, chosen + 1);
  if (key === 'ArrowUp') return Math.max(0, chosen - 1);
  return null;
}

/** Whether Enter in the search field adds the chosen result (true) or searches the text again (false). */
export function enterAddsChoice(searchText: string, listedFor: string, count: number): boolean {
  return count > 0 && searchText.trim() === listedFor.trim();
}
