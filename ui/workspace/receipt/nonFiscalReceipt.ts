// The non-fiscal receipt that the history prints for any sale: the items, discounts, total, payments and
// change of the sale as recorded. It never replaces the fiscal receipt, and an unfinished sale says so.
import type { PrintableDocument, PrintableLine } from '../../devices/types';
import { formatDateTime, formatLabel, formatMoney, toAmount, type DecimalValue } from '../format/format';

export const EMPTY_SALE_MESSAGE = 'A venda não possui itens para imprimir.';

/** The parts of a sale record that the receipt reads; a sale from the ERP or an offline sale fits it. */
export interface ReceiptSale {
  number: string | number;
  createdAt: string;
  status: string;
  customer?: { name?: string | null; document?: string | null } | null;
  items: ReadonlyArray<{
    sku: string;
    name: string;
    /** Printed as stored; absent reads as empty. */
    quantity: DecimalValue;
    unitPrice: DecimalValue;
    finalTotal: DecimalValue;
  }>;
  promotionDiscount?: DecimalValue;
  manualDiscount?: DecimalValue;
  total: DecimalValue;
  payments: ReadonlyArray<{ method: string; amount: DecimalValue }>;
  changeAmount?: DecimalValue;
}

/** Throws EMPTY_SALE_MESSAGE for a sale without items. `header`: the lines of receiptHeader.ts, centred on top. */
export function buildNonFiscalReceipt(sale: ReceiptSale, header: readonly string[] = []): PrintableDocument {
  if (!sale.items?.length) throw new Error(EMPTY_SALE_MESSAGE);

  const customerName = sale.customer?.name || 'Consumidor não identificado';
  const discounts = toAmount(sale.promotionDiscount) + toAmount(sale.manualDiscount);
  const lines: PrintableLine[] = [
    ...header.map((text) => ({ text, align: 'CENTER' as const })),
    { text: `Venda ${sale.number}`, emphasized: true },
    { text: formatDateTime(sale.createdAt) },
    { text: `Situação: ${formatLabel(sale.status)}` },
    { text: `Cliente: ${customerName}` },
    ...(sale.customer?.document?.trim() ? [{ text: `CPF/CNPJ do consumidor: ${sale.customer.document.trim()}` }] : []),
    ...sale.items.flatMap((item) => [
      { text: `${item.sku} - ${item.name}` },
      { text: `${item.quantity ?? ''} x ${formatMoney(item.unitPrice)} = ${formatMoney(item.finalTotal)}` },
    ]),
    { text: `Descontos: ${formatMoney(discounts)}` },
    { text: `TOTAL: ${formatMoney(sale.total)}`, emphasized: true },
    ...(sale.payments ?? []).map((payment) => ({
      text: `${formatLabel(payment.method)}: ${formatMoney(payment.amount)}`,
    })),
    { text: `Troco: ${formatMoney(sale.changeAmount)}` },
    { text: 'NÃO SUBSTITUI A NOTA FISCAL', align: 'CENTER' },
  ];
  if (sale.status !== 'FINALIZED') lines.push({ text: 'NÃO COMPROVA PAGAMENTO', emphasized: true });

  return { title: 'COMPROVANTE NÃO FISCAL', fiscal: false, cut: true, lines };
}
