// Small fixtures for the workspace's tests: the root's inputs around a fake central API whose calls are
// mocks answering what each test sets, and a snapshot with a few products.
import { vi } from 'vitest';
import type { CentralApiClient } from '../../core/api/CentralApiClient';
import type { OfflineSnapshot } from '../../core/api/types';
import { browserSimulator } from '../../bridge/simulator';
import type { WorkspaceInputs } from '../../core/shell/workspaceSlot';
import { createSimulatedDeviceSet } from '../../devices/simulated';
import type { CashSession, Product, Sale, WorkspaceSnapshot } from '../frame/types';

export type FakeApi = { [K in keyof CentralApiClient]: CentralApiClient[K] extends (...args: infer A) => infer R
  ? ReturnType<typeof vi.fn<(...args: A) => R>> : CentralApiClient[K] };

/** A central API whose every call is a mock; the six refresh reads answer empty data. */
export function fakeApi(): FakeApi {
  const api = {
    posContext: vi.fn(async () => ({ salesChannels: [{ id: 'canal-1' }], warehouses: [{ id: 'dep-1', name: 'Depósito Loja' }] })),
    currentCash: vi.fn(async () => ({})),
    cashHistory: vi.fn(async () => []),
    posCustomers: vi.fn(async () => []),
    posSellers: vi.fn(async () => []),
    sales: vi.fn(async () => []),
  } as Record<string, unknown>;
  return new Proxy(api, {
    get(target, key: string) {
      if (!(key in target)) target[key] = vi.fn(async () => {
        throw new Error(`chamada não esperada: ${key}`);
      });
      return target[key];
    },
  }) as unknown as FakeApi;
}

export const OPEN_CASH: CashSession = {
  id: 'caixa-1',
  status: 'OPEN',
  openingAmount: '100',
  openedAt: '2026-12-15T08:00:00.000Z',
  operator: { id: 'op-1', name: 'Ana Operadora' },
  cashRegister: { id: 'reg-1', name: 'Caixa 01', defaultWarehouseId: 'dep-1' },
  movements: [],
};

export const PRODUCTS: Product[] = [
  { id: 'p-cafe', name: 'Café Torrado 500g', sku: 'CAF-500', barcodes: [{ code: '7891000100103' }], baseUnitId: 'un', suggestedPrice: '18.9', offlinePrice: '17.5' },
  {
    id: 'p-camisa', name: 'Camisa Polo', sku: 'POLO', barcodes: [{ code: '7890000000017' }], baseUnitId: 'un', suggestedPrice: '79.9',
    variants: [
      { id: 'v-p', name: 'Polo P', sku: 'POLO-P', unitId: 'un', suggestedPrice: '79.9', barcodes: [{ code: '7890000000024' }] },
      { id: 'v-m', name: 'Polo M', sku: 'POLO-M', unitId: 'un', suggestedPrice: '82.5', barcodes: [{ code: '7890000000031' }] },
    ],
  },
  { id: 'p-granel', name: 'Queijo a granel', sku: 'QJ-GRANEL', barcodes: [], baseUnitId: 'kg', allowPosPriceOverride: true },
];

export function snapshotFixture(change: Partial<WorkspaceSnapshot> = {}): OfflineSnapshot {
  return {
    terminalId: 't-1',
    tenantId: 'tenant-1',
    companyId: 'c-1',
    businessUnitId: 'bu-1',
    generatedAt: '2026-12-15T07:00:00.000Z',
    context: { salesChannels: [{ id: 'canal-1' }], warehouses: [{ id: 'dep-1', name: 'Depósito Loja' }] },
    currentCash: OPEN_CASH,
    customers: [],
    users: [{ id: 'op-1', name: 'Ana Operadora' }],
    products: PRODUCTS,
    policy: { enabled: true, allowCashOpen: true, allowCashMovements: true, allowedPaymentMethods: ['CASH'], maxOfflineHours: 72, maxOfflineDiscountPct: 10 },
    ...change,
  } as OfflineSnapshot;
}

/** The root's inputs for a configured terminal; `online` false by default (no ERP needed). */
export function workspaceInputs(change: Partial<WorkspaceInputs> = {}): WorkspaceInputs & { api: FakeApi } {
  const bootstrap = browserSimulator.bootstrap();
  const configuration = {
    ...bootstrap.configuration,
    companyId: 'c-1', businessUnitId: 'bu-1', businessUnitName: 'Loja Centro', terminalId: 't-1', terminalName: 'Caixa 01',
  };
  return {
    record: { ...bootstrap, configuration },
    api: fakeApi(),
    terminalId: 't-1',
    companyId: 'c-1',
    businessUnitId: 'bu-1',
    barcodeEvent: { code: '', sequence: 0 },
    hardware: createSimulatedDeviceSet(),
    deviceHealth: [],
    sync: { pending: 0, failed: 0, deadLetter: 0 },
    online: false,
    offlineSnapshot: snapshotFixture(),
    offlineIdentity: { userId: 'op-1', deviceId: bootstrap.device.deviceId },
    configuration,
    updateLabel: 'PREPARED',
    notice: '',
    onNotice: vi.fn(),
    registerCloseGuard: vi.fn(() => () => undefined),
    requestExit: vi.fn(async () => ({ left: true as const, discard: () => null })),
    syncNow: vi.fn(async () => true),
    reportNoAnswer: vi.fn(),
    ...change,
  } as WorkspaceInputs & { api: FakeApi };
}

/** The fake API of a store built from `workspaceInputs()` (the store types it as the real client). */
export function apiOf(store: { inputs: { api: unknown } }): FakeApi {
  return store.inputs.api as FakeApi;
}

/** A sale record as the ERP answers it. */
export function saleFixture(change: Partial<Sale> = {}): Sale {
  return {
    id: 'venda-1', number: '1001', status: 'DRAFT', originalSubtotal: '0', promotionDiscount: '0', manualDiscount: '0',
    total: '0', changeAmount: '0', items: [], discounts: [], payments: [], sellers: [], createdAt: '2026-12-15T09:00:00.000Z',
    ...change,
  };
}
