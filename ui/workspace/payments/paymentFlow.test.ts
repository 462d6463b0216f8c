import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { runCommand } from '../../core/commands/command';
import { AMOUNTS_MESSAGE, MANUAL_CARD_TYPE_MESSAGE, type PaymentRow } from './paymentRows';
import {
  APPROVED_CHARGE_GUARD_MESSAGE,
  FOREIGN_CHARGE_MESSAGE,
  NO_ITEMS_MESSAGE,
  SALE_NOT_OPEN_MESSAGE,
  FINALIZE_UNKNOWN_OFFLINE_MESSAGE,
  UNKNOWN_CHARGE_GUARD_MESSAGE,
  UNKNOWN_FINALIZE_GUARD_MESSAGE,
  addPaymentRow,
  canCancelApprovals,
  cancelTefApprovals,
  confirmPayment,
  editRow,
  guardNewSale,
  openPayment,
} from './paymentFlow';
import { openPaymentCommand } from './paymentCommands';
import { NOT_CONFIRMED_MESSAGE } from './onlineFinalization';
import { erpFinalizes, paymentSetup, rowsIn, saleOf100, type PaymentSetup } from './paymentTestKit';
import { CentralApiError, CentralApiTimeoutError, CentralApiUnreachableError } from '../../core/api/CentralApiError';
import { OPEN_CASH, snapshotFixture } from '../testing/fixtures';

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

const tefRow = (id: string, amount: string, change: Partial<PaymentRow> = {}): PaymentRow =>
  ({ id, saleId: 'venda-1', method: 'CARD_TEF', amount, tenderedAmount: '', reference: '', ...change });

describe('opening the payment', () => {
  it.each<[string, Parameters<typeof paymentSetup>[1], string]>([
    ['no sale', { sale: null }, NO_ITEMS_MESSAGE],
    ['a sale without items', { sale: saleOf100({ items: [] }) }, NO_ITEMS_MESSAGE],
    ['a suspended sale', { sale: saleOf100({ status: 'SUSPENDED' }) }, SALE_NOT_OPEN_MESSAGE],
  ])('refuses %s', (_case, state, message) => {
    const { store } = paymentSetup({}, state);
    openPayment(store);
    expect(store.state).toMatchObject({ error: message, paymentOpen: false });
  });

  it('F10 runs only with a sale that can be paid, a cash session open and nothing else on screen', () => {
    const { store } = paymentSetup();
    expect(openPaymentCommand.keyTest!({ key: 'F10', altKey: false, ctrlKey: false, metaKey: false, shiftKey: false }, store)).toBe(true);
    store.set({ currentCash: null });
    expect(runCommand(openPaymentCommand, store)).toBe(false);
    store.set({ currentCash: OPEN_CASH, discountOpen: true });
    expect(runCommand(openPaymentCommand, store)).toBe(false);
    store.set({ discountOpen: false, issueFiscal: true, payerProtected: true });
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
  // What the ERP's finalise call was sent: [payments, issueFiscal, key] of each call.
  const finalizeCalls = (inputs: PaymentSetup['inputs']) =>
    (inputs.api.finalizeSale.mock.calls as unknown as unknown[][]).map((call) => [call[1], call[2], call[3]]);

  it.each<[string, unknown]>([
    ['a time-out', new CentralApiTimeoutError('http://erp/api', 30)],
    ['a broken connection', new CentralApiUnreachableError('http://erp/api', new TypeError('Failed to fetch'))],
    ['a lost answer (504)', new CentralApiError('Resposta perdida', 504, '/pos/sales/venda-1/finalize')],
    ['a server error (500)', new CentralApiError('Erro interno', 500, '/pos/sales/venda-1/finalize')],
    ['a request time-out (408)', new CentralApiError('Tempo esgotado', 408, '/pos/sales/venda-1/finalize')],
    ['an unreadable answer', new Error('A API retornou uma resposta inválida')],
  ])('after %s the rows sent are locked and only the same request goes again, with its key', async (_case, failure) => {
    const { store, inputs, tef } = paymentSetup({ online: true });
    openPayment(store);
    store.set({ issueFiscal: true });
    inputs.api.finalizeSale.mockRejectedValueOnce(failure);
    await confirmPayment(store);
    expect(store.state.error).toMatch(/^Resultado da finalização desconhecido \(.+\)\. Os pagamentos ficaram travados/);
    expect(rowsIn(store)).toEqual([expect.objectContaining({ id: 'id-1', method: 'CASH', finalizeOutcomeUnknown: true })]);

    // The operator tries to pay another way: nothing about the rows, the NFC-e choice or the sale changes.
    editRow(store, 'id-1', (row) => ({ ...row, method: 'CARD_TEF' }));
    editRow(store, 'id-1', (row) => ({ ...row, tenderedAmount: '150' }));
    addPaymentRow(store);
    expect(rowsIn(store)).toEqual([expect.objectContaining({ id: 'id-1', method: 'CASH', tenderedAmount: '100.00' })]);
    expect(guardNewSale(store)).toBe(UNKNOWN_FINALIZE_GUARD_MESSAGE);
    store.set({ paymentOpen: false, issueFiscal: false });
    openPayment(store);
    expect(store.state).toMatchObject({ paymentOpen: true, issueFiscal: true });
    expect(rowsIn(store)).toHaveLength(1);

    // Offline it cannot be settled: nothing is sent and nothing is recorded locally.
    store.inputs = { ...store.inputs, online: false };
    await confirmPayment(store);
    expect(store.state.error).toBe(FINALIZE_UNKNOWN_OFFLINE_MESSAGE);
    expect(inputs.api.finalizeSale).toHaveBeenCalledTimes(1);
    store.inputs = { ...store.inputs, online: true };

    inputs.api.finalizeSale.mockRejectedValueOnce(new CentralApiError('Resposta perdida', 504, '/pos/sales/venda-1/finalize'));
    await confirmPayment(store);
    expect(rowsIn(store)[0].finalizeOutcomeUnknown).toBe(true);
    erpFinalizes(inputs);
    await confirmPayment(store);
    const calls = finalizeCalls(inputs);
    expect(calls).toHaveLength(3);
    expect(calls[1]).toEqual(calls[0]);
    expect(calls[2]).toEqual(calls[0]);
    expect(calls[0]).toEqual([[expect.objectContaining({ method: 'CASH', amount: 100, idempotencyKey: 'id-1' })], true, 'id-2']);
    expect(tef.authorize).not.toHaveBeenCalled();
    expect(store.state.salesHistory[0]).toMatchObject({ id: 'venda-1', status: 'FINALIZED' });
    expect(store.state.sale).toBeNull();
  });

  it('a definite refusal frees the rows, and the next request gets a new key even when unchanged', async () => {
    const { store, inputs } = paymentSetup({ online: true });
    openPayment(store);
    inputs.api.finalizeSale.mockRejectedValueOnce(new CentralApiError('O caixa desta venda não está aberto', 409, '/pos/sales/venda-1/finalize'));
    await confirmPayment(store);
    expect(store.state.error).toBe('O caixa desta venda não está aberto');
    expect(rowsIn(store)[0].finalizeOutcomeUnknown).toBe(false);
    expect(guardNewSale(store)).toBeNull();

    inputs.api.finalizeSale.mockRejectedValueOnce(new CentralApiError('Recusado', 422, '/pos/sales/venda-1/finalize'));
    await confirmPayment(store);
    editRow(store, 'id-1', (row) => ({ ...row, method: 'PIX_MANUAL' }));
    erpFinalizes(inputs);
    await confirmPayment(store);
    const keys = finalizeCalls(inputs).map((call) => call[2]);
    expect(keys).toEqual(['id-2', 'id-3', 'id-4']);
    expect(finalizeCalls(inputs)[2][0]).toEqual([expect.objectContaining({ method: 'PIX_MANUAL' })]);

    // The next sale starts with its own key.
    store.set({ sale: saleOf100({ id: 'venda-2' }) });
    openPayment(store);
    await confirmPayment(store);
    expect(finalizeCalls(inputs)[3][2]).toBe('id-6');
  });

  it('an approved card row sent in a finalisation with no answer cannot be cancelled from here', async () => {
    const { store, inputs, tef } = paymentSetup({ online: true });
    openPayment(store);
    store.set({ paymentRows: [tefRow('pag-a', '100')] });
    inputs.api.finalizeSale.mockRejectedValueOnce(new CentralApiTimeoutError('http://erp/api', 30));
    await confirmPayment(store);
    expect(canCancelApprovals(store)).toBe(false);
    await cancelTefApprovals(store);
    expect(tef.cancel).not.toHaveBeenCalled();
    expect(rowsIn(store)[0]).toMatchObject({ reference: 'T-pag-a', finalizeOutcomeUnknown: true });
    erpFinalizes(inputs);
    await confirmPayment(store);
    expect(tef.authorize).toHaveBeenCalledTimes(1);
    const calls = finalizeCalls(inputs);
    expect(calls[1]).toEqual(calls[0]);
    expect(store.state.salesHistory[0]).toMatchObject({ id: 'venda-1', status: 'FINALIZED' });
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

describe('offline finalisation', () => {
  it('a failed write of SALE_COMPLETED stops everything after it: no history, no new sale, no ticket, no drawer', async () => {
    const policy = { enabled: true, allowedPaymentMethods: ['CASH', 'CARD_TEF'], maxOfflineHours: 72 };
    const { store, inputs, tef, hardware } = paymentSetup({
      offlineSnapshot: snapshotFixture({ policy }),
      configuration: { autoPrintNonFiscal: true, openDrawerOnCash: true },
    });
    const print = vi.spyOn(hardware.thermalPrinter, 'print');
    const drawer = vi.spyOn(hardware.cashDrawer, 'open');
    const record = vi.spyOn(store, 'recordOfflineEvent').mockRejectedValueOnce(new Error('Sem espaço em disco'));
    openPayment(store);
    store.set({ paymentRows: [tefRow('pag-a', '60'), { ...tefRow('pag-b', '40'), method: 'CASH', tenderedAmount: '40' }] });
    await confirmPayment(store);

    expect(store.state).toMatchObject({ error: 'Sem espaço em disco', paymentOpen: true, salesHistory: [], finalizing: false });
    expect(store.state.sale).toMatchObject({ id: 'venda-1', status: 'DRAFT' });
    expect(rowsIn(store)[0]).toMatchObject({ id: 'pag-a', reference: 'T-pag-a' });
    expect(guardNewSale(store)).toBe(APPROVED_CHARGE_GUARD_MESSAGE);
    expect(print).not.toHaveBeenCalled();
    expect(drawer).not.toHaveBeenCalled();
    expect(inputs.onNotice).not.toHaveBeenCalled();

    // Confirming again records the sale with the approval already held: the card is not charged twice.
    await confirmPayment(store);
    expect(record).toHaveBeenCalledTimes(2);
    expect(tef.authorize).toHaveBeenCalledTimes(1);
    expect(store.state.salesHistory).toEqual([expect.objectContaining({ id: 'venda-1', status: 'FINALIZED' })]);
    expect(print).toHaveBeenCalledTimes(1);
    expect(drawer).toHaveBeenCalledTimes(1);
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
