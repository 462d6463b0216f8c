import { describe, expect, it } from 'vitest';
import type { OfflinePolicy, Sale, SaleItem, WorkspaceSnapshot } from '../frame/types';
import { OPEN_CASH, saleFixture } from '../testing/fixtures';
import {
  CATALOG_EXPIRED_MESSAGE,
  OFFLINE_DISABLED_MESSAGE,
  checkOfflinePolicy,
  finalizedLocalSale,
  offlineNotice,
  offlineTicket,
  saleCompletedPayload,
} from './offlineFinalization';
import type { PaymentMethod, PaymentRow } from './paymentRows';

const NOW = new Date('2026-12-15T10:00:00.000Z');
const POLICY: OfflinePolicy = { enabled: true, allowedPaymentMethods: ['CASH', 'PIX_MANUAL', 'STORE_CREDIT', 'SIGNED_ACCOUNT'], maxOfflineHours: 3 };

function snapshot(policy: Partial<OfflinePolicy> | null, generatedAt: unknown = '2026-12-15T07:00:00.000Z'): WorkspaceSnapshot {
  return { terminalId: 't-1', generatedAt: generatedAt as string, policy: policy === null ? null : { ...POLICY, ...policy } };
}

function row(method: PaymentMethod, amount: string, change: Partial<PaymentRow> = {}): PaymentRow {
  return { id: `pag-${method}`, saleId: 'venda-1', method, amount, tenderedAmount: '', reference: '', ...change };
}

describe('offline policy', () => {
  const cash = [row('CASH', '10')];

  it.each<[string, WorkspaceSnapshot, PaymentRow[], string | null]>([
    ['within the policy (exactly at the age limit)', snapshot({}), cash, null],
    ['offline sales disabled', snapshot({ enabled: false }), cash, OFFLINE_DISABLED_MESSAGE],
    ['no policy at all', snapshot(null), cash, OFFLINE_DISABLED_MESSAGE],
    ['catalogue one second too old', snapshot({}, '2026-12-15T06:59:59.000Z'), cash, CATALOG_EXPIRED_MESSAGE],
    ['limit as decimal text', snapshot({ maxOfflineHours: '3' as never }), cash, null],
    // An age that cannot be told counts as expired.
    ['no maxOfflineHours', snapshot({ maxOfflineHours: undefined }), cash, CATALOG_EXPIRED_MESSAGE],
    ['maxOfflineHours null', snapshot({ maxOfflineHours: null }), cash, CATALOG_EXPIRED_MESSAGE],
    ['maxOfflineHours unreadable', snapshot({ maxOfflineHours: 'três' as never }), cash, CATALOG_EXPIRED_MESSAGE],
    ['maxOfflineHours negative', snapshot({ maxOfflineHours: -1 }), cash, CATALOG_EXPIRED_MESSAGE],
    ['no generatedAt', snapshot({}, null), cash, CATALOG_EXPIRED_MESSAGE],
    ['generatedAt unreadable', snapshot({}, 'ontem'), cash, CATALOG_EXPIRED_MESSAGE],
    ['expiry is checked before the methods', snapshot({}, null), [row('VOUCHER', '10')], CATALOG_EXPIRED_MESSAGE],
    ['store credit, even when listed', snapshot({}), [row('CASH', '5'), row('STORE_CREDIT', '5')], 'Forma de pagamento Crédito da loja não autorizada offline.'],
    ['signed account, even when listed', snapshot({}), [row('SIGNED_ACCOUNT', '5')], 'Forma de pagamento Conta assinada não autorizada offline.'],
    ['a method not listed', snapshot({}), [row('CARD_TEF', '5')], 'Forma de pagamento Cartão via TEF não autorizada offline.'],
    ['no list of methods', snapshot({ allowedPaymentMethods: null }), cash, 'Forma de pagamento Dinheiro não autorizada offline.'],
    ['no payments (total zero)', snapshot({}), [], null],
  ])('%s', (_case, subject, rows, message) => {
    const check = () => checkOfflinePolicy(subject, rows, NOW);
    if (message) expect(check).toThrow(message);
    else expect(check).not.toThrow();
  });
});

const ITEM: SaleItem = {
  id: 'item-1', productId: 'p-cafe', variantId: null, unitId: 'un', sku: 'CAF-500', name: 'Café Torrado 500g',
  quantity: '2', originalUnitPrice: '17.5', unitPrice: '17.5', originalTotal: '35', discountTotal: '0', finalTotal: '35',
};

function sale(change: Partial<Sale> = {}): Sale {
  return saleFixture({
    id: 'venda-off', number: 'OFF-M4X2', originalSubtotal: '47.5', manualDiscount: '4.75', total: '42.75',
    items: [ITEM, { ...ITEM, id: 'item-2', productId: 'p-granel', name: 'Queijo a granel', sku: 'QJ', quantity: '0.5',
      warehouseId: 'dep-9', manualUnitPrice: '25', originalUnitPrice: '25', unitPrice: '25', originalTotal: '12.5', finalTotal: '12.5' }],
    ...change,
  });
}

describe('SALE_COMPLETED payload', () => {
  const rows = [row('CASH', '40', { id: 'pag-1', tenderedAmount: '50' }), row('PIX_MANUAL', '2.75', { id: 'pag-2' })];

  it('carries every key in the agreed order, with numbers for money and the register warehouse for items without one', () => {
    const payload = saleCompletedPayload({
      sale: sale({
        customer: { id: 'cli-1', name: 'Maria' },
        sellers: [{ seller: { id: 'vend-1', name: 'João' } }, { seller: { id: 'vend-2', name: 'Rita' } }],
        discounts: [
          { description: 'Promoção', amount: '1' },
          { authorizationId: 'aut-1', authorizedById: 'ger-1', description: 'Cliente fiel' },
          { authorizationId: 'aut-2', authorizedById: 'ger-2', description: 'outro' },
        ],
      }),
      rows,
      currentCash: OPEN_CASH,
      context: { salesChannels: [{ id: 'canal-1' }, { id: 'canal-2' }] },
      snapshot: { generatedAt: '2026-12-15T07:00:00.000Z' },
      issueFiscal: true,
    });
    expect(Object.keys(payload)).toEqual([
      'saleId', 'cashSessionId', 'salesChannelId', 'customerId', 'sellerIds', 'number', 'currency', 'originalSubtotal',
      'promotionDiscount', 'manualDiscount', 'total', 'priceCapturedAt', 'items', 'payments', 'discountAuthorization', 'issueFiscal',
    ]);
    expect(payload).toMatchObject({
      saleId: 'venda-off', cashSessionId: 'caixa-1', salesChannelId: 'canal-1', customerId: 'cli-1', sellerIds: ['vend-1', 'vend-2'],
      number: 'OFF-M4X2', currency: 'BRL', originalSubtotal: 47.5, promotionDiscount: 0, manualDiscount: 4.75, total: 42.75,
      priceCapturedAt: '2026-12-15T07:00:00.000Z',
      discountAuthorization: { id: 'aut-1', authorizedById: 'ger-1', requestedValue: 10, reason: 'Cliente fiel' },
      issueFiscal: true,
    });
    const [first, second] = payload.items as Record<string, unknown>[];
    expect(first).toEqual({
      id: 'item-1', productId: 'p-cafe', variantId: null, unitId: 'un', sku: 'CAF-500', name: 'Café Torrado 500g', quantity: 2,
      originalUnitPrice: 17.5, unitPrice: 17.5, originalTotal: 35, discountTotal: 0, finalTotal: 35, warehouseId: 'dep-1',
    });
    expect(first).not.toHaveProperty('manualUnitPrice');
    expect(second).toMatchObject({ warehouseId: 'dep-9', quantity: 0.5, manualUnitPrice: 25 });
    expect(payload.payments).toEqual([
      { method: 'CASH', amount: 40, tenderedAmount: 50, metadata: {}, idempotencyKey: 'pag-1' },
      { method: 'PIX_MANUAL', amount: 2.75, metadata: {}, idempotencyKey: 'pag-2' },
    ]);
  });

  it.each<[string, SaleItem['manualUnitPrice']]>([
    ['absent', undefined], ['null', null], ['empty', ''], ['blank', '  '],
  ])('a line without a typed price (%s) sends no manual price, not 0', (_case, manualUnitPrice) => {
    const payload = saleCompletedPayload({
      sale: sale({ items: [{ ...ITEM, manualUnitPrice }] }), rows, currentCash: null, context: null,
      snapshot: { generatedAt: null }, issueFiscal: false,
    });
    expect((payload.items as Record<string, unknown>[])[0]).not.toHaveProperty('manualUnitPrice');
  });

  it('a typed price of zero is sent as a manual price of 0', () => {
    const payload = saleCompletedPayload({
      sale: sale({ items: [{ ...ITEM, manualUnitPrice: '0' }] }), rows, currentCash: null, context: null,
      snapshot: { generatedAt: null }, issueFiscal: false,
    });
    expect((payload.items as Record<string, unknown>[])[0]).toHaveProperty('manualUnitPrice', 0);
  });

  it('the promotion the terminal keeps for a line changed offline is not sent; its totals are', () => {
    const item = { ...ITEM, discountTotal: '3.5', finalTotal: '31.5', pricedPromotion: { id: 'promo-1', percentage: '10', minQuantity: '1' } };
    const payload = saleCompletedPayload({
      sale: sale({ items: [item], originalSubtotal: '35', promotionDiscount: '3.5', manualDiscount: '0', total: '31.5' }),
      rows, currentCash: null, context: null, snapshot: { generatedAt: null }, issueFiscal: false,
    });
    const [sent] = payload.items as Record<string, unknown>[];
    expect(sent).not.toHaveProperty('pricedPromotion');
    expect(sent).toMatchObject({ discountTotal: 3.5, finalTotal: 31.5 });
    expect(payload).toMatchObject({ originalSubtotal: 35, promotionDiscount: 3.5, total: 31.5 });
  });

  it('leaves out what the sale does not have', () => {
    const payload = saleCompletedPayload({
      sale: sale({ originalSubtotal: '0', manualDiscount: '0', total: '0' }),
      rows: [],
      currentCash: null,
      context: null,
      snapshot: { generatedAt: '2026-12-15T07:00:00.000Z' },
      issueFiscal: false,
    });
    expect(Object.keys(payload)).toEqual([
      'saleId', 'sellerIds', 'number', 'currency', 'originalSubtotal', 'promotionDiscount', 'manualDiscount', 'total',
      'priceCapturedAt', 'items', 'payments', 'issueFiscal',
    ]);
    expect(payload.payments).toEqual([]);
    expect((payload.items as Record<string, unknown>[])[0]).not.toHaveProperty('warehouseId');
  });

  it('a discount authorised on a sale of subtotal zero asks for 0 %', () => {
    const payload = saleCompletedPayload({
      sale: sale({ originalSubtotal: '0', discounts: [{ authorizationId: 'a', authorizedById: 'g', description: 'x' }] }),
      rows: [], currentCash: null, context: null, snapshot: { generatedAt: null }, issueFiscal: false,
    });
    expect(payload.discountAuthorization).toEqual({ id: 'a', authorizedById: 'g', requestedValue: 0, reason: 'x' });
  });
});

describe('finalised local sale', () => {
  it.each<[string, PaymentRow, string]>([
    ['cash with more handed over', row('CASH', '20', { tenderedAmount: '25.5' }), '5.5'],
    ['cash handed over short', row('CASH', '20', { tenderedAmount: '15' }), '0'],
    ['Pix with a stray tendered amount', row('PIX_MANUAL', '20', { tenderedAmount: '50' }), '0'],
    ['a manual card with a stray tendered amount', row('CARD_MANUAL', '20', { tenderedAmount: '50' }), '0'],
    ['a voucher with a stray tendered amount', row('VOUCHER', '20', { tenderedAmount: '50' }), '0'],
  ])('change comes from cash rows only: %s', (_case, payment, change) => {
    const finalized = finalizedLocalSale(sale(), [payment], NOW);
    expect(finalized.changeAmount).toBe(change);
    expect(finalized.payments[0].changeAmount).toBe(change);
  });

  it('a payment typed with three decimals is recorded in the cents that were sent', () => {
    const finalized = finalizedLocalSale(sale(), [row('PIX_MANUAL', '13.415'), row('CASH', '13.405', { id: 'c' })], NOW);
    expect(finalized.payments.map((payment) => payment.amount)).toEqual(['13.42', '13.41']);
  });

  it('records each row as a payment with its change; cash with a blank tendered gives no change', () => {
    const finalized = finalizedLocalSale(sale(), [
      row('CASH', '20', { id: 'pag-1', tenderedAmount: '50.10' }),
      row('CASH', '10', { id: 'pag-2' }),
      row('CARD_TEF', '12.75', { id: 'pag-3', reference: 'T9', metadata: { source: 'TEF' } }),
    ], NOW);
    expect(finalized).toMatchObject({ id: 'venda-off', status: 'FINALIZED', finalizedAt: '2026-12-15T10:00:00.000Z', changeAmount: '30.1' });
    expect(finalized.payments).toEqual([
      { id: 'pag-1', method: 'CASH', amount: '20', metadata: {}, changeAmount: '30.1' },
      { id: 'pag-2', method: 'CASH', amount: '10', metadata: {}, changeAmount: '0' },
      { id: 'pag-3', method: 'CARD_TEF', amount: '12.75', reference: 'T9', metadata: { source: 'TEF' }, changeAmount: '0' },
    ]);
  });
});

describe('offline ticket and notice', () => {
  it.each<[boolean, string, string]>([
    [true, 'NFC-e PENDENTE DE SINCRONIZAÇÃO', 'Venda OFF-M4X2 concluída offline. A NFC-e será solicitada após a sincronização.'],
    [false, 'VENDA OFFLINE - AGUARDANDO SINCRONIZAÇÃO', 'Venda OFF-M4X2 concluída offline e pendente de sincronização.'],
  ])('NFC-e asked: %s', (issueFiscal, lastLine, notice) => {
    expect(offlineTicket(sale(), issueFiscal)).toEqual({
      title: 'COMPROVANTE NÃO FISCAL',
      fiscal: false,
      cut: true,
      lines: [
        { text: 'OFF-M4X2', align: 'CENTER', emphasized: true },
        { text: 'Café Torrado 500g 2 x R$\u00a017,50' },
        { text: 'Queijo a granel 0.5 x R$\u00a025,00' },
        { text: 'TOTAL R$\u00a042,75', align: 'RIGHT', emphasized: true },
        { text: lastLine, align: 'CENTER' },
      ],
    });
    expect(offlineNotice('OFF-M4X2', issueFiscal)).toBe(notice);
  });

  it('lists the header, the customer document, the payments and the change of the finalised sale', () => {
    const finalized = {
      ...sale(), finalizedAt: '2026-12-15T10:00:00.000Z', changeAmount: '7.25', customer: { id: 'c', name: 'Maria', document: '123.456.789-09' },
      payments: [{ method: 'CASH', amount: '30' }, { method: 'PIX_MANUAL', amount: '12.75' }],
    };
    const texts = offlineTicket(finalized, false, ['Loja Centro', 'Terminal: Caixa 01']).lines.map((line) => line.text);
    expect(texts.slice(0, 3)).toEqual(['Loja Centro', 'Terminal: Caixa 01', 'OFF-M4X2']);
    expect(texts).toContain('CPF/CNPJ do consumidor: 123.456.789-09');
    expect(texts.slice(-5, -1)).toEqual(['TOTAL R$\u00a042,75', 'Dinheiro R$\u00a030,00', 'Pix manual R$\u00a012,75', 'TROCO R$\u00a07,25']);
  });
});
