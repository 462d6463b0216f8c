import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PayerAttempt } from '../../bridge/types';
import { getLastFinalizedSale } from '../../bridge/commands';
import { isEnabled, runCommand } from '../../core/commands/command';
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
  removePaymentRow,
} from './paymentFlow';
import { cancelTefApprovalsCommand, openPaymentCommand, PAYMENT_COMMANDS, removePaymentRowCommand } from './paymentCommands';
import { unknownOutcomeMessage } from './tefCharge';
import { NOT_CONFIRMED_MESSAGE } from './onlineFinalization';
import { erpFinalizes, paymentSetup, rowsIn, saleOf100, type PaymentSetup } from './paymentTestKit';
import { OPEN_CASH, snapshotFixture } from '../testing/fixtures';
import { NOTICE_CLEAR_MS } from '../frame/WorkspaceStore';
import { getDueSyncEvents, listUnfinishedSaleFinalizations } from '../../bridge/commands';
import { CentralApiError, CentralApiTimeoutError, CentralApiUnreachableError } from '../../core/api/CentralApiError';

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
    for (const blocking of [{ discountOpen: true }, { busy: true }, { finalizing: true }, { prompt: { title: 't', label: 'l', input: '', id: 1, errorsFrom: 0 } }]) {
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
    const released = rowsIn(store);
    expect(released.map((row) => [row.reference, row.metadata])).toEqual([['', undefined], ['', undefined]]);
    expect(new Set([...released.map((row) => row.id), 'pag-a', 'pag-b']).size).toBe(4);
    expect(guardNewSale(store)).toBeNull();
    expect(inputs.onNotice).toHaveBeenCalledWith('Aprovações no cartão canceladas. Nenhum valor ficou cobrado por elas.');
  });
});

describe('cancelling approvals and removing rows', () => {
  const cash = (id: string, amount: string): PaymentRow => ({ ...tefRow(id, amount), method: 'CASH' });
  const manualCard = (id: string, amount: string): PaymentRow =>
    ({ ...tefRow(id, amount), method: 'CARD_MANUAL', cardType: 'CREDIT', cardBrand: 'VISA', metadata: { source: 'MANUAL' } });

  it('cancels only the approved TEF rows: unknown outcomes, manual cards and cash stay as they are', async () => {
    const { store, tef } = paymentSetup();
    const unknown = tefRow('pag-u', '20', { tefOutcomeUnknown: true });
    const rows = [cash('pag-c', '10'), tefRow('pag-a', '30', { reference: 'T-a', metadata: { source: 'TEF' } }), unknown, manualCard('pag-m', '15'), tefRow('pag-b', '25', { reference: 'T-b' })];
    store.set({ paymentRows: rows });
    await cancelTefApprovals(store);
    expect(tef.cancel.mock.calls).toEqual([['T-a'], ['T-b']]);
    const after = rowsIn(store);
    expect([after[0], after[2], after[3]]).toEqual([rows[0], unknown, rows[3]]);
    expect([after[1], after[4]].map((row) => [row.method, row.amount, row.reference, row.tefOutcomeUnknown])).toEqual([
      ['CARD_TEF', '30', '', false], ['CARD_TEF', '25', '', false],
    ]);
    // The unknown outcome still holds the sale.
    expect(guardNewSale(store)).toBe(UNKNOWN_CHARGE_GUARD_MESSAGE);
  });

  it.each<[string, PaymentRow[], Partial<Parameters<typeof paymentSetup>[0]>, Partial<{ busy: boolean; finalizing: boolean }>, boolean]>([
    ['an approved TEF row', [tefRow('a', '100', { reference: 'T-a' })], {}, {}, true],
    ['only a TEF row of unknown outcome', [tefRow('a', '100', { tefOutcomeUnknown: true })], {}, {}, false],
    ['only rows without a charge', [cash('a', '50'), manualCard('b', '50'), tefRow('c', '0')], {}, {}, false],
    ['an approved row while a step runs', [tefRow('a', '100', { reference: 'T-a' })], {}, { busy: true }, false],
    ['an approved row during a finalisation', [tefRow('a', '100', { reference: 'T-a' })], {}, { finalizing: true }, false],
    ['an approved row with the Payer checkout', [tefRow('a', '100', { reference: 'T-a' })], { configuration: { tefMode: 'PAYER' } }, {}, false],
  ])('"Cancelar aprovações TEF" with %s: enabled %s', async (_case, rows, inputs, flags, enabled) => {
    const { store, tef } = paymentSetup(inputs);
    store.set({ paymentRows: rows, paymentOpen: true, ...flags });
    expect(isEnabled(cancelTefApprovalsCommand, store)).toBe(enabled);
    await cancelTefApprovals(store);
    expect(tef.cancel).toHaveBeenCalledTimes(enabled ? 1 : 0);
  });

  it.each<[string, PaymentRow[], string, Partial<{ busy: boolean; finalizing: boolean; payerProtected: boolean }>, boolean]>([
    ['a free row beside another', [cash('a', '50'), tefRow('b', '50')], 'b', {}, true],
    ['the only row', [cash('a', '100')], 'a', {}, false],
    ['an approved TEF row', [cash('a', '50'), tefRow('b', '50', { reference: 'T-b' })], 'b', {}, false],
    ['a TEF row of unknown outcome', [cash('a', '50'), tefRow('b', '50', { tefOutcomeUnknown: true })], 'b', {}, false],
    ['the TEF row the Payer protects', [cash('a', '50'), tefRow('b', '50')], 'b', { payerProtected: true }, false],
    ['cash beside the Payer-protected row', [cash('a', '50'), tefRow('b', '50')], 'a', { payerProtected: true }, true],
    ['a free row while a step runs', [cash('a', '50'), tefRow('b', '50')], 'b', { busy: true }, false],
    ['a free row during a finalisation', [cash('a', '50'), tefRow('b', '50')], 'b', { finalizing: true }, false],
  ])('removing %s: %s', (_case, rows, rowId, flags, removed) => {
    const { store } = paymentSetup();
    store.set({ paymentRows: rows, paymentOpen: true, ...flags });
    const command = removePaymentRowCommand(rowId);
    expect(isEnabled(command, store)).toBe(removed);
    removePaymentRow(store, rowId);
    expect(rowsIn(store)).toEqual(removed ? rows.filter((row) => row.id !== rowId) : rows);
  });

  it('an unknown row id removes nothing', () => {
    const { store } = paymentSetup();
    const rows = [cash('a', '50'), cash('b', '50')];
    store.set({ paymentRows: rows });
    expect(isEnabled(removePaymentRowCommand('x'), store)).toBe(false);
    removePaymentRow(store, 'x');
    expect(store.state.paymentRows).toBe(rows);
  });
});

describe('a card charge of unknown outcome', () => {
  it('stays locked when the re-sent charge is stopped before the integrator ("not sent")', async () => {
    const { store, tef, inputs } = paymentSetup({ online: true });
    store.set({ paymentRows: [tefRow('pag-a', '100', { tefOutcomeUnknown: true, cardType: 'DEBIT' })], paymentOpen: true });
    tef.authorize.mockRejectedValueOnce(new Error('TEF ainda não configurado'));
    await confirmPayment(store);
    expect(tef.authorize.mock.calls.map(([request]) => request.idempotencyKey)).toEqual(['pag-a']);
    expect(rowsIn(store)[0]).toMatchObject({ id: 'pag-a', reference: '', tefOutcomeUnknown: true });
    expect(store.state.error).toBe(unknownOutcomeMessage(rowsIn(store)[0], 'TEF ainda não configurado'));
    expect(guardNewSale(store)).toBe(UNKNOWN_CHARGE_GUARD_MESSAGE);
    expect(inputs.api.finalizeSale).not.toHaveBeenCalled();

    // The next confirmation asks for the same transaction again.
    erpFinalizes(inputs);
    await confirmPayment(store);
    expect(tef.authorize.mock.calls.map(([request]) => request.idempotencyKey)).toEqual(['pag-a', 'pag-a']);
    expect(store.state.salesHistory[0]).toMatchObject({ id: 'venda-1', status: 'FINALIZED' });
    // Kept as this terminal's last sale, for the reprint after a restart.
    expect(await getLastFinalizedSale(inputs.terminalId)).toBe('venda-1');
  });

  it('a row charged for the first time is freed by the same failure (nothing was sent)', async () => {
    const { store, tef } = paymentSetup({ online: true });
    store.set({ paymentRows: [tefRow('pag-a', '100')], paymentOpen: true });
    tef.authorize.mockRejectedValueOnce(new Error('TEF ainda não configurado'));
    await confirmPayment(store);
    expect(rowsIn(store)[0].tefOutcomeUnknown).toBe(false);
    expect(store.state.error).toBe('TEF ainda não configurado');
    expect(guardNewSale(store)).toBeNull();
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

    // The next sale starts with its own key (the fake ERP's refresh after the finalisation answers no cash
    // session: the next sale has the open one).
    store.set({ sale: saleOf100({ id: 'venda-2' }), currentCash: OPEN_CASH });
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

    expect(store.state).toMatchObject({
      error: expect.stringMatching(/^Sem espaço em disco/), paymentOpen: true, salesHistory: [], finalizing: false,
    });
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

describe('the change after the sale', () => {
  const cashRow = (tendered: string, change: Partial<PaymentRow> = {}): PaymentRow =>
    ({ id: 'r-1', saleId: 'venda-1', method: 'CASH', amount: '100.00', tenderedAmount: tendered, reference: '', ...change });
  const policy = { enabled: true, allowedPaymentMethods: ['CASH', 'PIX_MANUAL'], maxOfflineHours: 72 };

  it.each<[string, boolean, PaymentRow, boolean, { saleNumber: string; amount: string } | null, RegExp | '']>([
    ['online, cash', true, cashRow('150.00'), false, { saleNumber: '1001', amount: '50.00' }, ''],
    ['online, cash, the receipt not printed', true, cashRow('150.00'), true, { saleNumber: '1001', amount: '50.00' }, /impressão falhou: Sem papel/],
    ['offline, cash', false, cashRow('120.00'), false, { saleNumber: '1001', amount: '20' }, ''],
    ['offline, cash, the ticket not printed', false, cashRow('100.00'), true, { saleNumber: '1001', amount: '0' }, /impressão falhou: Sem papel/],
    ['online, no cash: no change to show', true, cashRow('', { method: 'PIX_MANUAL' }), false, null, ''],
  ])('%s', async (_case, online, row, printFails, change, error) => {
    const { store, inputs, hardware } = paymentSetup(
      { online, offlineSnapshot: snapshotFixture({ policy }), configuration: { autoPrintNonFiscal: true } },
      { paymentRows: [row], paymentOpen: true },
    );
    // The ERP reckons the change from what was handed over, as the terminal does offline.
    erpFinalizes(inputs, { changeAmount: online ? '50.00' : '0' });
    if (printFails) vi.spyOn(hardware.thermalPrinter, 'print').mockRejectedValue(new Error('Sem papel'));
    await confirmPayment(store);
    expect(store.state.salesHistory[0]).toMatchObject({ status: 'FINALIZED' });
    expect(store.state.lastChange).toEqual(change && { ...change, saleNumber: store.state.salesHistory[0].number });
    if (error) expect(store.state.error).toMatch(error);
    else expect(store.state.error).toBe('');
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

describe('offline finalisation against the store', () => {
  const cashPaid = (): PaymentRow => ({ id: 'r-1', saleId: 'venda-1', method: 'CASH', amount: '100.00', tenderedAmount: '100.00', reference: '' });
  const offlineSetup = () => paymentSetup(
    { offlineSnapshot: snapshotFixture({ policy: { enabled: true, allowedPaymentMethods: ['CASH'], maxOfflineHours: 72 } }) },
    { paymentRows: [cashPaid()], paymentOpen: true },
  );
  const FULL = 'Sem espaço em disco: a venda não foi gravada. Libere espaço no disco do terminal e tente novamente.';

  it.each<[string, (setup: PaymentSetup) => void]>([
    ['the mark before the sale', () => {
      vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
        throw Object.assign(new Error("Setting the value of 'x' exceeded the quota."), { name: 'QuotaExceededError' });
      });
    }],
    ['the sale itself', (setup) => {
      vi.spyOn(setup.store, 'recordOfflineEvent').mockRejectedValue('Sem espaço em disco: o banco local não gravou a operação (database or disk is full)');
    }],
  ])('a full disk refusing %s: said in Portuguese, nothing claimed, nothing left behind', async (_case, fill) => {
    const setup = offlineSetup();
    fill(setup);
    await confirmPayment(setup.store);
    vi.mocked(Storage.prototype.setItem).mockRestore?.();
    expect(setup.store.state).toMatchObject({ error: FULL, salesHistory: [], paymentOpen: true });
    expect(setup.store.state.sale?.id).toBe('venda-1');
    expect(setup.inputs.onNotice).not.toHaveBeenCalled();
    expect(await getDueSyncEvents()).toEqual([]);
    await waitForMarks([]);
  });

  it('the mark stays while the notice is on screen, so a stop then is still reported; then it goes', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const setup = offlineSetup();
      await confirmPayment(setup.store);
      expect(setup.inputs.onNotice).toHaveBeenCalledWith('Venda 1001 concluída offline e pendente de sincronização.');
      expect((await getDueSyncEvents()).map((event) => event.eventType)).toEqual(['SALE_COMPLETED']);
      await vi.advanceTimersByTimeAsync(NOTICE_CLEAR_MS - 1);
      const marks = await listUnfinishedSaleFinalizations();
      expect(marks.map(({ saleId, recordedStatus }) => ({ saleId, recordedStatus }))).toEqual([{ saleId: 'venda-1', recordedStatus: 'PENDING' }]);
      await vi.advanceTimersByTimeAsync(1);
      await waitForMarks([]);
    } finally {
      vi.useRealTimers();
    }
  });
});

async function waitForMarks(expected: unknown[]): Promise<void> {
  await vi.waitFor(async () => expect(await listUnfinishedSaleFinalizations()).toEqual(expected));
}
