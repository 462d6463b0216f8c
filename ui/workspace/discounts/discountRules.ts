// The rules of a manual discount on the whole sale: its base, the amount and total it gives, the offline
// cap on the subtotal before promotions, the one manual discount record a sale keeps, and what the
// dialog's live preview reads. Failures are values (a message for the operator), never throws.
import { centsAmount, exceedsPercent, moneyText, scaleCents, toCents, toNumber } from '../frame/decimal';
import { withOfflineTotals } from '../frame/offlineTotals';
import type { OfflinePolicy, Sale, SaleItem } from '../frame/types';
import { formatMoney, formatNumber } from '../format/format';

export type DiscountType = 'MANUAL_PERCENTAGE' | 'MANUAL_AMOUNT';

export const MANUAL_DISCOUNT_TYPES: readonly DiscountType[] = ['MANUAL_PERCENTAGE', 'MANUAL_AMOUNT'];

/** What the discount dialog answers: the type and the number typed. */
export interface DiscountRequest {
  type: DiscountType;
  value: number;
}

/** One record of the sale's `discounts` list as the workspace writes it offline. */
export interface DiscountRecord {
  id: string;
  type: string;
  description: string;
  amount: string;
  authorizationId?: string | null;
  authorizedById?: string | null;
  authorizedByName?: string | null;
}

export const NO_BALANCE_MESSAGE = 'A venda não possui saldo para desconto.';
export const NOT_POSITIVE_MESSAGE = 'Informe um desconto maior que zero.';
export const OVER_SALE_MESSAGE = 'O desconto não pode ultrapassar o valor da venda.';
export const BELOW_MINIMUM_MESSAGE = 'O desconto deve ser de pelo menos R$ 0,01.';
export const INVALID_DISCOUNT_MESSAGE = 'Desconto inválido.';
export const CHECK_DISCOUNT_MESSAGE = 'Confira o desconto.';

export function offlineCapMessage(maxPct: number): string {
  return `Desconto offline limitado a ${formatNumber(maxPct)}%.`;
}

export type DiscountOutcome = { ok: true; amount: number; total: number } | { ok: false; message: string };

/** The base a discount is computed on: the subtotal less the promotions, in cents (halves upward). */
export function discountBase(sale: Pick<Sale, 'originalSubtotal' | 'promotionDiscount'>): number {
  return centsAmount(toCents(sale.originalSubtotal) - toCents(sale.promotionDiscount));
}

/**
 * The amount and the total after it for a base and a request, or why the discount is refused. A percentage
 * is taken of the base exactly and rounded once to cents, halves upward (4.35 at 50 % is 2.18).
 */
export function computeDiscount(base: number, request: DiscountRequest): DiscountOutcome {
  const baseCents = toCents(base);
  if (!Number.isFinite(base) || baseCents <= 0) return { ok: false, message: NO_BALANCE_MESSAGE };
  const { type, value } = request;
  if (!Number.isFinite(value) || value <= 0) return { ok: false, message: NOT_POSITIVE_MESSAGE };
  const percentage = type === 'MANUAL_PERCENTAGE';
  if (value > (percentage ? 100 : base)) return { ok: false, message: OVER_SALE_MESSAGE };
  const amount = percentage ? scaleCents(baseCents, value, 100) : toCents(value);
  if (amount < 1) return { ok: false, message: BELOW_MINIMUM_MESSAGE };
  return { ok: true, amount: centsAmount(amount), total: centsAmount(baseCents - amount) };
}

/** The offline snapshot, as the workspace types it or as the stored document; only its `policy` is read. */
export type PolicyHolder = object;

/** The offline policy's ceiling in percent; a snapshot without one allows nothing. */
export function maxOfflineDiscountPct(snapshot: PolicyHolder | null | undefined): number {
  const pct = (snapshot as { policy?: OfflinePolicy | null } | null | undefined)?.policy?.maxOfflineDiscountPct;
  return pct === null || pct === undefined ? 0 : Number(pct);
}

/**
 * Whether an amount stays within the offline ceiling, measured on the subtotal before promotions:
 * null when it does, else the refusal message. The share is compared exactly in cents (0.07 of 0.70 is
 * 10 %, not a hair above); a share that cannot be measured is refused.
 */
export function offlineCapRefusal(amount: number, subtotal: number, maxPct: number): string | null {
  const subtotalCents = toCents(subtotal);
  if (!Number.isFinite(amount) || subtotalCents <= 0 || !Number.isFinite(maxPct)
    || exceedsPercent(toCents(amount), subtotalCents, maxPct)) {
    return offlineCapMessage(Number.isFinite(maxPct) ? maxPct : 0);
  }
  return null;
}

/**
 * The ceiling checked again on the sale as it is about to be finalised offline: lines removed after the
 * discount was granted shrink the subtotal, and the fixed amount must not then exceed the policy's share.
 * A sale without a manual discount always passes. Answers the refusal message or null.
 */
export function checkOfflineDiscountCap(sale: Sale, snapshot: PolicyHolder | null | undefined): string | null {
  const amount = toNumber(sale.manualDiscount);
  if (amount <= 0) return null;
  return offlineCapRefusal(amount, toNumber(sale.originalSubtotal), maxOfflineDiscountPct(snapshot));
}

export function isManualDiscount(record: unknown): boolean {
  const type = (record as { type?: unknown } | null)?.type;
  return MANUAL_DISCOUNT_TYPES.includes(type as DiscountType);
}


export interface GrantedDiscount {
  request: DiscountRequest;
  reason: string;
  amount: number;
  manager: { id: string; name: string };
  recordId: string;
  authorizationId: string;
}

/** The sale with the granted discount as its one manual discount, totals recomputed. */
export function applyOfflineDiscount(sale: Sale, granted: GrantedDiscount): Sale {
  const record: DiscountRecord = {
    id: granted.recordId,
    type: granted.request.type,
    description: granted.reason,
    amount: moneyText(granted.amount),
    authorizationId: granted.authorizationId,
    authorizedById: granted.manager.id,
    authorizedByName: granted.manager.name,
  };
  return withOfflineTotals({
    ...sale,
    manualDiscount: moneyText(granted.amount),
    discounts: [...(sale.discounts ?? []).filter((existing) => !isManualDiscount(existing)), record],
  });
}

/** The value field's text as a number; blank is no value yet (a comma reads as the decimal point). */
export function parseDiscountValue(text: string): number | undefined {
  const trimmed = text.trim();
  return trimmed === '' ? undefined : Number(trimmed.replace(',', '.'));
}

export interface DiscountPreview {
  base: string;
  discount: string;
  total: string;
  /** The refusal shown while a value is typed, or null. */
  message: string | null;
  /** The request "Continuar" answers; absent until the computation succeeds. */
  request?: DiscountRequest;
}

/** What the dialog shows for the base and the field's current text. */
export function discountPreview(base: number, type: DiscountType, valueText: string): DiscountPreview {
  const value = parseDiscountValue(valueText);
  const outcome = value === undefined ? undefined : computeDiscount(base, { type, value });
  const amount = outcome?.ok ? outcome.amount : 0;
  const total = outcome?.ok ? outcome.total : base;
  return {
    base: formatMoney(base),
    discount: `− ${formatMoney(amount)}`,
    total: formatMoney(total),
    message: outcome && !outcome.ok ? outcome.message || CHECK_DISCOUNT_MESSAGE : null,
    ...(outcome?.ok && value !== undefined ? { request: { type, value } } : {}),
  };
}

export const VALUE_LABEL: Record<DiscountType, string> = {
  MANUAL_PERCENTAGE: 'Percentual de desconto',
  MANUAL_AMOUNT: 'Desconto em reais',
};
