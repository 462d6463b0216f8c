import { describe, expect, it } from 'vitest';
import type { Sale, SaleItem } from '../frame/types';
import { saleFixture } from '../testing/fixtures';
import {
  buildReturnRequest,
  exchangeCandidates,
  filterHistory,
  fiscalLabel,
  historyCountLine,
  historySummary,
  manualCardDetail,
  NO_RETURN_ITEMS_MESSAGE,
  quantityAboveMessage,
  REPLACEMENT_MISSING_MESSAGE,
  replacementRefusedMessage,
  RETURN_NEEDS_CUSTOMER_MESSAGE,
  RETURN_REASON_MESSAGE,
  returnNotice,
  returnCredit,
  lastFinalizedSale,
  returnRows,
  saleActionsFor,
  sellerNames,
  statusPillClass,
  type ReturnForm,
} from './historyRules';

const ANA = { id: 'cli-ana', name: 'Ana Ávila' };
const JOAO = { id: 'cli-joao', name: 'JOÃO 123 Comércio' };

const HISTORY: Sale[] = [
  saleFixture({ id: 's1', number: '1123', status: 'FINALIZED', total: '10.5', customer: ANA }),
  saleFixture({ id: 's2', number: '2001', status: 'FINALIZED', total: '20.25', customer: JOAO }),
  saleFixture({ id: 's3', number: '3001', status: 'DRAFT', total: '7' }),
  saleFixture({ id: 's4', number: '4001', status: 'SUSPENDED', total: '3', customer: ANA }),
  saleFixture({ id: 's5', number: '5001', status: 'PRE_SALE', total: '4' }),
  saleFixture({ id: 's6', number: '6001', status: 'CANCELLED', total: '99', customer: ANA }),
  saleFixture({ id: 's7', number: 'OFF-LX2K', status: 'FINALIZED', total: '1.1' }),
];

const ids = (sales: Sale[]) => sales.map((sale) => sale.id);

describe('history filter', () => {
  it.each<[string, string, string, string[]]>([
    ['nothing chosen shows every entry', '', '', ['s1', 's2', 's3', 's4', 's5', 's6', 's7']],
    ['123 finds numbers and customer names holding it', '123', '', ['s1', 's2']],
    ['the search ignores case, pt-BR letters included', 'joão', '', ['s2']],
    ['upper-case accented search', 'ÁVILA', '', ['s1', 's4', 's6']],
    ['the search text is trimmed', '  5001 ', '', ['s5']],
    ['the status alone', '', 'FINALIZED', ['s1', 's2', 's7']],
    ['status and search together', 'ana', 'FINALIZED', ['s1']],
    ['an entry without customer is not found by the fallback name', 'Consumidor', '', []],
    ['offline numbers are searched in lower case too', 'off-lx', '', ['s7']],
  ])('%s', (_case, search, status, expected) => {
    expect(ids(filterHistory(HISTORY, { search, status }))).toEqual(expected);
  });
});

describe('history summary', () => {
  it('counts only the entries shown: finalised count and total, open and suspended', () => {
    expect(historySummary(HISTORY)).toEqual({ finalizedCount: 3, finalizedTotal: 31.85, openCount: 3 });
    expect(historySummary(filterHistory(HISTORY, { search: 'ana', status: '' })))
      .toEqual({ finalizedCount: 1, finalizedTotal: 10.5, openCount: 1 });
    expect(historySummary([])).toEqual({ finalizedCount: 0, finalizedTotal: 0, openCount: 0 });
  });

  it('the count line and the status pill', () => {
    expect(historyCountLine(2)).toBe('2 registro(s) exibido(s) · resumo desta lista, não do fechamento de caixa');
    expect(statusPillClass('PRE_SALE')).toBe('sale-status status-pre_sale');
  });
});

describe('sale actions by status', () => {
  it.each([
    ['FINALIZED', ['PRINT_NON_FISCAL', 'SECOND_COPY', 'RETURN']],
    ['DRAFT', ['PRINT_NON_FISCAL', 'CONTINUE']],
    ['PRE_SALE', ['PRINT_NON_FISCAL', 'CONTINUE']],
    ['SUSPENDED', ['PRINT_NON_FISCAL', 'CONTINUE']],
    ['CANCELLED', ['PRINT_NON_FISCAL']],
  ])('%s', (status, actions) => {
    expect(saleActionsFor({ status })).toEqual(actions);
  });
});

describe('detail texts', () => {
  it.each<[string, Partial<Sale>, string]>([
    ['the fiscal request first', { fiscalRequest: { status: 'PENDING' }, fiscalDocuments: [{ status: 'AUTHORIZED' }] }, 'Pendente'],
    ['else the first fiscal document', { fiscalRequest: null, fiscalDocuments: [{ status: 'AUTHORIZED' }, { status: 'ERROR' }] }, 'Autorizada'],
    ['else not informed', { fiscalRequest: null, fiscalDocuments: [] }, 'Não informado'],
  ])('fiscal: %s', (_case, change, label) => {
    expect(fiscalLabel(saleFixture(change))).toBe(label);
  });

  it('sellers joined, or not informed', () => {
    expect(sellerNames(saleFixture({ sellers: [{ seller: { id: 'a', name: 'Bia' } }, { seller: { id: 'b', name: 'Caio' } }] }))).toBe('Bia, Caio');
    expect(sellerNames(saleFixture({ sellers: [] }))).toBe('Não informado');
  });

  it.each<[string, Record<string, unknown>, string | null]>([
    ['manual debit with brand', { method: 'CARD_MANUAL', metadata: { modalidade: 'DEBIT', bandeira_operadora: 'VISA' } }, 'Débito · VISA'],
    ['manual credit without a brand text', { method: 'CARD_MANUAL', metadata: { modalidade: 'CREDIT', bandeira_operadora: 7 } }, 'Crédito'],
    ['manual card without metadata', { method: 'CARD_MANUAL', metadata: null }, null],
    ['a TEF card shows no manual detail', { method: 'CARD_TEF', metadata: { modalidade: 'DEBIT' } }, null],
  ])('payment: %s', (_case, payment, detail) => {
    expect(manualCardDetail({ amount: '10', ...payment } as never)).toBe(detail);
  });
});

const item = (id: string, quantity: string, name = `Item ${id}`): SaleItem => ({
  id, productId: `p-${id}`, sku: `SKU-${id}`, name, quantity,
  originalUnitPrice: '10', unitPrice: '10', originalTotal: '0', discountTotal: '0', finalTotal: '0',
});

/** Item A sold 3 (completed returns of 1 and 0.5, a pending one of 1), B sold 2 and fully returned, C sold 0.25. */
const SOLD = saleFixture({
  id: 'sold', number: '7001', status: 'FINALIZED', total: '52.5', customer: ANA,
  items: [item('a', '3', 'Café'), item('b', '2', 'Chá'), item('c', '0.25', 'Queijo')],
  returns: [
    { status: 'COMPLETED', items: [{ saleItemId: 'a', quantity: '1' }, { saleItemId: 'b', quantity: '2' }] },
    { status: 'PENDING', items: [{ saleItemId: 'a', quantity: '1' }] },
    { status: 'COMPLETED', items: [{ saleItemId: 'a', quantity: '0.5' }] },
  ],
});

describe('returnable quantities', () => {
  it('sum the COMPLETED returns of each item only, never below 0', () => {
    expect(returnRows(SOLD).map(({ item: line, ...row }) => [line.id, row])).toEqual([
      ['a', { sold: 3, returned: 1.5, returnable: 1.5 }],
      ['b', { sold: 2, returned: 2, returnable: 0 }],
      ['c', { sold: 0.25, returned: 0, returnable: 0.25 }],
    ]);
  });

  it('a sale returned beyond what it sold offers 0', () => {
    const over = saleFixture({ items: [item('a', '1')], returns: [{ status: 'COMPLETED', items: [{ saleItemId: 'a', quantity: '2' }] }] });
    expect(returnRows(over)[0]).toMatchObject({ returned: 2, returnable: 0 });
  });

  it('a sale without returns offers what it sold; tenths returned three times leave exactly the rest', () => {
    expect(returnRows(saleFixture({ items: [item('a', '2')], returns: null }))[0].returnable).toBe(2);
    const tenths = saleFixture({
      items: [item('a', '1')],
      returns: [1, 2, 3].map(() => ({ status: 'COMPLETED', items: [{ saleItemId: 'a', quantity: '0.1' }] })),
    });
    expect(returnRows(tenths)[0].returnable).toBe(0.7);
  });
});

describe('exchange candidates', () => {
  it('the other finalised sales of the same customer', () => {
    const sale = saleFixture({ id: 's1', customer: ANA });
    const history = [...HISTORY, saleFixture({ id: 's8', status: 'FINALIZED', customer: { id: 'cli-ana', name: 'Ana (outro cadastro)' } })];
    expect(ids(exchangeCandidates(sale, history))).toEqual(['s8']);
  });

  it('for a sale without customer, every other finalised sale', () => {
    expect(ids(exchangeCandidates(saleFixture({ id: 's7', customer: null }), HISTORY))).toEqual(['s1', 's2']);
  });
});

describe('return request', () => {
  const form = (change: Partial<ReturnForm> = {}): ReturnForm => ({
    type: 'RETURN', reason: '  Produto com defeito ', replacementSaleId: '', quantities: { a: '1.5', b: '', c: '0' }, ...change,
  });
  const exchangeHistory = [...HISTORY, saleFixture({ id: 'novo', number: '7002', status: 'FINALIZED', customer: ANA })];

  it.each<[string, Sale, Partial<ReturnForm>, unknown]>([
    ['a return: store credit, the trimmed reason, only quantities above 0', SOLD, {}, {
      type: 'RETURN', refundMethod: 'STORE_CREDIT', reason: 'Produto com defeito', items: [{ saleItemId: 'a', quantity: 1.5 }],
    }],
    ['a return leaves out a replacement chosen before switching type', SOLD, { replacementSaleId: 'novo', quantities: { c: '0,25' } }, {
      type: 'RETURN', refundMethod: 'STORE_CREDIT', reason: 'Produto com defeito', items: [{ saleItemId: 'c', quantity: 0.25 }],
    }],
    ['an exchange: no refund, the replacement sale', SOLD, { type: 'EXCHANGE', replacementSaleId: 'novo', quantities: { a: '1', c: '0.1' } }, {
      type: 'EXCHANGE', refundMethod: 'NONE', replacementSaleId: 'novo', reason: 'Produto com defeito',
      items: [{ saleItemId: 'a', quantity: 1 }, { saleItemId: 'c', quantity: 0.1 }],
    }],
  ])('%s', (_case, sale, change, request) => {
    expect(buildReturnRequest(sale, exchangeHistory, form(change))).toEqual({ ok: true, request });
  });

  it.each<[string, Sale, Partial<ReturnForm>, string]>([
    ['every quantity at 0 or empty', SOLD, { quantities: { a: '0', b: '', c: '' } }, NO_RETURN_ITEMS_MESSAGE],
    ['no field at all', SOLD, { quantities: {} }, NO_RETURN_ITEMS_MESSAGE],
    ['more than is still returnable (pending returns do not count)', SOLD, { quantities: { a: '1.6' } }, quantityAboveMessage('Café', 1.5)],
    ['a return of a sale without customer', saleFixture({ ...SOLD, customer: null }), {}, RETURN_NEEDS_CUSTOMER_MESSAGE],
    ['an exchange without replacement', SOLD, { type: 'EXCHANGE' }, REPLACEMENT_MISSING_MESSAGE],
    ['an exchange to a sale of another customer', SOLD, { type: 'EXCHANGE', replacementSaleId: 's2' }, replacementRefusedMessage('2001')],
    ['an exchange to the sale itself', SOLD, { type: 'EXCHANGE', replacementSaleId: 'sold' }, replacementRefusedMessage('sold')],
    ['a reason under 3 characters once trimmed', SOLD, { reason: '  ok  ' }, RETURN_REASON_MESSAGE],
  ])('refused: %s', (_case, sale, change, message) => {
    expect(buildReturnRequest(sale, exchangeHistory, form(change))).toEqual({ ok: false, message });
  });

  it('notices after the ERP confirmed', () => {
    expect(returnNotice('RETURN')).toBe('Devolução concluída e crédito disponibilizado ao cliente.');
    expect(returnNotice('EXCHANGE')).toBe('Troca concluída e vinculada à nova venda.');
  });
});

describe('value of a return before it is confirmed', () => {
  const priced = (id: string, quantity: string, finalTotal: string): SaleItem => ({ ...item(id, quantity), finalTotal });
  const completed = (quantities: Record<string, string>) => ({
    status: 'COMPLETED', items: Object.entries(quantities).map(([saleItemId, quantity]) => ({ saleItemId, quantity })),
  });
  /** Two lines of R$ 30 (3 × 10) and R$ 20 (2 × 10, promotion already in the line), R$ 5 of manual discount. */
  const DISCOUNTED = saleFixture({
    originalSubtotal: '52', promotionDiscount: '2', manualDiscount: '5', total: '45',
    items: [priced('a', '3', '30'), priced('b', '2', '20')],
  });

  it.each<[string, Sale, Record<string, string>, Record<string, number>, number]>([
    ['nothing typed is worth nothing', DISCOUNTED, {}, { a: 0, b: 0 }, 0],
    ['one unit of each, the manual discount shared out', DISCOUNTED, { a: '1', b: '1' }, { a: 900, b: 900 }, 1800],
    ['everything comes back for the whole total', DISCOUNTED, { a: '3', b: '2' }, { a: 2700, b: 1800 }, 4500],
    ['a comma decimal of a weighed line', saleFixture({ originalSubtotal: '20', total: '20', items: [priced('a', '2', '20')] }),
      { a: '0,5' }, { a: 500 }, 500],
    // 10 ÷ 3 per unit: each line rounds to the cent on its own before they are added up.
    ['thirds round per line', saleFixture({ originalSubtotal: '20', total: '20',
      items: [priced('a', '3', '10'), priced('b', '3', '10')] }), { a: '1', b: '1' }, { a: 333, b: 333 }, 666],
    // The discount's share rounds once over the sum: 3 × (7 × 20/21 = 6.666…) → 20.00, not 3 × 6.67.
    ['the discount share rounds once for the total', saleFixture({ originalSubtotal: '21', total: '20',
      items: [priced('a', '1', '7'), priced('b', '1', '7'), priced('c', '1', '7')] }), { a: '1', b: '1', c: '1' },
      { a: 667, b: 667, c: 667 }, 2000],
    // Earlier returns of the line: the credit is what the line is worth after this return less before it.
    ['a second half of a 5,99 line credits 2,99, not 3,00 again', saleFixture({ originalSubtotal: '5.99', total: '5.99',
      items: [priced('a', '1', '5.99')], returns: [completed({ a: '0.5' })] }), { a: '0,5' }, { a: 299 }, 299],
    ['the first half credits 3,00', saleFixture({ originalSubtotal: '5.99', total: '5.99', items: [priced('a', '1', '5.99')] }),
      { a: '0,5' }, { a: 300 }, 300],
    // 3,33 + 3,34 + 3,33: the three returns add up to the line's 10,00.
    ['the second of three thirds of 10,00 takes 6,67 − 3,33', saleFixture({ originalSubtotal: '10', total: '10',
      items: [priced('a', '3', '10')], returns: [completed({ a: '1' })] }), { a: '1' }, { a: 334 }, 334],
    ['the last of three thirds of 10,00 takes what is left', saleFixture({ originalSubtotal: '10', total: '10',
      items: [priced('a', '3', '10')], returns: [completed({ a: '1' }), completed({ a: '1' })] }), { a: '1' }, { a: 333 }, 333],
    ['a return that did not complete credited nothing', saleFixture({ originalSubtotal: '5.99', total: '5.99',
      items: [priced('a', '1', '5.99')], returns: [{ status: 'PENDING', items: [{ saleItemId: 'a', quantity: '0.5' }] }] }),
      { a: '0,5' }, { a: 300 }, 300],
    ['with the discount shared: the rest of the line after 1 of 3 units', saleFixture({ ...DISCOUNTED, returns: [completed({ a: '1' })] }),
      { a: '2' }, { a: 1800, b: 0 }, 1800],
    ['more than was sold counts only to the end of the line', saleFixture({ originalSubtotal: '5.99', total: '5.99',
      items: [priced('a', '1', '5.99')], returns: [completed({ a: '0.5' })] }), { a: '1' }, { a: 299 }, 299],
    ['unreadable and negative quantities count as 0', DISCOUNTED, { a: 'x', b: '-1' }, { a: 0, b: 0 }, 0],
    ['a sale whose base is zero credits nothing', saleFixture({ originalSubtotal: '0', total: '0', items: [priced('a', '1', '0')] }),
      { a: '1' }, { a: 0 }, 0],
  ])('%s', (_case, sale, quantities, lines, total) => {
    expect(returnCredit(sale, quantities)).toEqual({ lines, total });
  });
});

describe('the sale a reprint picks', () => {
  // The ERP's clock says LATER is the newer; the terminal kept EARLIER as the one it finalised last.
  const EARLIER = saleFixture({ id: 'earlier', status: 'FINALIZED', finalizedAt: '2026-12-15T09:00:00.000Z' });
  const LATER = saleFixture({ id: 'later', status: 'FINALIZED', finalizedAt: '2026-12-15T09:30:00.000Z' });
  const DRAFT = saleFixture({ id: 'draft', status: 'DRAFT', createdAt: '2026-12-15T10:00:00.000Z' });
  it.each<[string, string | null | undefined, string | undefined]>([
    ['the kept sale, whatever the times say', 'earlier', 'earlier'],
    ['none kept: the latest by time', null, 'later'],
    ['a kept sale the history no longer holds: the latest by time', 'gone', 'later'],
    ['a kept id that is no finalised sale: the latest by time', 'draft', 'later'],
  ])('%s', (_case, keptId, expected) => {
    expect(lastFinalizedSale([EARLIER, LATER, DRAFT], 't-1', keptId)?.id).toBe(expected);
  });
});
