// The open sale's card rows kept in the store (here the browser simulator's) across a restart: written
// before the card is charged, updated by every outcome, removed when the sale is recorded or the charges
// released, and taken up by a new workspace so that confirming records the sale once with the same keys.
import { CentralApiError } from '../../core/api/CentralApiError';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getSalePaymentState, saveSalePaymentState } from '../../bridge/commands';
import { browserSimulator } from '../../bridge/simulator';
import { snapshotFixture } from '../testing/fixtures';
import { KEEP_BEFORE_CHARGE_FAILED, UNREADABLE_KEPT_MESSAGE, type KeptPayment } from './keptPayment';
import { FOREIGN_CHARGE_MESSAGE, cancelTefApprovals, confirmPayment, guardNewSale, openPayment, restoreKeptPayment } from './paymentFlow';
import type { PaymentRow } from './paymentRows';
import { erpFinalizes, payerSetup, paymentSetup, rowsIn, saleOf100 } from './paymentTestKit';

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

const TIMED_OUT = 'O integrador TEF demorou demais para responder.';

async function kept(): Promise<KeptPayment | null> {
  return ((await getSalePaymentState())?.payload ?? null) as KeptPayment | null;
}

/** The sale of R$ 100,00 paid with one TEF row of the whole amount, the dialog open. */
function cardPayment(change: Parameters<typeof paymentSetup>[0] = {}) {
  const setup = paymentSetup({ online: true, ...change });
  openPayment(setup.store);
  setup.store.set({ paymentRows: rowsIn(setup.store).map((row) => ({ ...row, method: 'CARD_TEF' as const, tenderedAmount: '' })) });
  return setup;
}

describe('keeping the card rows', () => {
  it('writes them before the charge, with every outcome, and removes them once the sale is recorded', async () => {
    const { store, inputs, tef } = cardPayment();
    const keptAtCharge: (KeptPayment | null)[] = [];
    tef.authorize.mockImplementationOnce(async () => {
      keptAtCharge.push(await kept());
      throw new Error(TIMED_OUT);
    });
    await confirmPayment(store);
    // Before the charge: the row as sent (locked, the type it is charged as) with the sale; no finalisation yet.
    expect(keptAtCharge[0]).toMatchObject({
      sale: { id: 'venda-1' },
      saleIsLocal: false,
      rows: [{ id: 'id-1', method: 'CARD_TEF', cardType: 'DEBIT', reference: '', tefOutcomeUnknown: true }],
      finalize: null,
    });
    // No answer: kept as unknown.
    expect((await kept())?.rows).toMatchObject([{ id: 'id-1', tefOutcomeUnknown: true }]);

    // The retry is approved, the ERP does not answer: the approval is kept.
    inputs.api.finalizeSale.mockRejectedValueOnce(new Error('Tempo esgotado ao falar com o TAVRIN'));
    await confirmPayment(store);
    expect(tef.authorize.mock.calls.map(([request]) => request.idempotencyKey)).toEqual(['id-1', 'id-1']);
    expect((await kept())?.rows).toMatchObject([{ id: 'id-1', reference: 'T-id-1', tefOutcomeUnknown: false }]);
    // The finalisation sent is kept with the rows, under the key it was sent with.
    const sentKey = inputs.api.finalizeSale.mock.calls[0][3];
    expect((await kept())?.finalize).toEqual({
      request: { saleId: 'venda-1', payments: inputs.api.finalizeSale.mock.calls[0][1], issueFiscal: false }, key: sentKey,
    });

    erpFinalizes(inputs);
    await confirmPayment(store);
    expect(store.state.salesHistory[0]).toMatchObject({ id: 'venda-1', status: 'FINALIZED' });
    expect(await kept()).toBeNull();
  });

  it('a refused charge leaves nothing kept', async () => {
    const { store, tef } = cardPayment();
    tef.authorize.mockRejectedValueOnce(new Error('Cartão recusado: saldo insuficiente'));
    await confirmPayment(store);
    expect(rowsIn(store)[0]).toMatchObject({ id: 'id-1', tefOutcomeUnknown: false, reference: '' });
    expect(await kept()).toBeNull();
  });

  it('a failed write charges nothing and leaves the row free', async () => {
    const { store, tef, inputs } = cardPayment();
    vi.spyOn(browserSimulator, 'saveSalePaymentState').mockImplementation(() => {
      throw new Error('database or disk is full');
    });
    await confirmPayment(store);
    expect(tef.authorize).not.toHaveBeenCalled();
    expect(inputs.api.finalizeSale).not.toHaveBeenCalled();
    expect(store.state.error).toBe(`${KEEP_BEFORE_CHARGE_FAILED} (Sem espaço em disco: a operação não foi gravada. Libere espaço no disco do terminal e tente novamente).`);
    expect(rowsIn(store)[0].tefOutcomeUnknown).toBeFalsy();
    expect(guardNewSale(store)).toBeNull();
  });

  it('cancelling the approvals removes the kept rows once none holds a charge', async () => {
    const { store, inputs, tef } = cardPayment();
    store.set({ paymentRows: [
      { ...rowsIn(store)[0], id: 'pag-a', amount: '60.00' },
      { ...rowsIn(store)[0], id: 'pag-b', amount: '40.00' },
    ] });
    // The ERP refuses the sale for sure (an answer whose outcome is unknown would lock the approvals).
    inputs.api.finalizeSale.mockRejectedValue(new CentralApiError('Venda com divergência', 422, '/pos/sales/venda-1/finalize'));
    await confirmPayment(store);
    expect((await kept())?.rows.map((row) => row.reference)).toEqual(['T-pag-a', 'T-pag-b']);

    tef.cancel.mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error('O integrador TEF respondeu com erro HTTP 409.'));
    await cancelTefApprovals(store);
    expect((await kept())?.rows.map((row) => row.reference)).toEqual(['', 'T-pag-b']);
    await cancelTefApprovals(store);
    expect(await kept()).toBeNull();
  });

  it('the Payer checkout keeps its own ledger: nothing is kept here', async () => {
    const { store, payer } = payerSetup();
    store.set({ paymentRows: [{ id: 'pag-p', saleId: 'venda-1', method: 'CARD_TEF', amount: '100.00', tenderedAmount: '', reference: '', cardType: 'DEBIT' }], paymentOpen: true });
    vi.spyOn(payer, 'authorize').mockRejectedValue(new Error(TIMED_OUT));
    await confirmPayment(store);
    expect(rowsIn(store)[0].tefOutcomeUnknown).toBe(true);
    expect(await kept()).toBeNull();
  });

  it('an offline sale recorded in the outbox takes its kept rows with it', async () => {
    const policy = { enabled: true, allowedPaymentMethods: ['CASH', 'CARD_TEF'], maxOfflineHours: 72 };
    const { store, tef } = cardPayment({ online: false, offlineSnapshot: snapshotFixture({ policy }) });
    store.set({ saleIsLocal: true });
    const keptAtCharge: (KeptPayment | null)[] = [];
    tef.authorize.mockImplementationOnce(async (request) => {
      keptAtCharge.push(await kept());
      return { transactionId: `T-${request.idempotencyKey}`, authorizationCode: '1' };
    });
    await confirmPayment(store);
    expect(keptAtCharge[0]).toMatchObject({ saleIsLocal: true, rows: [{ id: 'id-1', tefOutcomeUnknown: true }] });
    expect(store.state.salesHistory[0]).toMatchObject({ id: 'venda-1' });
    expect(await kept()).toBeNull();
  });
});

describe('taking up the kept rows when the workspace starts', () => {
  it('an approval whose sale was not recorded: the same sale and rows, recorded once with the same keys', async () => {
    const before = cardPayment();
    before.inputs.api.finalizeSale.mockRejectedValueOnce(new Error('Tempo esgotado ao falar com o TAVRIN'));
    await confirmPayment(before.store);
    const firstKey = (before.inputs.api.finalizeSale.mock.calls[0] as unknown[])[3];

    // A new workspace on the same store, as after a crash; the ERP still holds the sale open.
    const after = paymentSetup({ online: true }, { sale: null });
    after.inputs.api.sale.mockResolvedValue(saleOf100({ number: '1001' }));
    erpFinalizes(after.inputs);
    await restoreKeptPayment(after.store);
    expect(after.store.state).toMatchObject({ sale: { id: 'venda-1' }, paymentOpen: true, saleIsLocal: false });
    expect(rowsIn(after.store)).toMatchObject([{ id: 'id-1', reference: 'T-id-1' }]);
    expect(after.inputs.onNotice).toHaveBeenCalledWith(
      'Venda 1001 retomada com pagamento no cartão ainda não gravado. Confirme o pagamento para concluí-la; não cobre o cliente de outra forma.',
    );
    expect(guardNewSale(after.store)).not.toBeNull();

    await confirmPayment(after.store);
    expect(after.tef.authorize).not.toHaveBeenCalled();
    const [saleId, payments, , key] = after.inputs.api.finalizeSale.mock.calls[0] as unknown as [string, { reference?: string; idempotencyKey: string }[], boolean, string];
    expect([saleId, key]).toEqual(['venda-1', firstKey]);
    expect(payments).toMatchObject([{ method: 'CARD_TEF', reference: 'T-id-1', idempotencyKey: 'id-1' }]);
    expect(after.store.state.salesHistory[0]).toMatchObject({ id: 'venda-1', status: 'FINALIZED' });
    expect(await kept()).toBeNull();
  });

  it('a charge of unknown outcome is asked again with the same key', async () => {
    const before = cardPayment();
    before.tef.authorize.mockRejectedValueOnce(new Error(TIMED_OUT));
    await confirmPayment(before.store);

    const after = paymentSetup({ online: true }, { sale: null });
    after.inputs.api.sale.mockRejectedValue(new Error('Tempo esgotado ao falar com o TAVRIN'));
    erpFinalizes(after.inputs);
    await restoreKeptPayment(after.store);
    expect(rowsIn(after.store)).toMatchObject([{ id: 'id-1', tefOutcomeUnknown: true, cardType: 'DEBIT' }]);
    await confirmPayment(after.store);
    expect(after.tef.authorize.mock.calls.map(([request]) => [request.idempotencyKey, request.cardType])).toEqual([['id-1', 'DEBIT']]);
    expect(after.inputs.api.finalizeSale).toHaveBeenCalledTimes(1);
    expect(await kept()).toBeNull();
  });

  it.each<[string, () => Promise<void>, Parameters<typeof paymentSetup>[1], string]>([
    ['an unreadable record', () => saveSalePaymentState('venda-1', { rows: 'nada' }), { sale: null }, UNREADABLE_KEPT_MESSAGE],
    ['another sale already on screen', () => saveSalePaymentState('venda-1', {
      sale: saleOf100(), saleIsLocal: false, issueFiscal: false, finalize: null,
      rows: [{ id: 'pag-a', saleId: 'venda-1', method: 'CARD_TEF', amount: '100.00', tenderedAmount: '', reference: 'T-1' } satisfies PaymentRow],
    }), { sale: saleOf100({ id: 'venda-2' }) }, FOREIGN_CHARGE_MESSAGE],
  ])('%s is said and nothing is replaced', async (_case, write, state, message) => {
    await write();
    const { store } = paymentSetup({}, state);
    const saleBefore = store.state.sale;
    await restoreKeptPayment(store);
    expect(store.state).toMatchObject({ error: message, paymentOpen: false, sale: saleBefore });
    expect(await getSalePaymentState()).not.toBeNull();
  });

  it('with nothing kept, nothing changes', async () => {
    const { store, inputs } = paymentSetup({}, { sale: null });
    const before = store.state;
    await restoreKeptPayment(store);
    expect(store.state).toBe(before);
    expect(inputs.onNotice).not.toHaveBeenCalled();
  });
});
