// The history's rules without React or the store: which entries a filter shows and what the summary counts,
// what the detail reads from a sale, the actions a sale offers, how much of each item can still come back,
// which sales an exchange may point to, and the return request built from the dialog's fields.
import { roundTo, scaleCents, toCents, toNumber } from '../frame/decimal';
import type { Sale, SaleItem, SalePayment } from '../frame/types';
import { formatLabel, formatMoney, formatNumber } from '../format/format';

// ---- operator texts --------------------------------------------------------------------------------------

export const OFFLINE_SUSPEND_MESSAGE = 'Suspensão e pré-venda exigem conexão.';
export const OFFLINE_RESUME_MESSAGE = 'Recuperação de vendas exige conexão.';
export const OFFLINE_DETAIL_MESSAGE = 'Detalhes históricos exigem conexão.';
export const OFFLINE_RETURN_MESSAGE = 'Trocas e devoluções exigem conexão com o servidor.';
export const OFFLINE_SECOND_COPY_MESSAGE = 'A segunda via exige conexão com o servidor.';
/** An online terminal holding a sale started offline: the ERP has never seen it. */
export const LOCAL_SALE_SUSPEND_MESSAGE =
  'Esta venda foi iniciada offline e existe só neste terminal: finalize-a ou cancele-a; suspensão e pré-venda exigem uma venda registrada no servidor.';

export const PRE_SALE_NOTICE = 'Venda marcada como pré-venda.';
export const DISCARDED_NOTICE = 'Venda local ainda não finalizada foi descartada.';
export const CANCELLED_NOTICE = 'Venda cancelada. O caixa está pronto para uma nova venda.';
export const PAYER_CANCELLED_NOTICE =
  'Venda cancelada no TAVRIN. A pendência Payer foi preservada para consulta; outras vendas podem continuar por meios independentes.';
export const PAYER_RECONCILED_NOTICE =
  'Pagamento Payer já gravado nesta venda. Conciliação local concluída sem nova cobrança.';
export const PAYER_READ_FAILED_MESSAGE = 'Não foi possível ler a pendência local. Abra a consulta Payer para verificar.';

export const SUSPEND_PROMPT = { title: 'Suspender venda', label: 'Motivo da suspensão', required: false } as const;
export const CANCEL_PROMPT = {
  title: 'Cancelar venda',
  label: 'Motivo do cancelamento',
  required: true,
  confirmLabel: 'Cancelar venda',
  cancelLabel: 'Voltar',
} as const;

export const NO_RETURN_ITEMS_MESSAGE = 'Informe ao menos um item para devolver.';
export const RETURN_NEEDS_CUSTOMER_MESSAGE = 'A venda precisa ter um cliente identificado para receber o crédito.';
export const RETURN_REASON_MESSAGE = 'Informe o motivo com ao menos 3 caracteres.';
export const REPLACEMENT_MISSING_MESSAGE = 'Selecione a nova venda finalizada da troca.';
export const replacementRefusedMessage = (number: string) =>
  `A venda ${number} não pode ser vinculada a esta troca: escolha uma venda finalizada da lista.`;
export const quantityAboveMessage = (name: string, returnable: number) =>
  `A quantidade a devolver de ${name} passa do disponível (${formatNumber(returnable)}).`;
export const quantityInvalidMessage = (name: string) => `Quantidade a devolver inválida para ${name}.`;

export const nonFiscalPrintedNotice = (number: string) => `Comprovante não fiscal da venda ${number} enviado para impressão.`;
export const secondCopyPrintedNotice = (number: string) => `Segunda via da venda ${number} enviada para impressão.`;

export const NO_CUSTOMER_TEXT = 'Consumidor não identificado';
export const NOT_INFORMED_TEXT = 'Não informado';

// ---- statuses and filter ---------------------------------------------------------------------------------

/** The statuses of the filter list, in its order (after "Todas"). */
export const HISTORY_STATUSES = ['FINALIZED', 'DRAFT', 'SUSPENDED', 'PRE_SALE', 'CANCELLED'] as const;

/** Statuses counted as "Em aberto / suspensas" and offering "Continuar venda". */
const CONTINUABLE = new Set(['DRAFT', 'PRE_SALE', 'SUSPENDED']);

export interface HistoryFilter {
  search: string;
  /** Empty for "Todas". */
  status: string;
}

const lower = (text: string) => text.toLocaleLowerCase('pt-BR');

export const customerName = (sale: Pick<Sale, 'customer'>): string => sale.customer?.name || NO_CUSTOMER_TEXT;

/** Shown when no status is chosen or the status matches, and "{number} {customer}" holds the trimmed search. */
export function filterHistory(sales: readonly Sale[], filter: HistoryFilter): Sale[] {
  const needle = lower(filter.search.trim());
  return sales.filter((sale) => {
    if (filter.status && sale.status !== filter.status) return false;
    if (!needle) return true;
    return lower(`${sale.number} ${sale.customer?.name ?? ''}`).includes(needle);
  });
}

export interface HistorySummary {
  finalizedCount: number;
  finalizedTotal: number;
  openCount: number;
}

/** Counts the entries shown, never the cash session. */
export function historySummary(shown: readonly Sale[]): HistorySummary {
  let finalizedCount = 0;
  let finalizedTotal = 0;
  let openCount = 0;
  for (const sale of shown) {
    if (sale.status === 'FINALIZED') {
      finalizedCount += 1;
      finalizedTotal += toNumber(sale.total);
    } else if (CONTINUABLE.has(sale.status)) {
      openCount += 1;
    }
  }
  return { finalizedCount, finalizedTotal: roundTo(finalizedTotal, 2), openCount };
}

export const historyCountLine = (shown: number) =>
  `${shown} registro(s) exibido(s) · resumo desta lista, não do fechamento de caixa`;

/** The pill's classes: "sale-status status-pre_sale". */
export const statusPillClass = (status: string) => `sale-status status-${lower(status ?? '')}`;

// ---- sale actions ------------------------------------------------------------------------------------------

export type SaleActionKind = 'PRINT_NON_FISCAL' | 'CONTINUE' | 'SECOND_COPY' | 'RETURN';

/** The actions a history entry (and the detail's footer) offers, in their order. */
export function saleActionsFor(sale: Pick<Sale, 'status'>): SaleActionKind[] {
  const actions: SaleActionKind[] = ['PRINT_NON_FISCAL'];
  if (CONTINUABLE.has(sale.status)) actions.push('CONTINUE');
  if (sale.status === 'FINALIZED') actions.push('SECOND_COPY', 'RETURN');
  return actions;
}

// ---- detail ------------------------------------------------------------------------------------------------

/** The fiscal request's status, else the first fiscal document's, as a label; else "Não informado". */
export function fiscalLabel(sale: Pick<Sale, 'fiscalRequest' | 'fiscalDocuments'>): string {
  const status = sale.fiscalRequest?.status || sale.fiscalDocuments?.[0]?.status;
  return status ? formatLabel(status) : NOT_INFORMED_TEXT;
}

export function sellerNames(sale: Pick<Sale, 'sellers'>): string {
  const names = (sale.sellers ?? []).map((entry) => entry?.seller?.name).filter((name): name is string => !!name);
  return names.length ? names.join(', ') : NOT_INFORMED_TEXT;
}

/** "Débito · VISA" for a manual card with metadata; null for every other payment. */
export function manualCardDetail(payment: SalePayment): string | null {
  if (payment.method !== 'CARD_MANUAL') return null;
  const metadata = payment.metadata;
  if (!metadata || typeof metadata !== 'object') return null;
  const { modalidade, bandeira_operadora: brand } = metadata as Record<string, unknown>;
  const kind = modalidade === 'DEBIT' ? 'Débito' : 'Crédito';
  return typeof brand === 'string' && brand ? `${kind} · ${brand}` : kind;
}

/** "SKU CAF-500 · 1,5 × R$ 18,90" */
export const itemLine = (item: SaleItem) => `SKU ${item.sku} · ${formatNumber(item.quantity)} × ${formatMoney(item.unitPrice)}`;

// ---- returns -----------------------------------------------------------------------------------------------

export type ReturnType = 'RETURN' | 'EXCHANGE';

export const RETURN_TYPES: readonly { type: ReturnType; label: string; description: string; refundMethod: string }[] = [
  { type: 'RETURN', label: 'Devolução', description: 'Gera crédito para o cliente', refundMethod: 'STORE_CREDIT' },
  { type: 'EXCHANGE', label: 'Troca', description: 'Vincula uma nova venda finalizada', refundMethod: 'NONE' },
];

export const returnNotice = (type: ReturnType) => (type === 'RETURN'
  ? 'Devolução concluída e crédito disponibilizado ao cliente.'
  : 'Troca concluída e vinculada à nova venda.');

/** The return or exchange was sent and no answer said whether the ERP made it. */
export function returnUnknownMessage(type: ReturnType, cause: string): string {
  const label = type === 'RETURN' ? 'devolução' : 'troca';
  return `Resultado da ${label} desconhecido (${cause.replace(/\.$/, '')}). `
    + 'A operação ficou travada: confirme novamente para reenviar o mesmo pedido, sem alterar tipo, quantidades ou motivo.';
}

/** Quantities are compared at the field's step (six decimals), so 3 − 1 − 0.5 is exactly 1.5. */
const roundStep = (value: number) => roundTo(value, 6);

export interface ReturnRow {
  item: SaleItem;
  sold: number;
  returned: number;
  returnable: number;
}

/** Per sale item: sold, already returned (COMPLETED returns only) and still returnable (never below 0). */
export function returnRows(sale: Pick<Sale, 'items' | 'returns'>): ReturnRow[] {
  const returned = new Map<string, number>();
  for (const saleReturn of sale.returns ?? []) {
    if (saleReturn?.status !== 'COMPLETED') continue;
    for (const entry of saleReturn.items ?? []) {
      returned.set(entry.saleItemId, (returned.get(entry.saleItemId) ?? 0) + toNumber(entry.quantity));
    }
  }
  return (sale.items ?? []).map((item) => {
    const sold = toNumber(item.quantity);
    const back = roundStep(returned.get(item.id) ?? 0);
    return { item, sold, returned: back, returnable: Math.max(0, roundStep(sold - back)) };
  });
}

/**
 * What the typed quantities are worth, in cents, before the return is confirmed, as the ERP credits it. A
 * line's credit is what the line is worth with the quantity already returned plus this one, less what it was
 * worth with the quantity already returned (COMPLETED returns), its final total × quantity ÷ quantity sold
 * each time: returns of a line in several parts never add up to more than the line was paid (two halves of
 * 5,99 credit 3,00 and 2,99). The sale's manual discount is shared out the same way (× total ÷ (subtotal −
 * promotions)); the total shares it once over the lines' sum, so it may differ by a cent from the sum of the
 * lines. A quantity that cannot be read counts as 0; none counts beyond what was sold.
 */
export function returnCredit(
  sale: Pick<Sale, 'items' | 'total' | 'originalSubtotal' | 'promotionDiscount' | 'returns'>,
  quantities: Readonly<Record<string, string | undefined>>,
): { lines: Record<string, number>; total: number } {
  const base = toCents(sale.originalSubtotal) - toCents(sale.promotionDiscount);
  const total = toCents(sale.total);
  const share = (cents: number) => (base > 0 ? scaleCents(cents, total, base) : 0);
  const lines: Record<string, number> = {};
  let grossBefore = 0;
  let grossAfter = 0;
  for (const { item, sold, returned } of returnRows(sale)) {
    const typed = Number((quantities[item.id] ?? '').trim().replace(',', '.'));
    const quantity = Number.isFinite(typed) && typed > 0 ? typed : 0;
    const worth = (upTo: number) => (sold > 0 ? scaleCents(toCents(item.finalTotal), Math.min(upTo, sold), sold) : 0);
    const before = worth(returned);
    const after = worth(returned + quantity);
    grossBefore += before;
    grossAfter += after;
    lines[item.id] = share(after) - share(before);
  }
  return { lines, total: share(grossAfter) - share(grossBefore) };
}

/** Every other FINALIZED sale of the list; of the same customer when this sale has one. */
export function exchangeCandidates(sale: Pick<Sale, 'id' | 'customer'>, history: readonly Sale[]): Sale[] {
  const customerId = sale.customer?.id;
  return history.filter((other) => other.id !== sale.id
    && other.status === 'FINALIZED'
    && (!customerId || other.customer?.id === customerId));
}

export interface ReturnForm {
  type: ReturnType;
  /** The "Motivo" field as typed. */
  reason: string;
  /** The chosen replacement sale's id, or empty. */
  replacementSaleId: string;
  /** The "Devolver" fields as typed, by sale item id (absent or empty reads 0). */
  quantities: Readonly<Record<string, string | undefined>>;
}

export interface SaleReturnRequest {
  type: ReturnType;
  refundMethod: string;
  replacementSaleId?: string;
  reason: string;
  items: { saleItemId: string; quantity: number }[];
}

export type ReturnRequestOutcome = { ok: true; request: SaleReturnRequest } | { ok: false; message: string };

/**
 * The return call's body from the dialog's fields, or the refusal to show (before any call): no quantity
 * above 0, a quantity beyond what can still come back, a return without customer, an exchange without a
 * valid replacement, a reason shorter than 3 characters.
 */
export function buildReturnRequest(sale: Sale, history: readonly Sale[], form: ReturnForm): ReturnRequestOutcome {
  const items: SaleReturnRequest['items'] = [];
  for (const { item, returnable } of returnRows(sale)) {
    const typed = (form.quantities[item.id] ?? '').trim().replace(',', '.');
    const quantity = typed === '' ? 0 : Number(typed);
    if (!Number.isFinite(quantity) || quantity < 0) return { ok: false, message: quantityInvalidMessage(item.name) };
    if (quantity <= 0) continue;
    if (roundStep(quantity) > returnable) return { ok: false, message: quantityAboveMessage(item.name, returnable) };
    items.push({ saleItemId: item.id, quantity });
  }
  if (items.length === 0) return { ok: false, message: NO_RETURN_ITEMS_MESSAGE };

  const kind = RETURN_TYPES.find((entry) => entry.type === form.type) ?? RETURN_TYPES[0];
  if (kind.type === 'RETURN' && !sale.customer) return { ok: false, message: RETURN_NEEDS_CUSTOMER_MESSAGE };
  let replacementSaleId: string | undefined;
  if (kind.type === 'EXCHANGE') {
    if (!form.replacementSaleId) return { ok: false, message: REPLACEMENT_MISSING_MESSAGE };
    if (!exchangeCandidates(sale, history).some((candidate) => candidate.id === form.replacementSaleId)) {
      const chosen = history.find((entry) => entry.id === form.replacementSaleId);
      return { ok: false, message: replacementRefusedMessage(chosen?.number ?? form.replacementSaleId) };
    }
    replacementSaleId = form.replacementSaleId;
  }
  const reason = form.reason.trim();
  if (reason.length < 3) return { ok: false, message: RETURN_REASON_MESSAGE };

  const request: SaleReturnRequest = { type: kind.type, refundMethod: kind.refundMethod, reason, items };
  if (replacementSaleId) request.replacementSaleId = replacementSaleId;
  return { ok: true, request };
}

// ---- reprint of the last receipt -----------------------------------------------------------------------------

export const NO_SALE_TO_REPRINT_MESSAGE = 'Nenhuma venda concluída para reimprimir.';

/**
 * The sale finalised last on this terminal among the history: the one the terminal kept as finalised last
 * (`keptId`) when the history holds it finalised; else, the ERP's clock and the terminal's being different
 * clocks, the best guess by time: FINALIZED, not recorded by another terminal (a record that names no
 * terminal counts as this one's), latest by finalisation time (else creation time).
 */
export function lastFinalizedSale(history: readonly Sale[], terminalId: string, keptId?: string | null): Sale | undefined {
  const kept = keptId ? history.find((sale) => sale.id === keptId && sale.status === 'FINALIZED') : undefined;
  if (kept) return kept;
  let last: Sale | undefined;
  let lastAt = '';
  for (const sale of history) {
    const terminal = (sale as { terminalId?: unknown }).terminalId;
    if (sale.status !== 'FINALIZED' || (typeof terminal === 'string' && terminal !== '' && terminal !== terminalId)) continue;
    const at = sale.finalizedAt || sale.createdAt || '';
    if (last === undefined || Date.parse(at) > Date.parse(lastAt)) {
      last = sale;
      lastAt = at;
    }
  }
  return last;
}

/**
 * Which document a reprint prints: the ERP's receipt (the DANFC-e when the NFC-e was authorised, else the ERP's
 * own receipt) while online, unless the sale was made offline and the ERP has no fiscal document for it; the
 * non-fiscal receipt of the record otherwise.
 */
export function reprintKind(sale: Pick<Sale, 'number' | 'fiscalDocuments'>, online: boolean): 'ERP_RECEIPT' | 'NON_FISCAL' {
  if (!online) return 'NON_FISCAL';
  const offlineOnly = String(sale.number).startsWith('OFF-') && !(sale.fiscalDocuments?.length);
  return offlineOnly ? 'NON_FISCAL' : 'ERP_RECEIPT';
}
