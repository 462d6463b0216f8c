import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PayerAttempt } from '../../bridge/types';
import { runCommand } from '../../core/commands/command';
import { createKeyDispatcher } from '../../core/commands/keyDispatcher';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import { AMOUNTS_MESSAGE, MANUAL_CARD_TYPE_MESSAGE, type PaymentRow } from './paymentRows';
import {
  APPROVED_CHARGE_GUARD_MESSAGE,
  APPROVED_PAYER_GUARD_MESSAGE,
  FOREIGN_CHARGE_MESSAGE,
  NO_CASH_TO_FINALIZE_MESSAGE,
  NO_ITEMS_MESSAGE,
  SALE_NOT_OPEN_MESSAGE,
  UNKNOWN_CHARGE_GUARD_MESSAGE,
  cancelTefApprovals,
  confirmPayment,
  guardNewSale,
  openPayment,
} from './paymentFlow';
import { openPaymentCommand, PAYMENT_COMMANDS } from './paymentCommands';
import { NOT_CONFIRMED_MESSAGE } from './onlineFinalization';
import { erpFinalizes, paymentSetup, rowsIn, saleOf100 } from './paymentTestKit';
import { OPEN_CASH } from '../testing/fixtures';

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

const tefRow = (id: string, amount: string, change: Partial<PaymentRow> = {}): PaymentRow =>
  ({ id, saleId: 'venda-1', method: 'CARD_TEF', amount, tenderedAmount: '', reference: '', ...change });

describe('opening the payment', () => {
  const pressF10 = (store: WorkspaceStore) => {
    const event = new KeyboardEvent('keydown', { key: 'F10', cancelable: true });
    const outcome = createKeyDispatcher(PAYMENT_COMMANDS, () => store)(event);
    return { ran: outcome.kind === 'RAN', prevented: event.defaultPrevented };
  };

  it.each<[string, Parameters<typeof paymentSetup>[1], string]>([
    ['no sale', { sale: null }, NO_ITEMS_MESSAGE],
    ['a sale without items', { sale: saleOf100({ items: [] }) }, NO_ITEMS_MESSAGE],
    ['a suspended sale', { sale: saleOf100({ status: 'SUSPENDED' }) }, SALE_NOT_OPEN_MESSAGE],
    ['no cash session open', { currentCash: null }, NO_CASH_TO_FINALIZE_MESSAGE],
  ])('F10 with %s says why, its default prevented, and opens nothing', (_case, state, message) => {
    const { store } = paymentSetup({}, state);
    expect(pressF10(store)).toEqual({ ran: true, prevented: true });
    expect(store.state).toMatchObject({ error: message, paymentOpen: false });
  });

  it('F10 rests while a dialog, a prompt or a step holds the workspace', () => {
    for (const blocking of [{ discountOpen: true }, { busy: true }, { finalizing: true }, { prompt: { title: 't', label: 'l', input: '' } }]) {
      const { store } = paymentSetup({}, { sale: null, ...blocking });
      expect(pressF10(store)).toEqual({ ran: false, prevented: false });
      expect(store.state.error).toBe('');
    }
  });

  it('F10 opens the payment of a sale that can be paid, with a cash session open', () => {
    const { store } = paymentSetup();
    store.set({ issueFiscal: true, payerProtected: true });
    expect(runCommand(openPaymentCommand, store)).toBe(true);
    expect(store.state).toMatchObject({ paymentOpen: true, issueFiscal: false, payerProtected: false });
    expect(rowsIn(store)).toEqual([
      { id: 'id-1', saleId: 'venda-1', method: 'CASH', amount: '100.00', tenderedAmount: '100.00', reference: '' },
    ]);
  });

  it('reopening keeps the rows holding a card charge (same ids) and adds cash for the rest', () => {
    const { store } = paymentSetup();
    const approved = tefRow('pag-a', '30', { reference: 'T-pag-a', metadata: { source: 'TEF' } });
    const unknown = tefRow('pag-b', '25.5', { tefOutcomeUnknown: true });
    store.set({ paymentRows: [approved, { ...tefRow('pag-c', '44.5'), method: 'PIX_MANUAL' }, unknown] });
    openPayment(store);
    expect(rowsIn(store)).toEqual([
      approved,
      unknown,
      { id: 'id-1', saleId: 'venda-1', method: 'CASH', amount: '44.50', tenderedAmount: '44.50', reference: '' },
    ]);
  });

  it('a sale without charged rows gets the fresh cash row, whatever rows were left', () => {
    const { store } = paymentSetup();
    store.set({ paymentRows: [tefRow('pag-a', '30'), { ...tefRow('pag-b', '70'), method: 'PIX_MANUAL' }] });
    openPayment(store);
    expect(rowsIn(store).map((row) => [row.id, row.method, row.amount])).toEqual([['id-1', 'CASH', '100.00']]);
  });

  it('refuses while an approved card charge of another sale is held', () => {
    const { store } = paymentSetup();
    store.set({ paymentRows: [tefRow('pag-a', '30', { saleId: 'venda-0', reference: 'T-1' })] });
    openPayment(store);
    expect(store.state).toMatchObject({ error: FOREIGN_CHARGE_MESSAGE, paymentOpen: false });
  });
});

describe('discarding a sale that holds a card charge', () => {
  it.each<[string, PaymentRow[], string | null]>([
    ['no charge', [{ ...tefRow('a', '100'), method: 'CASH' }, tefRow('b', '0')], null],
    ['an approved TEF row', [tefRow('a', '100', { reference: 'T-a' })], APPROVED_CHARGE_GUARD_MESSAGE],
    ['a TEF row with unknown outcome', [tefRow('a', '50', { reference: 'T-a' }), tefRow('b', '50', { tefOutcomeUnknown: true })], UNKNOWN_CHARGE_GUARD_MESSAGE],
  ])('%s', (_case, rows, message) => {
    const { store } = paymentSetup();
    store.set({ paymentRows: rows });
    expect(guardNewSale(store)).toBe(message);
  });

  // After a restart no row is in memory, but the Payer ledger still holds the approved charge of the sale.
  const attempt = (saleId: string, status: string): PayerAttempt => ({
    id: 'pag-9', saleId, scope: 'c-1:bu-1:t-1', endpoint: 'http://127.0.0.1:6060', amount: 100, paymentType: 'DEBIT', status,
  });
  it.each<[string, PayerAttempt | null, string | null]>([
    ['the ledger holds an approved attempt of this sale', attempt('venda-1', 'APPROVED'), APPROVED_PAYER_GUARD_MESSAGE],
    ['the approved attempt is of another sale', attempt('venda-0', 'APPROVED'), null],
    ['the attempt of this sale still waits for its result', attempt('venda-1', 'PENDING'), null],
    ['no attempt', null, null],
  ])('with no row in memory: %s', (_case, payerAttempt, message) => {
    const { store } = paymentSetup();
    store.set({ paymentRows: [], payerAttempt });
    expect(guardNewSale(store)).toBe(message);
  });

  it('cancelling the approvals through the TEF unlocks the rows with new ids and frees the sale', async () => {
    const { store, tef, inputs } = paymentSetup();
    store.set({ paymentRows: [tefRow('pag-a', '60', { reference: 'T-a', metadata: { source: 'TEF' } }), tefRow('pag-b', '40', { reference: 'T-b' })] });
    tef.cancel.mockRejectedValueOnce(new Error('O integrador TEF respondeu com erro HTTP 409.')).mockResolvedValue(undefined);

    await cancelTefApprovals(store);
    expect(store.state.error).toBe('O integrador TEF respondeu com erro HTTP 409.');
    expect(rowsIn(store).map((row) => row.reference)).toEqual(['T-a', 'T-b']);
    expect(guardNewSale(store)).toBe(APPROVED_CHARGE_GUARD_MESSAGE);

    await cancelTefApprovals(store);
    expect(tef.cancel.mock.calls).toEqual([['T-a'], ['T-a'], ['T-b']]);
    expect(rowsIn(store).map((row) => [row.id, row.reference, row.metadata])).toEqual([['id-1', '', undefined], ['id-2', '', undefined]]);
    expect(guardNewSale(store)).toBeNull();
    expect(inputs.onNotice).toHaveBeenCalledWith('Aprovações no cartão canceladas. Nenhum valor ficou cobrado por elas.');
  });
});

describe('online finalisation', () => {
  it('keeps one idempotency key per sale: a retry after a lost answer is the same request', async () => {
    const { store, inputs } = paymentSetup({ online: true });
    openPayment(store);
    inputs.api.finalizeSale.mockRejectedValueOnce(new Error('Tempo esgotado ao falar com o TAVRIN'));
    await confirmPayment(store);
    expect(store.state).toMatchObject({ error: 'Tempo esgotado ao falar com o TAVRIN', paymentOpen: true, finalizing: false });

    store.set({ paymentOpen: false });
    openPayment(store);
    erpFinalizes(inputs);
    await confirmPayment(store);
    const [first, second] = inputs.api.finalizeSale.mock.calls as unknown as unknown[][];
    expect(first[3]).toEqual(expect.any(String));
    expect(second[3]).toBe(first[3]);
    expect(store.state.sale).toBeNull();

    // The fake ERP's refresh after the finalisation answers no cash session: the next sale has the open one.
    store.set({ sale: saleOf100({ id: 'venda-2' }), currentCash: OPEN_CASH });
    openPayment(store);
    await confirmPayment(store);
    expect((inputs.api.finalizeSale.mock.calls[2] as unknown[])[3]).not.toBe(first[3]);
  });

  it('a sale of total zero is finalised with no payments', async () => {
    const { store, inputs } = paymentSetup({ online: true }, { sale: saleOf100({ total: '0', originalSubtotal: '0' }) });
    erpFinalizes(inputs);
    openPayment(store);
    await confirmPayment(store);
    expect(inputs.api.finalizeSale).toHaveBeenCalledWith('venda-1', [], false, expect.any(String));
    expect(store.state.salesHistory[0]).toMatchObject({ id: 'venda-1', status: 'FINALIZED' });
  });

  it('an answer that is not FINALIZED leaves the dialog open with the card approvals kept', async () => {
    const { store, inputs, tef } = paymentSetup({ online: true });
    openPayment(store);
    store.set({ paymentRows: [tefRow('pag-a', '100')] });
    erpFinalizes(inputs, { status: 'DRAFT' });
    await confirmPayment(store);
    expect(store.state).toMatchObject({ error: NOT_CONFIRMED_MESSAGE, paymentOpen: true, sale: { id: 'venda-1' } });
    expect(rowsIn(store)[0].reference).toBe('T-pag-a');

    erpFinalizes(inputs);
    await confirmPayment(store);
    expect(tef.authorize).toHaveBeenCalledTimes(1);
    expect(store.state.sale).toBeNull();
  });

  it('a failure after the sale was finalised says so, and the sale still goes to the history', async () => {
    const { store, inputs, hardware } = paymentSetup({ online: true });
    erpFinalizes(inputs);
    vi.spyOn(hardware.cashDrawer, 'open').mockRejectedValue(new Error('Gaveta travada'));
    store.set({ salesHistory: [saleOf100({ number: 'velha' }), saleOf100({ id: 'outra' })] });
    openPayment(store);
    await confirmPayment(store);
    expect(store.state.error).toBe('Venda 1001 concluída. Não repita a cobrança. Gaveta travada');
    expect(store.state.salesHistory.map((sale) => [sale.id, sale.status])).toEqual([['venda-1', 'FINALIZED'], ['outra', 'DRAFT']]);
    expect(store.state).toMatchObject({ sale: null, paymentOpen: false, finalizing: false, showFinalizingOverlay: false });
  });

  it('with the NFC-e asked for and still pending, nothing is printed', async () => {
    const { store, inputs, hardware } = paymentSetup({ online: true });
    erpFinalizes(inputs, { fiscalRequest: { requested: true, status: 'PENDING' } });
    const print = vi.spyOn(hardware.thermalPrinter, 'print');
    openPayment(store);
    store.set({ issueFiscal: true });
    await confirmPayment(store);
    expect(inputs.api.finalizeSale).toHaveBeenCalledWith('venda-1', expect.any(Array), true, expect.any(String));
    expect(inputs.onNotice).toHaveBeenCalledWith('Venda 1001 finalizada. Troco R$\u00a00,00. Venda concluída; NFC-e em processamento.');
    expect(inputs.api.saleReceipt).not.toHaveBeenCalled();
    expect(print).not.toHaveBeenCalled();
  });
});

describe('confirmation', () => {
  it('runs once while a finalisation is in progress', async () => {
    const { store, inputs } = paymentSetup({ online: true });
    erpFinalizes(inputs);
    openPayment(store);
    await Promise.all([confirmPayment(store), confirmPayment(store)]);
    expect(inputs.api.finalizeSale).toHaveBeenCalledTimes(1);
  });

  it.each<[string, Partial<PaymentRow>[], string]>([
    ['a manual card without type, even online', [{ method: 'CARD_MANUAL', amount: '100', cardBrand: 'VISA' }], MANUAL_CARD_TYPE_MESSAGE],
    ['a fresh row of 0.00', [{ method: 'CASH', amount: '100' }, { method: 'PIX_MANUAL', amount: '0.00' }], AMOUNTS_MESSAGE],
  ])('refuses %s before any charge and changes nothing', async (_case, rows, message) => {
    const { store, inputs, tef } = paymentSetup({ online: true });
    const before = [...rows.map((row, index) => tefRow(`r${index}`, '0', row)), tefRow('tef', '0.00')];
    store.set({ paymentRows: before, paymentOpen: true });
    await confirmPayment(store);
    expect(store.state.error).toBe(message);
    expect(store.state.paymentRows).toBe(before);
    expect(tef.authorize).not.toHaveBeenCalled();
    expect(inputs.api.finalizeSale).not.toHaveBeenCalled();
  });
});
