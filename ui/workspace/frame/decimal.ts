// Decimal texts as the ERP sends money and quantities, and the values the workspace computes itself while
// offline. Computed money never passes through binary floating point: a price, a quantity or a percentage is
// read as the exact decimal it is written as (a number by its shortest decimal form, so 0.045 is 45
// thousandths), multiplied and divided as integers, and rounded once to whole cents, halves away from zero.
// Results are written as the shortest text ("3.3", "13.05", "0"), so 1.10 × 3 reads "3.3" and 0.045 × 5
// reads "0.23" in the sale and in event payloads.

export type DecimalValue = string | number | null | undefined;

/** The number a decimal text or number stands for; absent, blank or unreadable values read as 0. */
export function toNumber(value: DecimalValue): number {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  if (typeof value !== 'string' || value.trim() === '') return 0;
  const parsed = Number(value);
  return Number.isFinite(parsed) ? parsed : 0;
}

/** An exact fraction: `num` / `den`, `den` a positive power of ten. */
interface Fraction {
  num: bigint;
  den: bigint;
}

const DECIMAL_FORM = /^([+-]?)(\d*)(?:\.(\d*))?(?:e([+-]?\d+))?$/i;
const TEN = 10n;

/**
 * The exact decimal a value is written as: a text as typed or sent ("13.415", "1e-7"), a number by its
 * shortest decimal form. Absent, blank, unreadable and non-finite values give null.
 */
function exactOf(value: DecimalValue): Fraction | null {
  if (typeof value === 'number' && !Number.isFinite(value)) return null;
  const text = typeof value === 'number' ? String(value) : typeof value === 'string' ? value.trim() : '';
  const match = DECIMAL_FORM.exec(text);
  if (!match) return null;
  const [, sign, whole, fraction = '', exponentText] = match;
  if (whole === '' && fraction === '') return null;
  let num = BigInt(`${whole}${fraction}` || '0');
  if (sign === '-') num = -num;
  const exponent = (exponentText === undefined ? 0 : Number(exponentText)) - fraction.length;
  // A number so large or so small that its exponent runs away is not a sum of money.
  if (!Number.isSafeInteger(exponent) || Math.abs(exponent) > 400) return null;
  return exponent >= 0 ? { num: num * TEN ** BigInt(exponent), den: 1n } : { num, den: TEN ** BigInt(-exponent) };
}

/** num / den rounded to an integer, halves away from zero (den > 0). */
function roundHalfAway(num: bigint, den: bigint): bigint {
  const magnitude = num < 0n ? -num : num;
  const rounded = (2n * magnitude + den) / (2n * den);
  return num < 0n ? -rounded : rounded;
}

/** The fraction rounded to `places` decimals, as an integer count of 10^-places. */
function roundFraction(value: Fraction, places: number): bigint {
  return roundHalfAway(value.num * TEN ** BigInt(places), value.den);
}

/** The shortest decimal text of `units` × 10^-places ("1305", 2 → "13.05"; "330", 2 → "3.3"; "0" → "0"). */
function unitsText(units: bigint, places: number): string {
  const negative = units < 0n;
  const digits = (negative ? -units : units).toString().padStart(places + 1, '0');
  const whole = digits.slice(0, digits.length - places);
  const fraction = digits.slice(digits.length - places).replace(/0+$/, '');
  const text = fraction === '' ? whole : `${whole}.${fraction}`;
  return negative && text !== '0' ? `-${text}` : text;
}

/** Rounds to `places` decimals, halves away from zero, on the number's shortest decimal form (1.005 → 1.01). */
export function roundTo(value: number, places: number): number {
  const exact = exactOf(value);
  if (exact === null) return 0;
  const rounded = Number(unitsText(roundFraction(exact, places), places));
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

// ---- whole cents --------------------------------------------------------------------------------------

const MAX_CENTS = BigInt(Number.MAX_SAFE_INTEGER);

/** Cents as a number, or undefined when they are beyond what a number holds exactly (never Infinity). */
function centsNumber(cents: bigint): number | undefined {
  return cents > MAX_CENTS || cents < -MAX_CENTS ? undefined : Number(cents);
}

/**
 * Whole cents of an amount, halves away from zero; absent, blank, unreadable or out-of-range amounts give
 * undefined.
 */
export function readCents(value: DecimalValue): number | undefined {
  const exact = exactOf(value);
  return exact === null ? undefined : centsNumber(roundFraction(exact, 2));
}

/** Whole cents of an amount, halves away from zero; absent, blank, unreadable or out-of-range amounts count as 0. */
export function toCents(value: DecimalValue): number {
  return readCents(value) ?? 0;
}

/**
 * Whole cents of unit price × quantity, computed exactly and rounded once (0.045 × 5 → 23); an unreadable or
 * out-of-range factor or result counts as 0.
 */
export function lineCents(unitPrice: DecimalValue, quantity: DecimalValue): number {
  const price = exactOf(unitPrice);
  const amount = exactOf(quantity);
  if (price === null || amount === null) return 0;
  return centsNumber(roundFraction({ num: price.num * amount.num, den: price.den * amount.den }, 2)) ?? 0;
}

/**
 * Whole cents of `cents` × numerator ÷ denominator, computed exactly and rounded once, halves away from zero
 * (a percentage of a base: numerator the percentage, denominator 100). An unreadable numerator, a
 * denominator that is unreadable or zero, or a result out of range gives 0.
 */
export function scaleCents(cents: number, numerator: DecimalValue, denominator: DecimalValue): number {
  const top = exactOf(numerator);
  const bottom = exactOf(denominator);
  if (!Number.isSafeInteger(cents) || top === null || bottom === null || bottom.num === 0n) return 0;
  // (cents × top.num / top.den) / (bottom.num / bottom.den)
  let num = BigInt(cents) * top.num * bottom.den;
  let den = top.den * bottom.num;
  if (den < 0n) {
    num = -num;
    den = -den;
  }
  return centsNumber(roundHalfAway(num, den)) ?? 0;
}

/**
 * Whether `part` is more than `percent` % of `whole` (both in cents), compared exactly; an unreadable
 * percentage counts as exceeded.
 */
export function exceedsPercent(part: number, whole: number, percent: DecimalValue): boolean {
  const limit = exactOf(percent);
  if (limit === null) return true;
  // part / whole × 100 > limit.num / limit.den, with whole > 0
  return BigInt(part) * 100n * limit.den > limit.num * BigInt(whole);
}

/** Cents written as the shortest decimal text of reais (1305 → "13.05", 330 → "3.3", 0 → "0"). */
export function centsText(cents: number): string {
  return unitsText(BigInt(Math.round(cents)), 2);
}

/** Cents as a number of reais for request bodies and event payloads (1305 → 13.05). */
export function centsAmount(cents: number): number {
  return Number(centsText(cents));
}
