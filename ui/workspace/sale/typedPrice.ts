// The unit price the operator types for a product sold at a price given at the counter: whole reais with
// at most two decimals after one point or comma, no thousands separator, above zero and below R$ 1 billion.

export const PRICE_FORMAT_MESSAGE = 'Informe o valor unitário em reais, como 12,50, sem separador de milhar.';
export const PRICE_RANGE_MESSAGE = 'O preço unitário deve ser maior que zero e menor que R$ 1 bilhão.';
export const MAX_TYPED_PRICE = 999_999_999.99;

export type TypedPrice = { ok: true; value: number } | { ok: false; message: string };

const PRICE = /^\d+(?:[.,]\d{1,2})?$/;

/** "12,50" → 12.5; "1.234,56" and "12,505" are refused by form, "0" and "1000000000" by range. */
export function parseTypedPrice(answer: string): TypedPrice {
  const text = answer.trim();
  if (!PRICE.test(text)) return { ok: false, message: PRICE_FORMAT_MESSAGE };
  const value = Number(text.replace(',', '.'));
  if (!(value > 0) || value > MAX_TYPED_PRICE) return { ok: false, message: PRICE_RANGE_MESSAGE };
  return { ok: true, value };
}
