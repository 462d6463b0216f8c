// The quantity multiplier the operator types before a code or a scan: "3*" or "3x" (either case), then the
// code (one word: a text with spaces after it, as "3X5 parafuso", is a search as typed), or nothing yet (the
// next read takes it). A fractional quantity ("0,75*", "1.5x") has at most three
// decimals and is only for items sold by weight or length (see soldByMeasure).
import type { Product, ProductVariant } from '../frame/types';

export const MAX_MULTIPLIER = 9999;
export const multiplierRangeMessage = `A quantidade deve ser maior que zero e no máximo ${MAX_MULTIPLIER}.`;
export const fractionalNotAllowedMessage = (name: string) =>
  `${name} é vendido por unidade: informe uma quantidade inteira.`;

export type QuantityPrefix =
  /** No multiplier: the text is a code or a name as it is. */
  | { kind: 'none' }
  /** A multiplier waiting for the next read ("3*"). */
  | { kind: 'pending'; quantity: number }
  /** A multiplier and the code it applies to ("3*7891234010070"). */
  | { kind: 'code'; quantity: number; code: string }
  | { kind: 'invalid'; message: string };

// Digits with at most three decimals after a comma or point, then "*", "x" or "X", then the rest.
const PREFIX = /^\s*(\d{1,7}(?:[.,]\d{1,3})?)\s*([*xX])\s*(.*)$/su;

/** Reads a multiplier at the start of a typed text. */
export function readQuantityPrefix(text: string): QuantityPrefix {
  const match = PREFIX.exec(text);
  if (!match) return { kind: 'none' };
  const quantity = Number(match[1].replace(',', '.'));
  const rest = match[3].trim();
  // "2xícaras": after an "x", a text without any digit is a name that starts with a digit, not a code.
  if (match[2] !== '*' && rest !== '' && !/\d/u.test(rest)) return { kind: 'none' };
  // A code is one word: "3X5 parafuso" is a name to search, not 3 of the code "5 parafuso".
  if (/\s/u.test(rest)) return { kind: 'none' };
  if (!(quantity > 0) || quantity > MAX_MULTIPLIER) return { kind: 'invalid', message: multiplierRangeMessage };
  return rest === '' ? { kind: 'pending', quantity } : { kind: 'code', quantity, code: rest };
}

// Units of measure whose quantities may be fractional (weight, length, area, volume).
const MEASURED_UNITS = new Set(['kg', 'g', 'm', 'cm', 'm2', 'm3', 'l', 'ml']);

/** Whether the product (or its variant) is sold by weight or length, so that its quantity may be fractional. */
export function soldByMeasure(product: Pick<Product, 'baseUnitId'>, variant?: Pick<ProductVariant, 'unitId'>): boolean {
  const unit = (variant?.unitId ?? product.baseUnitId ?? '').trim().toLowerCase();
  return MEASURED_UNITS.has(unit);
}

const GRAMS_PER_UNIT: Readonly<Record<string, number>> = { kg: 1000, g: 1 };

/** Whether the unit is one of mass, the only kind a scale measures. */
export function isMassUnit(unitId: string | null | undefined): boolean {
  return (unitId ?? '').trim().toLowerCase() in GRAMS_PER_UNIT;
}

/**
 * A scale's reading in the product's unit of mass (kg or g), or undefined when the unit is not one of mass or
 * the reading gives no weight in grams or kilograms.
 */
export function weightInUnit(reading: { value: number; unit: string; grams?: number }, unitId: string | null | undefined): number | undefined {
  const perUnit = GRAMS_PER_UNIT[(unitId ?? '').trim().toLowerCase()];
  if (perUnit === undefined) return undefined;
  const readingPerUnit = GRAMS_PER_UNIT[reading.unit.trim().toLowerCase()];
  const grams = Number.isInteger(reading.grams) ? reading.grams! : readingPerUnit === undefined ? NaN : Math.round(reading.value * readingPerUnit);
  return Number.isFinite(grams) ? grams / perUnit : undefined;
}

/** The refusal of a quantity for a product, or null: fractions only for items sold by weight or length. */
export function quantityProblem(quantity: number, name: string, measured: boolean): string | null {
  if (!(quantity > 0) || quantity > MAX_MULTIPLIER) return multiplierRangeMessage;
  if (!measured && !Number.isInteger(quantity)) return fractionalNotAllowedMessage(name);
  return null;
}

export const typedQuantityMessage = 'Informe a quantidade com até 3 casas decimais, como 0,750.';

/** A quantity typed in the weight prompt ("0,750", "1.5", "2"): at most three decimals, above zero. */
export function readTypedQuantity(text: string): { ok: true; value: number } | { ok: false; message: string } {
  const match = /^\s*(\d{1,7}(?:[.,]\d{1,3})?)\s*$/u.exec(text);
  if (!match) return { ok: false, message: typedQuantityMessage };
  const value = Number(match[1].replace(',', '.'));
  if (!(value > 0) || value > MAX_MULTIPLIER) return { ok: false, message: multiplierRangeMessage };
  return { ok: true, value };
}

/** The label of the prompt that asks how much of an item sold by measure. */
export function measurePromptLabel(unitId: string | null | undefined): string {
  const unit = (unitId ?? '').trim().toLowerCase();
  return unit === 'kg' || unit === 'g' ? `Peso (${unit})` : `Quantidade (${unit || 'un'})`;
}
