// Test fixtures of the payment: a store over the fixture inputs with a scripted TEF, a sale of R$ 100,00
// and an online ERP that finalises what it is sent.
import { vi } from 'vitest';
import type { WorkspaceInputs } from '../../core/shell/workspaceSlot';
import { PayerCheckoutClient } from '../../devices/payer/PayerCheckoutClient';
import { fakePayerPorts } from '../../devices/payer/payerTestKit';
import { createSimulatedDeviceSet } from '../../devices/simulated';
import type { DeviceSet, TefAuthorization, TefRequest, TefTerminal } from '../../devices/types';
import { WorkspaceStore, type WorkspaceState } from '../frame/WorkspaceStore';
import type { Sale, SaleItem } from '../frame/types';
import { OPEN_CASH, saleFixture, workspaceInputs, type FakeApi } from '../testing/fixtures';
import type { PaymentRow } from './paymentRows';

export const NOW = new Date('2026-12-15T10:00:00.000Z');

export const ITEM: SaleItem = {
  id: 'item-1', productId: 'p-cafe', variantId: null, unitId: 'un', sku: 'CAF-500', name: 'Café Torrado 500g',
  quantity: '2', originalUnitPrice: '50', unitPrice: '50', originalTotal: '100', discountTotal: '0', finalTotal: '100',
};

export function saleOf100(change: Partial<Sale> = {}): Sale {
  return saleFixture({ originalSubtotal: '100', total: '100', items: [ITEM], ...change });
}

export type FakeTef = TefTerminal & {
  authorize: ReturnType<typeof vi.fn<(request: TefRequest) => Promise<TefAuthorization>>>;
  cancel: ReturnType<typeof vi.fn<(transactionId: string) => Promise<void>>>;
};

/** Approves every charge with "T-" + the idempotency key unless a test scripts otherwise. */
export function fakeTef(): FakeTef {
  return {
    authorize: vi.fn(async (request: TefRequest) => ({ transactionId: `T-${request.idempotencyKey}`, authorizationCode: '000123' })),
    cancel: vi.fn(async () => {}),
    health: async () => ({ kind: 'TEF', name: 'TEF de teste', status: 'READY' }),
    disconnect: async () => {},
  };
}

export interface PaymentSetup {
  store: WorkspaceStore;
  inputs: WorkspaceInputs & { api: FakeApi };
  tef: FakeTef;
  hardware: DeviceSet;
}

/** A store with the sale of R$ 100,00 current and the cash session open; ids are "id-1", "id-2" … */
export function paymentSetup(change: Partial<Omit<WorkspaceInputs, 'configuration'>> & { configuration?: Partial<WorkspaceInputs['configuration']> } = {}, state: Partial<WorkspaceState> = {}): PaymentSetup {
  const tef = fakeTef();
  const hardware = { ...createSimulatedDeviceSet(), tef };
  const { configuration, ...rest } = change;
  const inputs = workspaceInputs({ hardware, ...rest });
  inputs.configuration = { ...inputs.configuration, ...configuration };
  let next = 0;
  const store = new WorkspaceStore(inputs, {
    now: () => NOW,
    randomUUID: () => `id-${++next}`,
    nextFrame: () => {},
  });
  store.set({ sale: saleOf100(), currentCash: OPEN_CASH, context: { salesChannels: [{ id: 'canal-1' }] }, ...state });
  return { store, inputs, tef, hardware: inputs.hardware };
}

/** Online: the ERP finalises the sale with the payments it was sent. */
export function erpFinalizes(inputs: { api: FakeApi }, change: Partial<Sale> = {}): void {
  inputs.api.finalizeSale.mockImplementation(async (saleId, payments) => ({
    ...saleOf100({ id: saleId }), status: 'FINALIZED', changeAmount: '0', payments: [...payments], ...change,
  }));
  inputs.api.saleReceipt.mockResolvedValue({ title: 'CUPOM', lines: [{ text: 'Venda 1001' }] });
}

export const rowsIn = (store: WorkspaceStore): PaymentRow[] => store.state.paymentRows as PaymentRow[];

/**
 * The payment with the Payer checkout as TEF client: a real client over the in-memory ledger and checkout
 * (fake clock, five seconds of polling), the terminal's scope "c-1:bu-1:t-1", online unless told otherwise.
 */
export function payerSetup(change: Parameters<typeof paymentSetup>[0] = {}, state: Partial<WorkspaceState> = {}) {
  const setup = paymentSetup({ online: true, ...change, configuration: { tefMode: 'PAYER', ...change.configuration } }, state);
  const fakes = fakePayerPorts();
  const payer = new PayerCheckoutClient({ scope: 'c-1:bu-1:t-1', timeoutSeconds: 5 }, fakes.ports);
  setup.hardware.tef = payer;
  return { ...setup, payer, ...fakes };
}
