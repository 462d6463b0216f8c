// Decimal texts as the ERP sends money and quantities, and the values the workspace computes itself while
// offline: rounded to cents (half away from zero) or to three decimals, then written as the shortest text
// ("3.3", "12.5", "0"), so 1.10 × 3 reads "3.3" and 4.35 × 3 reads "13.05" in the sale and in event payloads.

export type DecimalValue = string | number | null | undefined;

/** The number a decimal text or number stands for; absent, blank or unreadable values read as 0. */
export function toNumber(value: DecimalValue): number {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  if (typeof value !== 'string' || value.trim() === '') return 0;
  const parsed = Number(value);
  return Number.isFinite(parsed) ? parsed : 0;
}

/** Rounds to `places` decimals, half away from zero, on the number's shortest decimal form (1.005 → 1.01). */
export function roundTo(value: number, places: number): number {
  if (!Number.isFinite(value)) return 0;
  const sign = value < 0 ? -1 : 1;
  const text = String(Math.abs(value));
  // Shifting the decimal text (not multiplying) keeps 1.005 at 100.5 instead of 100.49999…. Numbers that
  // only print in exponent form are either huge (no fraction left to round) or tiny (plain arithmetic).
  let rounded: number;
  if (!text.includes('e')) rounded = Number(`${Math.round(Number(`${text}e${places}`))}e-${places}`) * sign;
  else if (Math.abs(value) >= 1) rounded = value;
  else rounded = (Math.round(Math.abs(value) * 10 ** places) / 10 ** places) * sign;
  return Object.is(rounded, -0) ? 0 : rounded;
}

export const roundMoney = (value: number): number => roundTo(value, 2);
export const roundQuantity = (value: number): number => roundTo(value, 3);

/** The shortest decimal text of a number (12.5, not 12.50; 0, not 0.00). */
export function decimalText(value: number): string {
  return String(Object.is(value, -0) ? 0 : value);
}

export const moneyText = (value: number): string => decimalText(roundMoney(value));
export const quantityText = (value: number): string => decimalText(roundQuantity(value));
