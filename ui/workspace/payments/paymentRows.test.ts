import { describe, expect, it } from 'vitest';
import {
  AMOUNTS_MESSAGE,
  MANUAL_CARD_BRAND_MESSAGE,
  MANUAL_CARD_TYPE_MESSAGE,
  SIGNED_ACCOUNT_CUSTOMER_MESSAGE,
  SIGNED_ACCOUNT_LIMIT_MESSAGE,
  checkSignedAccount,
  completeManualCards,
  paymentBalance,
  paymentEntry,
  payableRows,
  CASH_SHORT_MESSAGE,
  rowLocked,
  settledAmountText,
  withManualCard,
  withMethod,
  type PaymentMethod,
  type PaymentRow,
} from './paymentRows';

function row(method: PaymentMethod, amount: string, change: Partial<PaymentRow> = {}): PaymentRow {
  return { id: `r-${method}-${amount}`, saleId: 'venda-1', method, amount, tenderedAmount: '', reference: '', ...change };
}

describe('payment balance (cents)', () => {
  it.each<[string, PaymentRow[], string, { paid: number; change: number; missing: number; excess: number }]>([
    ['Pix 60 + cash 40 with 50 handed over', [row('PIX_MANUAL', '60'), row('CASH', '40', { tenderedAmount: '50' })], '100',
      { paid: 10000, change: 1000, missing: 0, excess: 0 }],
    ['cash 50 with 30 handed over: short although the amounts match', [row('CASH', '50', { tenderedAmount: '30' })], '50',
      { paid: 5000, change: 0, missing: 2000, excess: 0 }],
    ['blank tendered means the exact amount', [row('CASH', '25.5', { tenderedAmount: '  ' })], '25.5',
      { paid: 2550, change: 0, missing: 0, excess: 0 }],
    ['amounts above the total', [row('PIX_MANUAL', '70'), row('VOUCHER', '40')], '100',
      { paid: 11000, change: 0, missing: 0, excess: 1000 }],
    ['a fresh row of 0.00 leaves the rest missing', [row('CASH', '80', { tenderedAmount: '80' }), row('PIX_MANUAL', '0.00')], '100',
      { paid: 8000, change: 0, missing: 2000, excess: 0 }],
    ['unreadable and negative amounts count as 0', [row('PIX_MANUAL', 'abc'), row('VOUCHER', '-5'), row('PIX_MANUAL', '')], '10',
      { paid: 0, change: 0, missing: 1000, excess: 0 }],
    ['amounts that are no finite number count as 0', [row('PIX_MANUAL', 'Infinity'), row('CASH', '1e400', { tenderedAmount: 'NaN' })], '10',
      { paid: 0, change: 0, missing: 1000, excess: 0 }],
    ['cents rounded on the decimal form (1.005 → 1.01)', [row('PIX_MANUAL', '1.005')], '1.01',
      { paid: 101, change: 0, missing: 0, excess: 0 }],
    ['change only from cash rows', [row('PIX_MANUAL', '10', { tenderedAmount: '50' })], '10',
      { paid: 1000, change: 0, missing: 0, excess: 0 }],
  ])('%s', (_case, rows, total, balance) => {
    expect(paymentBalance(rows, total)).toEqual(balance);
  });
});

describe('amounts at confirmation', () => {
  it.each<[string, PaymentRow[], string]>([
    ['exact single row', [row('CASH', '100.00')], '100'],
    ['rows whose cents add up to the total', [row('PIX_MANUAL', '33.33'), row('CASH', '66.67')], '100'],
    ['three decimals whose cents add up to the total (50.00 + 50.00)', [row('PIX_MANUAL', '50.004'), row('CASH', '49.996')], '100'],
  ])('accepts %s', (_case, rows, total) => {
    expect(payableRows(rows, total)).toEqual(rows);
  });

  it.each<[string, PaymentRow[], string]>([
    ['0.01 below the total', [row('PIX_MANUAL', '33.33'), row('PIX_MANUAL', '33.33'), row('CASH', '33.33')], '100'],
    ['0.01 above the total', [row('PIX_MANUAL', '100.01')], '100'],
    // Each row is sent in cents: the sums typed are within a cent of the total, the sums sent are not.
    ['13.415 + 13.405 on 26.82 (sent as 13.42 + 13.41)', [row('PIX_MANUAL', '13.415'), row('CASH', '13.405')], '26.82'],
    ['50.004 + 50.005 on 100 (sent as 50.00 + 50.01)', [row('PIX_MANUAL', '50.004'), row('CASH', '50.005')], '100'],
    ['33.33 + 66.661 on 100 (sent as 33.33 + 66.66)', [row('PIX_MANUAL', '33.33'), row('CASH', '66.661')], '100'],
    ['a row of less than half a cent', [row('CASH', '100'), row('PIX_MANUAL', '0.004')], '100'],
    ['a row of 0.00 while the total is above zero', [row('CASH', '100'), row('PIX_MANUAL', '0.00')], '100'],
    ['a negative row', [row('CASH', '110'), row('PIX_MANUAL', '-10')], '100'],
    ['an unreadable row', [row('CASH', '100'), row('PIX_MANUAL', 'dez')], '100'],
    ['a blank row', [row('CASH', '')], '0.001'],
    ['a row of money on a sale of total zero', [row('PIX_MANUAL', '5')], '0'],
  ])('refuses %s', (_case, rows, total) => {
    expect(() => payableRows(rows, total)).toThrow(AMOUNTS_MESSAGE);
  });

  // Enter confirms from the tendered field, so a note typed short must be refused, never recorded as paid.
  it.each<[string, string, boolean]>([
    ['blank (the amount handed over exactly)', '', true],
    ['the amount', '100.00', true],
    ['more than the amount (change due)', '200', true],
    ['a cent short', '99.99', false],
    ['a note typed short ("20" on R$ 100)', '20', false],
    ['unreadable', 'vinte', false],
  ])('cash handed over %s', (_case, tendered, accepted) => {
    const rows = [row('CASH', '100.00', { tenderedAmount: tendered })];
    if (accepted) expect(payableRows(rows, '100')).toEqual(rows);
    else expect(() => payableRows(rows, '100')).toThrow(CASH_SHORT_MESSAGE);
  });

  it('accepts two rows exactly when the amounts sent add up to the total', () => {
    // Every split of 26.82 into two amounts typed with three decimals, near the halves where a rounding
    // per row and a rounding of the sum part ways.
    for (let thousandths = 13_380; thousandths <= 13_440; thousandths += 1) {
      const first = (thousandths / 1000).toFixed(3);
      for (const second of ['13.405', '13.404', '13.406', '13.41', (26.82 - thousandths / 1000).toFixed(3)]) {
        const rows = [row('PIX_MANUAL', first), row('CASH', second)];
        const sentCents = rows.map(paymentEntry).reduce((sum, entry) => sum + Math.round(entry.amount * 100), 0);
        const accepted = (() => { try { payableRows(rows, '26.82'); return true; } catch { return false; } })();
        expect({ first, second, accepted }).toEqual({ first, second, accepted: sentCents === 2682 });
      }
    }
  });

  it('a sale of total zero is paid with no payments: its rows of zero are left out', () => {
    expect(payableRows([row('CASH', '0.00', { tenderedAmount: '0.00' })], '0')).toEqual([]);
  });
});

describe('manual cards', () => {
  it.each<[string, Partial<PaymentRow>, string]>([
    ['no type', { cardBrand: 'VISA' }, MANUAL_CARD_TYPE_MESSAGE],
    ['an unknown type', { cardType: 'PIX' as never, cardBrand: 'VISA' }, MANUAL_CARD_TYPE_MESSAGE],
    ['no brand', { cardType: 'CREDIT' }, MANUAL_CARD_BRAND_MESSAGE],
    ['a brand outside the table', { cardType: 'DEBIT', cardBrand: 'Visa' }, MANUAL_CARD_BRAND_MESSAGE],
  ])('refuses %s', (_case, card, message) => {
    expect(() => completeManualCards([row('CASH', '10'), row('CARD_MANUAL', '20', card)])).toThrow(message);
  });

  it('gets its metadata and never a reference; other rows pass untouched', () => {
    const cash = row('CASH', '10');
    const [kept, card] = completeManualCards([cash, row('CARD_MANUAL', '20', { cardType: 'DEBIT', cardBrand: 'AMERICAN EXPRESS', reference: 'x' })]);
    expect(kept).toBe(cash);
    expect(card.reference).toBe('');
    expect(card.metadata).toEqual({ modalidade: 'DEBIT', bandeira_operadora: 'AMERICAN EXPRESS', source: 'MANUAL' });
  });
});

describe('row editing', () => {
  it('a new method forgets the card data; a new manual type or brand forgets the metadata', () => {
    const approved = row('CARD_TEF', '10', { reference: 'T1', cardType: 'CREDIT', metadata: { source: 'TEF' } });
    expect(withMethod(approved, 'CASH')).toMatchObject({ method: 'CASH', reference: '', cardType: undefined, metadata: undefined });
    const manual = row('CARD_MANUAL', '10', { cardType: 'CREDIT', cardBrand: 'ELO', metadata: { source: 'MANUAL' } });
    expect(withManualCard(manual, { cardBrand: 'VISA' })).toMatchObject({ cardType: 'CREDIT', cardBrand: 'VISA', metadata: undefined });
  });

  it.each<[string, PaymentRow, boolean, boolean]>([
    ['a plain cash row', row('CASH', '10'), false, false],
    ['an approved TEF row', row('CARD_TEF', '10', { reference: 'T1' }), false, true],
    ['a TEF row whose outcome is unknown', row('CARD_TEF', '10', { tefOutcomeUnknown: true }), false, true],
    ['the TEF row of a Payer-protected payment', row('CARD_TEF', '10'), true, true],
    ['a cash row of a Payer-protected payment', row('CASH', '10'), true, false],
  ])('%s locked: %s', (_case, subject, payerProtected, locked) => {
    expect(rowLocked(subject, payerProtected)).toBe(locked);
  });
});

describe('signed account', () => {
  const activeUser = { user: { status: 'ACTIVE' } };
  const limit = (companyId: string, active: boolean, availableAmount: string) => ({ companyId, active, availableAmount });

  it.each<[string, unknown, string | null]>([
    ['no customer', null, SIGNED_ACCOUNT_CUSTOMER_MESSAGE],
    ['a customer without user', { id: 'c' }, SIGNED_ACCOUNT_CUSTOMER_MESSAGE],
    ['an inactive user', { user: { status: 'INACTIVE' }, creditLimits: [limit('c-1', true, '999')] }, SIGNED_ACCOUNT_CUSTOMER_MESSAGE],
    ['no limit for this company', { ...activeUser, creditLimits: [limit('c-2', true, '999')] }, SIGNED_ACCOUNT_LIMIT_MESSAGE],
    ['only an inactive limit', { ...activeUser, creditLimits: [limit('c-1', false, '999')] }, SIGNED_ACCOUNT_LIMIT_MESSAGE],
    ['the first active limit is short by a cent', { ...activeUser, creditLimits: [limit('c-1', true, '49.99'), limit('c-1', true, '999')] }, SIGNED_ACCOUNT_LIMIT_MESSAGE],
    ['an exact limit', { ...activeUser, creditLimits: [limit('c-1', false, '0'), limit('c-1', true, '50.00')] }, null],
  ])('%s', (_case, customer, message) => {
    const rows = [row('SIGNED_ACCOUNT', '30'), row('CASH', '5'), row('SIGNED_ACCOUNT', '20')];
    const check = () => checkSignedAccount(rows, { customer: customer as never }, 'c-1');
    if (message) expect(check).toThrow(message);
    else expect(check).not.toThrow();
  });

  it('no signed-account money, no check', () => {
    expect(() => checkSignedAccount([row('CASH', '10'), row('SIGNED_ACCOUNT', '0')], { customer: null }, 'c-1')).not.toThrow();
  });
});

describe('a typed amount once the field is left', () => {
  it.each<[string, string]>([
    ['13.415', '13.42'],
    ['13.405', '13.41'],
    ['0.005', '0.01'],
    ['1,2345', '1.23'],
    ['12.5', '12.5'],
    ['12.50', '12.50'],
    ['7', '7'],
    ['', ''],
    ['abc', 'abc'],
  ])('%j stays %j', (typed, settled) => {
    expect(settledAmountText(typed)).toBe(settled);
  });
});

describe('payment entries', () => {
  it.each<[string, PaymentRow, Record<string, unknown>]>([
    ['cash with blank tendered sends the amount as handed over', row('CASH', '12.50', { id: 'a' }),
      { method: 'CASH', amount: 12.5, tenderedAmount: 12.5, metadata: {}, idempotencyKey: 'a' }],
    ['cash with change', row('CASH', '12.50', { id: 'b', tenderedAmount: '20' }),
      { method: 'CASH', amount: 12.5, tenderedAmount: 20, metadata: {}, idempotencyKey: 'b' }],
    ['an approved TEF card carries its reference', row('CARD_TEF', '30', { id: 'c', reference: 'T1', metadata: { source: 'TEF' } }),
      { method: 'CARD_TEF', amount: 30, reference: 'T1', metadata: { source: 'TEF' }, idempotencyKey: 'c' }],
    ['no tendered amount outside cash', row('PIX_MANUAL', '7', { id: 'd', tenderedAmount: '9' }),
      { method: 'PIX_MANUAL', amount: 7, metadata: {}, idempotencyKey: 'd' }],
    ['three decimals are sent in cents, halves upward', row('CASH', '13.405', { id: 'e', tenderedAmount: '20.005' }),
      { method: 'CASH', amount: 13.41, tenderedAmount: 20.01, metadata: {}, idempotencyKey: 'e' }],
  ])('%s', (_case, subject, entry) => {
    const built = paymentEntry(subject);
    expect(built).toEqual(entry);
    expect(Object.keys(built)).toEqual(Object.keys(entry));
  });
});
