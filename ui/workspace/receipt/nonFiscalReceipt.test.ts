import { describe, expect, it } from 'vitest';
import { buildNonFiscalReceipt, type ReceiptSale } from './nonFiscalReceipt';

const brl = (text: string) => text.replace(/R\$ /g, 'R$\u00a0');
const CREATED_AT = new Date(2024, 2, 5, 14, 7, 9).toISOString(); // local 05/03/2024, 14:07:09

const SALE: ReceiptSale = {
  number: 1042,
  createdAt: CREATED_AT,
  status: 'FINALIZED',
  customer: { name: 'Maria da Silva' },
  items: [
    { sku: 'CAF-500', name: 'Café torrado 500 g', quantity: '2.000', unitPrice: '18.90', finalTotal: '37.80' },
    { sku: 'ACU-1', name: 'Açúcar 1 kg', quantity: 1, unitPrice: 5.49, finalTotal: 4.99 },
  ],
  promotionDiscount: '0.50',
  manualDiscount: 1,
  total: '41.29',
  payments: [
    { method: 'CASH', amount: '20.00' },
    { method: 'PIX_MANUAL', amount: 30 },
  ],
  changeAmount: '8.71',
};

describe('buildNonFiscalReceipt', () => {
  it('lists the sale in order: header, items, discounts, total, payments, change and the notice', () => {
    expect(buildNonFiscalReceipt(SALE)).toEqual({
      title: 'COMPROVANTE NÃO FISCAL',
      fiscal: false,
      cut: true,
      lines: [
        { text: 'Venda 1042', emphasized: true },
        { text: '05/03/2024, 14:07:09' },
        { text: 'Situação: Finalizada' },
        { text: 'Cliente: Maria da Silva' },
        { text: 'CAF-500 - Café torrado 500 g' },
        { text: brl('2.000 x R$ 18,90 = R$ 37,80') },
        { text: 'ACU-1 - Açúcar 1 kg' },
        { text: brl('1 x R$ 5,49 = R$ 4,99') },
        { text: brl('Descontos: R$ 1,50') },
        { text: brl('TOTAL: R$ 41,29'), emphasized: true },
        { text: brl('Dinheiro: R$ 20,00') },
        { text: brl('Pix manual: R$ 30,00') },
        { text: brl('Troco: R$ 8,71') },
        { text: 'NÃO SUBSTITUI A NOTA FISCAL', align: 'CENTER' },
      ],
    });
  });

  it.each<[string, Partial<ReceiptSale>, string, string | undefined]>([
    ['open sale', { status: 'OPEN' }, 'Situação: Aberto', 'NÃO COMPROVA PAGAMENTO'],
    ['cancelled sale', { status: 'CANCELLED' }, 'Situação: Cancelada', 'NÃO COMPROVA PAGAMENTO'],
    ['unknown status', { status: 'DUPLICATE' }, 'Situação: Duplicate', 'NÃO COMPROVA PAGAMENTO'],
    ['finalised sale', { status: 'FINALIZED' }, 'Situação: Finalizada', undefined],
  ])('%s: status line and closing mark', (_case, change, statusLine, mark) => {
    const lines = buildNonFiscalReceipt({ ...SALE, ...change }).lines;
    expect(lines[2].text).toBe(statusLine);
    const last = lines[lines.length - 1];
    if (mark) expect(last).toEqual({ text: mark, emphasized: true });
    else expect(last.text).toBe('NÃO SUBSTITUI A NOTA FISCAL');
  });

  it.each<[string, Partial<ReceiptSale>]>([
    ['no customer', { customer: undefined }],
    ['null customer', { customer: null }],
    ['customer without a name', { customer: { name: '' } }],
  ])('%s prints the unidentified consumer', (_case, change) => {
    expect(buildNonFiscalReceipt({ ...SALE, ...change }).lines[3].text).toBe('Cliente: Consumidor não identificado');
  });

  it.each<[string, Partial<ReceiptSale>, string | undefined]>([
    ['a customer with a CPF', { customer: { name: 'Maria', document: '123.456.789-09' } }, 'CPF/CNPJ do consumidor: 123.456.789-09'],
    ['a customer with a CNPJ', { customer: { name: 'Sol', document: '11.222.333/0001-81' } }, 'CPF/CNPJ do consumidor: 11.222.333/0001-81'],
    ['a customer whose document is blank', { customer: { name: 'Maria', document: '  ' } }, undefined],
    ['a customer without a document', { customer: { name: 'Maria', document: null } }, undefined],
  ])('%s: the document line under the customer', (_case, change, documentLine) => {
    const lines = buildNonFiscalReceipt({ ...SALE, ...change }).lines.map((line) => line.text);
    expect(lines[4].startsWith('CPF/CNPJ') ? lines[4] : undefined).toBe(documentLine);
  });

  it('shows absent discounts and change as zero and prints no payment lines without payments', () => {
    const { promotionDiscount: _p, manualDiscount: _m, changeAmount: _c, ...bare } = SALE;
    const texts = buildNonFiscalReceipt({ ...bare, status: 'OPEN', payments: [] }).lines.map((line) => line.text);
    expect(texts.slice(8)).toEqual([
      brl('Descontos: R$ 0,00'),
      brl('TOTAL: R$ 41,29'),
      brl('Troco: R$ 0,00'),
      'NÃO SUBSTITUI A NOTA FISCAL',
      'NÃO COMPROVA PAGAMENTO',
    ]);
  });

  it('refuses a sale without items', () => {
    expect(() => buildNonFiscalReceipt({ ...SALE, items: [] })).toThrow(
      new Error('A venda não possui itens para imprimir.'),
    );
  });
});
