// An offline finalisation: the policy of the offline snapshot, the finalised local sale kept as the event's
// aggregate state, the SALE_COMPLETED payload (its key order is part of the contract with the ERP), the
// short ticket printed afterwards and the notice.
import type { PrintableDocument } from '../../devices/types';
import { centsText, moneyText, toCents, toNumber } from '../frame/decimal';
import type { CashSession, PosContext, Sale, SaleItem, WorkspaceSnapshot } from '../frame/types';
import { formatDateTime, formatLabel, formatMoney } from '../format/format';
import { cents, paymentEntry, type PaymentRow } from './paymentRows';

export const OFFLINE_DISABLED_MESSAGE = 'Vendas offline estão desabilitadas para esta unidade.';
export const CATALOG_EXPIRED_MESSAGE = 'O catálogo local expirou; reconecte antes de finalizar a venda.';
export const methodNotAllowedOfflineMessage = (method: string) => `Forma de pagamento ${formatLabel(method)} não autorizada offline.`;

/** What a failed write of the offline sale says after its cause ("Sem espaço em disco: a venda não foi gravada…"). */
export const SALE_NOT_RECORDED = 'a venda não foi gravada';

const NEVER_OFFLINE = new Set(['STORE_CREDIT', 'SIGNED_ACCOUNT']);
const HOUR_MS = 3_600_000;

/** A limit in hours as the snapshot may carry it (number or decimal text); anything else is unreadable. */
function readHours(value: unknown): number | undefined {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(number) && number >= 0 ? number : undefined;
}

/**
 * Whether the snapshot's catalogue is too old to sell from. A missing or unreadable `generatedAt` or
 * `maxOfflineHours` counts as expired: the terminal never sells offline on a catalogue whose age it cannot tell.
 */
export function catalogExpired(snapshot: Pick<WorkspaceSnapshot, 'generatedAt' | 'policy'>, now: Date): boolean {
  const maxHours = readHours(snapshot.policy?.maxOfflineHours);
  const generatedAt = typeof snapshot.generatedAt === 'string' ? Date.parse(snapshot.generatedAt) : NaN;
  if (maxHours === undefined || !Number.isFinite(generatedAt)) return true;
  return (now.getTime() - generatedAt) / HOUR_MS > maxHours;
}

/**
 * The offline policy for these rows, in this order: offline sales enabled, catalogue within its age, every
 * method allowed (store credit and signed account never). Throws the operator's message. It runs before any
 * card is charged, so a refusal never leaves an approved charge behind.
 */
export function checkOfflinePolicy(snapshot: WorkspaceSnapshot, rows: readonly PaymentRow[], now: Date): void {
  const policy = snapshot.policy ?? {};
  if (policy.enabled !== true) throw new Error(OFFLINE_DISABLED_MESSAGE);
  if (catalogExpired(snapshot, now)) throw new Error(CATALOG_EXPIRED_MESSAGE);
  const allowed = Array.isArray(policy.allowedPaymentMethods) ? policy.allowedPaymentMethods : [];
  const refused = rows.find((row) => NEVER_OFFLINE.has(row.method) || !allowed.includes(row.method));
  if (refused) throw new Error(methodNotAllowedOfflineMessage(refused.method));
}

/** Change of one payment: cash only, never negative; a blank tendered amount counts as 0 (no change). */
function changeCents(row: PaymentRow): number {
  if (row.method !== 'CASH') return 0;
  return Math.max(0, cents(row.tenderedAmount) - cents(row.amount));
}

/** The sale as the workspace keeps it once finalised offline (the event's aggregate state). */
export function finalizedLocalSale(sale: Sale, rows: readonly PaymentRow[], now: Date): Sale {
  const payments = rows.map((row) => {
    const payment: Sale['payments'][number] = { id: row.id, method: row.method, amount: centsText(cents(row.amount)) };
    if (row.reference !== '') payment.reference = row.reference;
    payment.metadata = { ...(row.metadata ?? {}) };
    payment.changeAmount = moneyText(changeCents(row) / 100);
    return payment;
  });
  const change = rows.reduce((sum, row) => sum + changeCents(row), 0);
  return { ...sale, status: 'FINALIZED', finalizedAt: now.toISOString(), payments, changeAmount: moneyText(change / 100) };
}

const ITEM_NUMBERS = ['quantity', 'originalUnitPrice', 'unitPrice', 'originalTotal', 'discountTotal', 'finalTotal'] as const;

function payloadItem(item: SaleItem, defaultWarehouseId: string | null | undefined): Record<string, unknown> {
  const { pricedPromotion: _kept, ...sent } = item;
  const out: Record<string, unknown> = { ...sent };
  out.warehouseId = item.warehouseId || defaultWarehouseId || undefined;
  if (out.warehouseId === undefined) delete out.warehouseId;
  for (const key of ITEM_NUMBERS) out[key] = toNumber(item[key]);
  // A line without a typed price sends no manual price at all: 0 would be a price of zero.
  const manual = item.manualUnitPrice;
  if (manual === undefined || manual === null || (typeof manual === 'string' && manual.trim() === '')) delete out.manualUnitPrice;
  else out.manualUnitPrice = toNumber(manual);
  return out;
}

interface AuthorizedDiscount {
  authorizationId?: string | null;
  authorizedById?: string | null;
  description?: string | null;
}

function discountAuthorization(sale: Sale): Record<string, unknown> | undefined {
  const discounts = (Array.isArray(sale.discounts) ? sale.discounts : []) as AuthorizedDiscount[];
  const discount = discounts.find((entry) => entry && entry.authorizationId);
  if (!discount) return undefined;
  const subtotal = toNumber(sale.originalSubtotal);
  return {
    id: discount.authorizationId,
    authorizedById: discount.authorizedById,
    requestedValue: subtotal === 0 ? 0 : (toNumber(sale.manualDiscount) / subtotal) * 100,
    reason: discount.description,
  };
}

export interface SaleCompletedInput {
  sale: Sale;
  rows: readonly PaymentRow[];
  currentCash: CashSession | null;
  context: PosContext | null;
  snapshot: Pick<WorkspaceSnapshot, 'generatedAt'>;
  issueFiscal: boolean;
}

/** The SALE_COMPLETED payload, keys in the order the ERP expects; absent values leave their key out. */
export function saleCompletedPayload({ sale, rows, currentCash, context, snapshot, issueFiscal }: SaleCompletedInput): Record<string, unknown> {
  const payload: Record<string, unknown> = { saleId: sale.id };
  if (currentCash?.id) payload.cashSessionId = currentCash.id;
  const channel = context?.salesChannels?.[0]?.id;
  if (channel) payload.salesChannelId = channel;
  if (sale.customer?.id) payload.customerId = sale.customer.id;
  payload.sellerIds = (sale.sellers ?? []).map((entry) => entry.seller.id);
  payload.number = sale.number;
  payload.currency = 'BRL';
  payload.originalSubtotal = toNumber(sale.originalSubtotal);
  payload.promotionDiscount = toNumber(sale.promotionDiscount);
  payload.manualDiscount = toNumber(sale.manualDiscount);
  payload.total = toNumber(sale.total);
  payload.priceCapturedAt = snapshot.generatedAt;
  const warehouse = currentCash?.cashRegister?.defaultWarehouseId;
  payload.items = sale.items.map((item) => payloadItem(item, warehouse));
  payload.payments = rows.map(paymentEntry);
  const authorization = discountAuthorization(sale);
  if (authorization) payload.discountAuthorization = authorization;
  payload.issueFiscal = issueFiscal;
  return payload;
}

/** The short ticket printed after an offline finalisation: items, total, payments, change and the customer's document. */
export function offlineTicket(
  sale: Pick<Sale, 'number' | 'items' | 'total'> & Partial<Pick<Sale, 'payments' | 'changeAmount' | 'customer' | 'finalizedAt'>>,
  issueFiscal: boolean,
  header: readonly string[] = [],
): PrintableDocument {
  const document = sale.customer?.document?.trim();
  const change = toCents(sale.changeAmount);
  return {
    title: 'COMPROVANTE NÃO FISCAL',
    fiscal: false,
    cut: true,
    lines: [
      ...header.map((text) => ({ text, align: 'CENTER' as const })),
      { text: String(sale.number), align: 'CENTER', emphasized: true },
      ...(sale.finalizedAt ? [{ text: formatDateTime(sale.finalizedAt), align: 'CENTER' as const }] : []),
      ...(document ? [{ text: `CPF/CNPJ do consumidor: ${document}` }] : []),
      ...sale.items.map((item) => ({ text: `${item.name} ${item.quantity} x ${formatMoney(item.unitPrice)}` })),
      { text: `TOTAL ${formatMoney(sale.total)}`, align: 'RIGHT', emphasized: true },
      ...(sale.payments ?? []).map((payment) => ({ text: `${formatLabel(payment.method)} ${formatMoney(payment.amount)}`, align: 'RIGHT' as const })),
      ...(change > 0 ? [{ text: `TROCO ${formatMoney(sale.changeAmount)}`, align: 'RIGHT' as const, emphasized: true }] : []),
      {
        text: issueFiscal ? 'NFC-e PENDENTE DE SINCRONIZAÇÃO' : 'VENDA OFFLINE - AGUARDANDO SINCRONIZAÇÃO',
        align: 'CENTER',
      },
    ],
  };
}

export function offlineNotice(number: string, issueFiscal: boolean): string {
  return issueFiscal
    ? `Venda ${number} concluída offline. A NFC-e será solicitada após a sincronização.`
    : `Venda ${number} concluída offline e pendente de sincronização.`;
}
