import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PayerAttempt } from '../../bridge/types';
import { PAYER_NOT_CONFIRMED } from '../../devices/payer/PayerCheckoutClient';
import { WorkspaceStore } from '../frame/WorkspaceStore';
import { closePayment, confirmPayment, openPayment } from './paymentFlow';
import { rowLocked, type PaymentRow } from './paymentRows';
import {
  PAYER_COMPLETE_FAILED_MESSAGE,
  PAYER_OFFLINE_MESSAGE,
  PAYER_ONE_ROW_MESSAGE,
  PAYER_ORIGIN_CONFIGURATION_MESSAGE,
  PAYER_OTHER_CONFIGURATION_MESSAGE,
  PAYER_OTHER_SALE_MESSAGE,
  PAYER_PROTECTED_ROWS_MESSAGE,
  checkPayerRows,
  protectedRows,
  type PayerGuardContext,
} from './payerSteps';
import { erpFinalizes, paymentSetup, payerSetup, rowsIn, saleOf100 } from './paymentTestKit';

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.restoreAllMocks();
  delete (globalThis as { __TAVRIN_IPC__?: unknown }).__TAVRIN_IPC__;
});

const ATTEMPT: PayerAttempt = {
  id: 'pag-a', saleId: 'venda-1', scope: 'c-1:bu-1:t-1', endpoint: 'http://127.0.0.1:6060', amount: 60, paymentType: 'DEBIT', status: 'PENDING',
};

const row = (method: PaymentRow['method'], id: string, amount: string, change: Partial<PaymentRow> = {}): PaymentRow =>
  ({ id, saleId: 'venda-1', method, amount, tenderedAmount: '', reference: '', ...change });

describe('the rows against the pending Payer attempt', () => {
  const card = row('CARD_TEF', 'pag-a', '60.00', { cardType: 'DEBIT' });
  const cash = row('CASH', 'c', '40.00');
  const ofOtherSale = { ...ATTEMPT, id: 'pag-0', saleId: 'venda-0' };
  const context = (change: Partial<PayerGuardContext>): PayerGuardContext =>
    ({ attempt: null, saleId: 'venda-1', payerClient: true, offline: false, ...change });

  it.each<[string, PaymentRow[], Partial<PayerGuardContext>, string | null]>([
    ['a new Payer charge online', [card, cash], {}, null],
    ['a new Payer charge offline', [card, cash], { offline: true }, PAYER_OFFLINE_MESSAGE],
    ['two Payer rows', [card, { ...card, id: 'pag-b' }], {}, PAYER_ONE_ROW_MESSAGE],
    ['two rows of a local TEF', [card, { ...card, id: 'pag-b' }], { payerClient: false }, null],
    ['cash while another sale holds an attempt', [cash], { attempt: ofOtherSale }, null],
    ['a card row while another sale holds an attempt', [cash, card], { attempt: ofOtherSale }, PAYER_OTHER_SALE_MESSAGE],
    ['... checked before the offline rule', [card], { attempt: ofOtherSale, offline: true }, PAYER_OTHER_SALE_MESSAGE],
    ['the protected row with cash for the rest', [card, cash], { attempt: ATTEMPT }, null],
    ['the protected row without a card type (DEBIT)', [{ ...card, cardType: '' }, cash], { attempt: ATTEMPT }, null],
    ['the protected row with another id', [{ ...card, id: 'pag-x' }, cash], { attempt: ATTEMPT }, PAYER_PROTECTED_ROWS_MESSAGE],
    ['the protected row with another amount', [{ ...card, amount: '60.01' }, cash], { attempt: ATTEMPT }, PAYER_PROTECTED_ROWS_MESSAGE],
    ['the protected row as credit', [{ ...card, cardType: 'CREDIT' }, cash], { attempt: ATTEMPT }, PAYER_PROTECTED_ROWS_MESSAGE],
    ['the protected row replaced by cash', [row('CASH', 'c', '100')], { attempt: ATTEMPT }, PAYER_PROTECTED_ROWS_MESSAGE],
    ['a second card row beside the protected one', [card, { ...card, id: 'pag-b', amount: '40' }], { attempt: ATTEMPT }, PAYER_PROTECTED_ROWS_MESSAGE],
    ['the protected row under another TEF configuration', [card, cash], { attempt: ATTEMPT, payerClient: false }, PAYER_ORIGIN_CONFIGURATION_MESSAGE],
    ['the protected row offline', [card, cash], { attempt: ATTEMPT, offline: true }, PAYER_OFFLINE_MESSAGE],
  ])('%s', (_case, rows, change, message) => {
    const check = () => checkPayerRows(rows, context(change));
    if (message) expect(check).toThrow(message);
    else expect(check).not.toThrow();
  });

  it.each<[string, number, PaymentRow[]]>([
    ['part of the total: cash for the rest', 60, [
      { id: 'pag-a', saleId: 'venda-1', method: 'CARD_TEF', amount: '60.00', tenderedAmount: '', reference: '', cardType: 'CREDIT' },
      { id: 'novo', saleId: 'venda-1', method: 'CASH', amount: '40.00', tenderedAmount: '40.00', reference: '' },
    ]],
    ['the whole total', 100, [
      { id: 'pag-a', saleId: 'venda-1', method: 'CARD_TEF', amount: '100.00', tenderedAmount: '', reference: '', cardType: 'CREDIT' },
    ]],
  ])('resuming an attempt of %s', (_case, amount, rows) => {
    expect(protectedRows({ ...ATTEMPT, amount, paymentType: 'CREDIT' }, { id: 'venda-1', total: '100' }, 'novo')).toEqual(rows);
  });
});

describe('paying with the Payer checkout', () => {
  it('a time-out keeps the row protected; after a restart the sale resumes the same attempt, sends no second order, records the sale and completes the attempt', async () => {
    const setup = payerSetup();
    const { store, checkout, ledger, inputs } = setup;
    await openPayment(store);
    store.set({ issueFiscal: true, paymentRows: [row('CARD_TEF', 'pag-a', '60'), row('CASH', 'c', '40')] });
    checkout.next({ pendingQueries: Infinity });
    await confirmPayment(store);
    expect(store.state.error).toBe(PAYER_NOT_CONFIRMED);
    expect(store.state.payerProtected).toBe(true);
    expect(rowLocked(rowsIn(store)[0], true)).toBe(true);
    expect(ledger.unsettledAttempt()).toMatchObject({ id: 'pag-a', saleId: 'venda-1', amount: 60, paymentType: 'DEBIT', status: 'PENDING' });

    // The process ends: a new workspace over the same ledger reopens the sale.
    const restarted = new WorkspaceStore(inputs, { randomUUID: () => 'novo', nextFrame: () => {} });
    restarted.set({ sale: saleOf100(), currentCash: store.state.currentCash, issueFiscal: true });
    await openPayment(restarted);
    expect(restarted.state).toMatchObject({ paymentOpen: true, payerProtected: true, issueFiscal: true });
    expect(rowsIn(restarted)).toEqual([
      { id: 'pag-a', saleId: 'venda-1', method: 'CARD_TEF', amount: '60.00', tenderedAmount: '', reference: '', cardType: 'DEBIT' },
      { id: 'novo', saleId: 'venda-1', method: 'CASH', amount: '40.00', tenderedAmount: '40.00', reference: '' },
    ]);

    checkout.settle();
    erpFinalizes(inputs);
    await confirmPayment(restarted);
    expect(restarted.state.error).toBe('');
    expect(checkout.orders).toHaveLength(1);
    expect(inputs.api.finalizeSale).toHaveBeenLastCalledWith('venda-1', [
      {
        method: 'CARD_TEF', amount: 60, reference: 'PAYER-1', idempotencyKey: 'pag-a',
        metadata: { numero_autorizacao: 'AUT1', cnpj_credenciadora: '01027058000191', bandeira_operadora: 'MASTERCARD', modalidade: 'DEBIT', source: 'TEF' },
      },
      { method: 'CASH', amount: 40, tenderedAmount: 40, metadata: {}, idempotencyKey: 'novo' },
    ], true, expect.any(String));
    expect(ledger.rows.get('pag-a')?.status).toBe('COMPLETED');
    expect(restarted.state).toMatchObject({ sale: null, payerProtected: false, paymentOpen: false });
  });

  it('a pending attempt of another sale: this sale is paid in cash, its Payer card row is refused before any call', async () => {
    const { store, ledger, checkout, inputs } = payerSetup();
    ledger.claim({ ...ATTEMPT, id: 'pag-0', saleId: 'venda-0' });
    erpFinalizes(inputs);
    await openPayment(store);
    expect(store.state).toMatchObject({ paymentOpen: true, payerProtected: false });
    store.set({ paymentRows: [row('CARD_TEF', 'pag-1', '100')] });
    await confirmPayment(store);
    expect(store.state.error).toBe(PAYER_OTHER_SALE_MESSAGE);
    expect(checkout.calls).toEqual([]);

    store.set({ paymentRows: [row('CASH', 'c', '100')] });
    await confirmPayment(store);
    expect(store.state.salesHistory[0]).toMatchObject({ id: 'venda-1', status: 'FINALIZED' });
    expect(ledger.unsettledAttempt()?.saleId).toBe('venda-0');
  });

  it('a failure to complete the attempt leaves the sale finalised and says that it needs reconciling', async () => {
    const setup = payerSetup();
    const { store, inputs, ledger } = setup;
    vi.spyOn(ledger, 'complete').mockImplementation(() => {
      throw 'database is locked';
    });
    erpFinalizes(inputs);
    await openPayment(store);
    store.set({ paymentRows: [row('CARD_TEF', 'pag-a', '100')] });
    await confirmPayment(store);
    expect(store.state.error).toBe(PAYER_COMPLETE_FAILED_MESSAGE);
    expect(store.state.salesHistory[0]).toMatchObject({ id: 'venda-1', status: 'FINALIZED' });
    expect(ledger.unsettledAttempt()).toMatchObject({ id: 'pag-a', status: 'APPROVED' });
  });

  it('reading the pending attempt fails: the payment does not open and the reason is shown', async () => {
    const setup = payerSetup();
    vi.spyOn(setup.ledger, 'unsettledAttempt').mockImplementation(() => {
      throw 'poisoned lock: another task failed inside';
    });
    await openPayment(setup.store);
    expect(setup.store.state).toMatchObject({ paymentOpen: false, error: 'poisoned lock: another task failed inside' });
  });

  it('reconfigured away from the Payer, the attempt is still read from the ledger and its sale cannot be paid', async () => {
    const invoke = vi.fn(async (command: string) => (command === 'payer_unsettled' ? ATTEMPT : null));
    (globalThis as { __TAVRIN_IPC__?: unknown }).__TAVRIN_IPC__ = { invoke };
    const { store, tef } = paymentSetup({ online: true, configuration: { tefMode: 'LOCAL_REST' } });
    await openPayment(store);
    expect(store.state).toMatchObject({ paymentOpen: false, error: PAYER_OTHER_CONFIGURATION_MESSAGE });

    store.set({ paymentOpen: true, paymentRows: [row('CASH', 'c', '100')] });
    await confirmPayment(store);
    expect(store.state.error).toBe(PAYER_PROTECTED_ROWS_MESSAGE);
    store.set({ paymentRows: [row('CARD_TEF', 'pag-a', '60'), row('CASH', 'c', '40')] });
    await confirmPayment(store);
    expect(store.state.error).toBe(PAYER_ORIGIN_CONFIGURATION_MESSAGE);
    expect(tef.authorize).not.toHaveBeenCalled();

    store.set({ sale: saleOf100({ id: 'venda-2' }), paymentOpen: false, error: '' });
    await openPayment(store);
    closePayment(store);
    expect(store.state.error).toBe('');
    expect(invoke.mock.calls.map(([command]) => command)).toEqual(['payer_unsettled', 'payer_unsettled', 'payer_unsettled', 'payer_unsettled']);
  });
});
