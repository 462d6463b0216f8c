// The cash drawer after a finalisation: it opens once when the terminal is configured to open it on cash
// and the sale was paid with cash, online and offline alike; never for a sale paid otherwise, never when
// the configuration says no, and never for a payment that was refused.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { snapshotFixture } from '../testing/fixtures';
import { confirmPayment, openPayment } from './paymentFlow';
import type { PaymentMethod, PaymentRow } from './paymentRows';
import { erpFinalizes, paymentSetup, saleOf100 } from './paymentTestKit';

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

const row = (id: string, method: PaymentMethod, amount: string): PaymentRow =>
  ({ id, saleId: 'venda-1', method, amount, tenderedAmount: '', reference: '' });

const CASH = [row('a', 'CASH', '100')];
const PIX = [row('a', 'PIX_MANUAL', '100')];
const SPLIT = [row('a', 'PIX_MANUAL', '60'), row('b', 'CASH', '40')];

const offlineSnapshot = snapshotFixture({
  policy: { enabled: true, allowedPaymentMethods: ['CASH', 'PIX_MANUAL'], maxOfflineHours: 72, maxOfflineDiscountPct: 10 },
});

async function finalise(online: boolean, openDrawerOnCash: boolean, rows: PaymentRow[]) {
  const setup = paymentSetup({ online, offlineSnapshot, configuration: { openDrawerOnCash, autoPrintNonFiscal: false } });
  erpFinalizes(setup.inputs);
  const drawer = vi.spyOn(setup.hardware.cashDrawer, 'open');
  openPayment(setup.store);
  setup.store.set({ paymentRows: rows });
  await confirmPayment(setup.store);
  return { ...setup, drawer };
}

describe('the cash drawer after a finalisation', () => {
  it.each<[string, boolean, PaymentRow[], number]>([
    ['cash, configured to open', true, CASH, 1],
    ['cash and Pix, configured to open', true, SPLIT, 1],
    ['Pix only, configured to open', true, PIX, 0],
    ['cash, configured not to open', false, CASH, 0],
    ['cash and Pix, configured not to open', false, SPLIT, 0],
  ])('%s', async (_case, openDrawerOnCash, rows, opened) => {
    for (const online of [true, false]) {
      const { drawer, store } = await finalise(online, openDrawerOnCash, rows);
      expect({ online, finalised: store.state.salesHistory[0]?.status, opened: drawer.mock.calls.length })
        .toEqual({ online, finalised: 'FINALIZED', opened });
    }
  });

  it('online, the sale as the ERP recorded it decides: no cash payment in its answer, no drawer', async () => {
    const setup = paymentSetup({ online: true, configuration: { openDrawerOnCash: true } });
    erpFinalizes(setup.inputs, { payments: [{ method: 'PIX_MANUAL', amount: '100' }] });
    const drawer = vi.spyOn(setup.hardware.cashDrawer, 'open');
    openPayment(setup.store);
    await confirmPayment(setup.store);
    expect(setup.store.state.salesHistory[0]).toMatchObject({ status: 'FINALIZED' });
    expect(drawer).not.toHaveBeenCalled();
  });

  it('a sale of total zero paid with no payments opens no drawer', async () => {
    for (const online of [true, false]) {
      const setup = paymentSetup({ online, offlineSnapshot, configuration: { openDrawerOnCash: true, autoPrintNonFiscal: false } },
        { sale: saleOf100({ total: '0', originalSubtotal: '0' }) });
      erpFinalizes(setup.inputs, { payments: [] });
      const drawer = vi.spyOn(setup.hardware.cashDrawer, 'open');
      openPayment(setup.store);
      await confirmPayment(setup.store);
      expect({ online, finalised: setup.store.state.salesHistory.length, opened: drawer.mock.calls.length })
        .toEqual({ online, finalised: 1, opened: 0 });
    }
  });

  it('a refused payment opens no drawer', async () => {
    for (const online of [true, false]) {
      const { drawer, store } = await finalise(online, true, [row('a', 'CASH', '99.99')]);
      expect({ online, error: store.state.error, opened: drawer.mock.calls.length })
        .toEqual({ online, error: 'Confira os valores: os pagamentos devem corresponder ao total da venda.', opened: 0 });
    }
  });
});
