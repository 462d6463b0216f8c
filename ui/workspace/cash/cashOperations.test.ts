import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceInputs } from '../../core/shell/workspaceSlot';
import type { PromptRequest, WorkspaceState } from '../frame/WorkspaceStore';
import { WorkspaceStore } from '../frame/WorkspaceStore';
import { OPEN_CASH, saleFixture, snapshotFixture, workspaceInputs } from '../testing/fixtures';
import {
  changeCashOperator,
  closeCashSession,
  DRAWER_FAILED,
  DRAWER_OPENED_NOTICE,
  openCashSession,
  openDrawerOutsideSale,
  recordCashMovement,
  resumeKeptMovement,
  resumeMovementOnline,
  showCashReport,
} from './cashOperations';
import { KEEP_MOVEMENT_FAILED, UNREADABLE_MOVEMENT_MESSAGE } from './keptMovement';
import { getCashMovementInFlight, keepCashMovementInFlight } from '../../bridge/commands';
import { CentralApiError, CentralApiTimeoutError } from '../../core/api/CentralApiError';
import { UNSETTLED_REQUEST_MESSAGE } from '../frame/pendingKeys';
import { formatMoney } from '../format/format';
import type { Sale } from '../frame/types';
import { PARTIAL_SALES_NOTE } from './cashSlips';
import {
  COUNTED_AMOUNT_INVALID,
  MOVEMENT_AMOUNT_INVALID,
  OFFLINE_CLOSE_REFUSED,
  OFFLINE_MOVEMENT_REFUSED,
  OFFLINE_OPEN_REFUSED,
  OFFLINE_OPERATOR_REFUSED,
  OPENING_AMOUNT_INVALID,
  SYNCING_BEFORE_CLOSE,
  unsyncedBeforeClose,
  WAREHOUSE_MISSING,
} from './cashRules';
import { browserSimulator, readBrowserState } from '../../bridge/simulator';
import { openDrawerCommand } from './cashCommands';

// The native PIN check (the manager for 24681357, else its refusals); the tests run as the browser simulator,
// which has none, unless `pinCheck.available` is turned on.
const MANAGER_PIN = '24681357';
const LOCKED_PIN = '99999999';
const WRONG_PIN_MESSAGE = 'PIN inválido. Restam 4 tentativa(s)';
const LOCKED_MESSAGE = 'PIN bloqueado por 15 minutos após tentativas inválidas';
const pinCheck = vi.hoisted(() => ({ available: false }));
// Set to make the local store refuse to keep a cash movement in flight.
const keepFault = vi.hoisted(() => ({ failure: null as Error | null }));
vi.mock('../../bridge/commands', async (original) => {
  const actual = await original<typeof import('../../bridge/commands')>();
  return {
    ...actual,
    keepCashMovementInFlight: (terminalId: string, movement: Record<string, unknown> | null) =>
      (keepFault.failure ? Promise.reject(keepFault.failure) : actual.keepCashMovementInFlight(terminalId, movement)),
    administrativePinCheckAvailable: () => pinCheck.available,
    verifyAdministrativePin: async (pin: string) => {
      if (pin === '24681357') return { id: 'mgr-1', name: 'Gerente Ana' };
      throw new Error(pin === '99999999' ? 'PIN bloqueado por 15 minutos após tentativas inválidas' : 'PIN inválido. Restam 4 tentativa(s)');
    },
  };
});

// Each answer to the manager PIN dialog: the PIN typed, whether the action goes ahead, the error shown,
// the levels of the authorisation log rows.
const PIN_ANSWERS: [string, string | undefined, boolean, string, string[]][] = [
  ['no PIN (cancelled)', undefined, false, '', []],
  ['a wrong PIN', '11112222', false, WRONG_PIN_MESSAGE, ['WARN']],
  ['a PIN while locked out', LOCKED_PIN, false, LOCKED_MESSAGE, ['WARN']],
  ['the manager PIN', MANAGER_PIN, true, '', ['INFO']],
];

function enqueuePending(eventId: string): void {
  browserSimulator.enqueueSyncEvent({
    eventId, aggregateId: 'caixa-1', aggregateType: 'CashSession', eventType: 'CASH_SUPPLY', payload: {},
    tenantId: 'tn-1', companyId: 'c-1', businessUnitId: 'bu-1', terminalId: 't-1', userId: 'op-1',
    deviceId: 'd', occurredAt: '2026-01-01T00:00:00.000Z', createdAt: '2026-01-01T00:00:00.000Z', idempotencyKey: `k-${eventId}`,
  });
}

beforeEach(() => {
  localStorage.clear();
  pinCheck.available = false;
  keepFault.failure = null;
});

/** A workspace store with an open session and the fixture's context; prompts answer from `answers` in turn. */
function setup(change: Partial<WorkspaceInputs> = {}, state: Partial<WorkspaceState> = {}, answers: (string | undefined)[] = []) {
  const inputs = workspaceInputs(change);
  let drawn = 0;
  const store = new WorkspaceStore(inputs, {
    randomUUID: () => `uuid-${++drawn}`,
    now: () => new Date('2026-12-15T12:00:00.000Z'),
    nextFrame: () => {},
  });
  store.set({ context: snapshotFixture().context ?? null, currentCash: OPEN_CASH, ...state });
  const asked: PromptRequest[] = [];
  vi.spyOn(store, 'prompt').mockImplementation(async (request) => {
    asked.push(request);
    return answers.shift();
  });
  const drawer = vi.spyOn(inputs.hardware.cashDrawer, 'open');
  const record = vi.spyOn(store, 'recordOfflineEvent');
  return { store, inputs, api: inputs.api, asked, drawer, record };
}

describe('opening', () => {
  it('online: sends the chosen warehouse and the float as a number, takes the answer, opens the drawer', async () => {
    const { store, api, drawer, inputs } = setup({ online: true }, { currentCash: null });
    api.openCash.mockResolvedValue({ ...OPEN_CASH, id: 'caixa-2' });
    await openCashSession(store, { warehouseId: 'dep-1', amount: '150.50' });
    expect(api.openCash).toHaveBeenCalledWith({ terminalId: 't-1', warehouseId: 'dep-1', openingAmount: 150.5, idempotencyKey: 'uuid-1' });
    expect(store.state.currentCash?.id).toBe('caixa-2');
    expect(drawer).toHaveBeenCalledTimes(1);
    expect(inputs.onNotice).toHaveBeenLastCalledWith('Caixa aberto com sucesso.');
  });

  it('offline: records CASH_OPENED with the offline session as its state, takes it as current, opens the drawer', async () => {
    const { store, record, drawer, inputs } = setup({}, { currentCash: null });
    await openCashSession(store, { warehouseId: 'dep-1', amount: '80' });
    const session = store.state.currentCash!;
    expect(session).toMatchObject({ id: 'uuid-1', status: 'OPEN', openingAmount: '80', operator: { id: 'op-1', name: 'Operador offline' } });
    expect(record).toHaveBeenCalledWith('CashSession', 'uuid-1', 'CASH_OPENED',
      { cashSessionId: 'uuid-1', warehouseId: 'dep-1', openingAmount: 80 }, session);
    expect(drawer).toHaveBeenCalledTimes(1);
    expect(inputs.onNotice).toHaveBeenLastCalledWith('Caixa offline aberto em Depósito Loja.');
  });

  it.each<[string, Partial<WorkspaceInputs>, { warehouseId: string; amount: string }, string]>([
    ['policy disabled', { offlineSnapshot: snapshotFixture({ policy: { enabled: false, allowCashOpen: true } }) }, { warehouseId: 'dep-1', amount: '10' }, OFFLINE_OPEN_REFUSED],
    ['opening not allowed', { offlineSnapshot: snapshotFixture({ policy: { enabled: true, allowCashOpen: false } }) }, { warehouseId: 'dep-1', amount: '10' }, OFFLINE_OPEN_REFUSED],
    ['no snapshot', { offlineSnapshot: undefined }, { warehouseId: 'dep-1', amount: '10' }, OFFLINE_OPEN_REFUSED],
    ['negative float', { online: true }, { warehouseId: 'dep-1', amount: '-1' }, OPENING_AMOUNT_INVALID],
    ['no warehouse', { online: true }, { warehouseId: '', amount: '10' }, WAREHOUSE_MISSING],
  ])('refused (%s): the message shows and nothing is sent, recorded or opened', async (_, change, form, message) => {
    const { store, api, record, drawer } = setup(change, { currentCash: null });
    await openCashSession(store, form);
    expect(store.state.error).toBe(message);
    expect(api.openCash).not.toHaveBeenCalled();
    expect(record).not.toHaveBeenCalled();
    expect(drawer).not.toHaveBeenCalled();
    expect(store.state.currentCash).toBeNull();
  });

  it('a drawer that does not open is reported; the session stays open', async () => {
    const { store, drawer } = setup({}, { currentCash: null });
    drawer.mockRejectedValue(new Error('porta serial ocupada'));
    await openCashSession(store, { warehouseId: 'dep-1', amount: '10' });
    expect(store.state.currentCash?.status).toBe('OPEN');
    expect(store.state.error).toBe(`${DRAWER_FAILED}: porta serial ocupada`);
  });
});

describe('supply and withdrawal', () => {
  it('asks the amount and the reason with the given prompts', async () => {
    const { store, asked } = setup({}, {}, ['10', 'Troco']);
    await recordCashMovement(store, 'supply');
    expect(asked).toEqual([
      { title: 'Registrar suprimento', label: 'Valor', inputType: 'number', required: true },
      { title: 'Justificativa da movimentação', label: 'Motivo' },
    ]);
    await recordCashMovement(store, 'withdrawal');
    expect(asked[2].title).toBe('Registrar sangria');
  });

  it.each<['supply' | 'withdrawal', boolean, number]>([
    ['supply', true, 0],
    ['withdrawal', true, 1],
    ['supply', false, 0],
    ['withdrawal', false, 1],
  ])('%s online=%s opens the drawer %i time(s)', async (kind, online, opened) => {
    const { store, api, drawer } = setup({ online }, {}, ['25', 'Motivo']);
    api.cashMovement.mockResolvedValue(undefined);
    await recordCashMovement(store, kind);
    expect(store.state.error).toBe('');
    expect(drawer).toHaveBeenCalledTimes(opened);
  });

  it('online: sends amount, reason and key, then refreshes', async () => {
    const { store, api } = setup({ online: true }, {}, ['25.5', 'Depósito bancário']);
    api.cashMovement.mockResolvedValue(undefined);
    await recordCashMovement(store, 'withdrawal');
    expect(api.cashMovement).toHaveBeenCalledWith('caixa-1', 'withdrawal', { amount: 25.5, reason: 'Depósito bancário', idempotencyKey: 'uuid-1' });
    expect(api.sales).toHaveBeenCalledTimes(1);
  });

  it.each<[string | undefined, object]>([
    [undefined, { amount: 5 }],
    ['', { amount: 5, reason: '' }],
  ])('reason answered %j: online body and offline payload agree', async (reason, expected) => {
    const online = setup({ online: true }, {}, ['5', reason]);
    online.api.cashMovement.mockResolvedValue(undefined);
    await recordCashMovement(online.store, 'supply');
    const { idempotencyKey, ...body } = online.api.cashMovement.mock.calls[0][2];
    expect(idempotencyKey).toBe('uuid-1');
    expect(JSON.parse(JSON.stringify(body))).toEqual(expected);

    const offline = setup({}, {}, ['5', reason]);
    await recordCashMovement(offline.store, 'supply');
    expect(offline.record).toHaveBeenCalledWith('CashSession', 'caixa-1', 'CASH_SUPPLY_RECORDED', { cashSessionId: 'caixa-1', ...expected });
    expect(offline.inputs.onNotice).toHaveBeenLastCalledWith('Suprimento registrado offline.');
  });

  it.each<[string | undefined]>([[undefined], ['']])('an amount answered %j stops before the reason', async (answer) => {
    const { store, asked, api, record } = setup({ online: true }, {}, [answer]);
    await recordCashMovement(store, 'withdrawal');
    expect(asked).toHaveLength(1);
    expect(store.state.error).toBe('');
    expect(api.cashMovement).not.toHaveBeenCalled();
    expect(record).not.toHaveBeenCalled();
  });

  it.each<[string, boolean]>([
    ['0', true], ['-10', true], ['0.001', true], ['abc', true], ['1e5', true],
    ['0', false], ['-10', false],
  ])('amount %j (online=%s) is refused before anything is recorded or sent', async (amount, online) => {
    const { store, asked, api, record, drawer } = setup({ online }, {}, [amount, 'x']);
    await recordCashMovement(store, 'withdrawal');
    expect(store.state.error).toBe(MOVEMENT_AMOUNT_INVALID);
    expect(asked).toHaveLength(1);
    expect(api.cashMovement).not.toHaveBeenCalled();
    expect(record).not.toHaveBeenCalled();
    expect(drawer).not.toHaveBeenCalled();
  });

  it.each<[string, Partial<WorkspaceInputs>, string]>([
    ['movements not allowed', { offlineSnapshot: snapshotFixture({ policy: { enabled: true, allowCashMovements: false } }) }, OFFLINE_MOVEMENT_REFUSED],
    ['no snapshot', { offlineSnapshot: undefined }, OFFLINE_MOVEMENT_REFUSED],
  ])('offline refused (%s)', async (_, change, message) => {
    const { store, record, drawer } = setup(change, {}, ['10', 'x']);
    await recordCashMovement(store, 'withdrawal');
    expect(store.state.error).toBe(message);
    expect(record).not.toHaveBeenCalled();
    expect(drawer).not.toHaveBeenCalled();
  });

  it('offline, allowed movements are recorded even with the policy disabled', async () => {
    const { store, record } = setup({ offlineSnapshot: snapshotFixture({ policy: { enabled: false, allowCashMovements: true } }) }, {}, ['10', 'x']);
    await recordCashMovement(store, 'withdrawal');
    expect(record).toHaveBeenCalledWith('CashSession', 'caixa-1', 'CASH_WITHDRAWAL_RECORDED', { cashSessionId: 'caixa-1', amount: 10, reason: 'x' });
  });

  it('without an open session nothing is asked', async () => {
    const { store, asked } = setup({}, { currentCash: null });
    await recordCashMovement(store, 'supply');
    expect(asked).toEqual([]);
  });
});

describe('a failed outbox write stops the offline flow', () => {
  it.each<[string, (store: WorkspaceStore) => Promise<void>, Partial<WorkspaceState>]>([
    ['opening', (store) => openCashSession(store, { warehouseId: 'dep-1', amount: '10' }), { currentCash: null }],
    ['withdrawal', (store) => recordCashMovement(store, 'withdrawal'), {}],
    ['supply', (store) => recordCashMovement(store, 'supply'), {}],
  ])('%s: error shown, session unchanged, no drawer, no notice', async (_, run, state) => {
    const { store, record, drawer, inputs } = setup({}, state, ['10', 'x']);
    const before = store.state.currentCash;
    record.mockRejectedValue(new Error('database is locked'));
    await run(store);
    expect(store.state.error).toBe('database is locked');
    expect(store.state.currentCash).toBe(before);
    expect(drawer).not.toHaveBeenCalled();
    expect(inputs.onNotice).not.toHaveBeenCalled();
  });
});

describe('one idempotency key per pending money operation', () => {
  type Case = [string, 'openCash' | 'cashMovement' | 'closeCash', Partial<WorkspaceState>, (store: WorkspaceStore) => Promise<void>, (call: unknown[]) => string];
  const lastArg = (call: unknown[]) => (call[call.length - 1] as { idempotencyKey: string }).idempotencyKey;
  it.each<Case>([
    ['opening', 'openCash', { currentCash: null }, (store) => openCashSession(store, { warehouseId: 'dep-1', amount: '10' }), lastArg],
    ['withdrawal', 'cashMovement', {}, (store) => recordCashMovement(store, 'withdrawal'), lastArg],
    ['closing', 'closeCash', {}, (store) => closeCashSession(store), lastArg],
  ])('%s: a retry after a lost answer re-sends the key; the next operation draws a new one', async (_, method, state, run, keyOf) => {
    const { store, api } = setup({ online: true }, state, ['10', 'x', '10', 'x', '10', 'x']);
    const call = api[method] as unknown as ReturnType<typeof vi.fn>;
    call.mockRejectedValueOnce(new Error('Tempo de resposta do servidor esgotado'))
      .mockResolvedValueOnce({ ...OPEN_CASH, differenceAmount: '0' })
      .mockResolvedValueOnce({ ...OPEN_CASH, differenceAmount: '0' });
    await run(store);
    expect(store.state.error).toBe('Tempo de resposta do servidor esgotado');
    await run(store);
    expect(store.state.error).toBe('');
    store.set({ currentCash: state.currentCash === null ? null : OPEN_CASH });
    await run(store);
    const keys = call.mock.calls.map(keyOf);
    expect(keys[0]).toBe(keys[1]);
    expect(keys[2]).not.toBe(keys[1]);
  });

  it('a changed amount is a new operation with a new key', async () => {
    const { store, api } = setup({ online: true }, {}, ['10', 'x', '12', 'x']);
    api.cashMovement.mockRejectedValue(new Error('Tempo de resposta do servidor esgotado'));
    await recordCashMovement(store, 'supply');
    await recordCashMovement(store, 'supply');
    const [first, second] = api.cashMovement.mock.calls.map((call) => call[2].idempotencyKey);
    expect(second).not.toBe(first);
  });
});

describe('closing', () => {
  it('offline is refused before any prompt', async () => {
    const { store, asked } = setup();
    await closeCashSession(store);
    expect(store.state.error).toBe(OFFLINE_CLOSE_REFUSED);
    expect(asked).toEqual([]);
  });

  it('sends the count (note absent when cancelled), drops the session, the sale and a pending "3*", shows the difference', async () => {
    const { store, api, asked, inputs } = setup({ online: true }, { sale: saleFixture(), view: 'SALE', searchText: '3*' }, ['180', undefined]);
    api.closeCash.mockResolvedValue({ ...OPEN_CASH, status: 'CLOSED', differenceAmount: '-20' });
    await closeCashSession(store);
    expect(asked.map((request) => [request.title, request.label])).toEqual([
      ['Conferência de caixa', 'Valor contado'], ['Fechamento de caixa', 'Observação do fechamento'],
    ]);
    expect(api.closeCash).toHaveBeenCalledWith('caixa-1', { countedAmount: 180, note: undefined, idempotencyKey: 'uuid-1' });
    expect(store.state).toMatchObject({ currentCash: null, sale: null, view: 'CASH', searchText: '' });
    expect(inputs.onNotice).toHaveBeenLastCalledWith('Caixa fechado. Diferença: -R$\u00a020,00');
    expect(api.cashHistory).toHaveBeenCalledTimes(1);
  });

  it('asks the root\'s one way out first: a refusal is shown and nothing is asked or sent', async () => {
    const requestExit = vi.fn(async () => ({ left: false as const, message: 'Há pagamento no cartão aprovado.' }));
    const { store, api, asked } = setup({ online: true, requestExit }, { sale: saleFixture() }, ['180', 'ok']);
    await closeCashSession(store);
    expect(requestExit).toHaveBeenCalledWith('TILL_CLOSE');
    expect(store.state.error).toBe('Há pagamento no cartão aprovado.');
    expect(asked).toEqual([]);
    expect(api.closeCash).not.toHaveBeenCalled();
    expect(store.state.sale?.id).toBe('venda-1');
  });

  it('a sale the operator agreed to lose goes only once the ERP closed the till', async () => {
    const discard = vi.fn(() => null);
    const requestExit = vi.fn(async () => ({ left: true as const, discard }));
    for (const [count, answer] of [[undefined, 'cancelled'], ['180', 'refused'], ['180', 'closed']] as const) {
      const { store, api } = setup({ online: true, requestExit }, { sale: saleFixture() }, [count, 'ok']);
      if (answer === 'refused') api.closeCash.mockRejectedValue(new Error('ERP fora do ar'));
      else api.closeCash.mockResolvedValue({ ...OPEN_CASH, status: 'CLOSED', differenceAmount: '0' });
      discard.mockClear();
      await closeCashSession(store);
      expect(discard).toHaveBeenCalledTimes(answer === 'closed' ? 1 : 0);
      if (answer !== 'closed') expect(store.state.sale?.id).toBe('venda-1');
    }
  });

  it('the operator keeping the open sale (no message) closes nothing and says nothing', async () => {
    const requestExit = vi.fn(async () => ({ left: false as const, message: '' }));
    const { store, api } = setup({ online: true, requestExit }, { sale: saleFixture() }, ['180', 'ok']);
    await closeCashSession(store);
    expect([store.state.error, api.closeCash.mock.calls.length, store.state.currentCash]).toEqual(['', 0, OPEN_CASH]);
  });

  it('delivers the outbox first: a cycle runs now; what still waits refuses the close with the count', async () => {
    enqueuePending('e-1');
    enqueuePending('e-2');
    const syncNow = vi.fn(async () => {
      // The cycle delivers one of the two.
      browserSimulator.completeSyncEvent('e-1', { status: 'APPLIED' });
      return true;
    });
    const { store, api, inputs } = setup({ online: true, syncNow }, {}, ['180', 'ok']);
    await closeCashSession(store);
    expect(syncNow).toHaveBeenCalledTimes(1);
    expect(inputs.onNotice).toHaveBeenCalledWith(SYNCING_BEFORE_CLOSE);
    expect(store.state.error).toBe(unsyncedBeforeClose(1));
    expect(api.closeCash).not.toHaveBeenCalled();

    // Once everything is delivered the close goes on.
    syncNow.mockImplementation(async () => {
      browserSimulator.completeSyncEvent('e-2', { status: 'APPLIED' });
      return true;
    });
    api.closeCash.mockResolvedValue({ ...OPEN_CASH, status: 'CLOSED', differenceAmount: '0' });
    await closeCashSession(store);
    expect(api.closeCash).toHaveBeenCalledTimes(1);
    expect(store.state.currentCash).toBeNull();
  });

  it('a count corrected after a lost answer is a new request with a new key; the same count keeps its key', async () => {
    const { store, api } = setup({ online: true }, {}, ['180', 'ok', '180', 'ok', '175', 'ok']);
    const lost = new Error('Tempo de resposta do servidor esgotado');
    api.closeCash.mockRejectedValueOnce(lost).mockRejectedValueOnce(lost)
      .mockResolvedValueOnce({ ...OPEN_CASH, status: 'CLOSED', differenceAmount: '-25' });
    await closeCashSession(store);
    await closeCashSession(store);
    await closeCashSession(store);
    expect(api.closeCash.mock.calls.map((call) => [call[1].countedAmount, call[1].idempotencyKey])).toEqual([
      [180, 'uuid-1'], [180, 'uuid-1'], [175, 'uuid-2'],
    ]);
    expect(store.state.currentCash).toBeNull();
  });

  it.each(['-5', '-0,01', 'abc', '1.2.3', '12,5x', ' '])('a count of "%s" is refused before the note and before sending', async (typed) => {
    const { store, api, asked } = setup({ online: true }, {}, [typed, 'ok']);
    await closeCashSession(store);
    expect(store.state.error).toBe(COUNTED_AMOUNT_INVALID);
    expect(asked).toHaveLength(1);
    expect(api.closeCash).not.toHaveBeenCalled();
    expect(store.state.currentCash).toBe(OPEN_CASH);
  });

  it('a failed close changes nothing on screen', async () => {
    const { store, api } = setup({ online: true }, { sale: saleFixture() }, ['180', 'ok']);
    api.closeCash.mockRejectedValue(new Error('Sessão de caixa já fechada'));
    await closeCashSession(store);
    expect(store.state.error).toBe('Sessão de caixa já fechada');
    expect(store.state.currentCash).toBe(OPEN_CASH);
    expect(store.state.sale?.id).toBe('venda-1');
  });
});

describe('withdrawal behind the manager', () => {
  it('when the shop requires it, the PIN is asked after amount and reason; refused, nothing is sent or opened', async () => {
    pinCheck.available = true;
    const base = workspaceInputs({ online: true });
    const requiring = { online: true, configuration: { ...base.configuration, supervisorActions: ['WITHDRAWAL'] } };
    const refused = setup(requiring, {}, ['50', 'Depósito', '11112222']);
    await recordCashMovement(refused.store, 'withdrawal');
    expect(refused.asked.map((request) => request.title)).toEqual([
      'Registrar sangria', 'Justificativa da movimentação', 'Autorização do gestor · Sangria',
    ]);
    expect(refused.api.cashMovement).not.toHaveBeenCalled();
    expect(refused.drawer).not.toHaveBeenCalled();
    expect(refused.store.state.error).toBe(WRONG_PIN_MESSAGE);

    const supply = setup(requiring, {}, ['50', 'Troco']);
    supply.api.cashMovement.mockResolvedValue(undefined);
    await recordCashMovement(supply.store, 'supply');
    expect(supply.asked).toHaveLength(2);
    expect(supply.api.cashMovement).toHaveBeenCalledTimes(1);

    const granted = setup(requiring, {}, ['50', 'Depósito', MANAGER_PIN]);
    granted.api.cashMovement.mockResolvedValue(undefined);
    await recordCashMovement(granted.store, 'withdrawal');
    expect(granted.api.cashMovement).toHaveBeenCalledWith('caixa-1', 'withdrawal', expect.objectContaining({ amount: 50 }));
  });
});

describe('withdrawal behind the manager, for each answer to the PIN', () => {
  it.each(PIN_ANSWERS)('%s', async (_label, pin, withdrawn, error, logged) => {
    pinCheck.available = true;
    const base = workspaceInputs({ online: true });
    const { store, api, asked, drawer } = setup(
      { online: true, configuration: { ...base.configuration, supervisorActions: ['WITHDRAWAL'] } }, {}, ['50', 'Depósito', pin],
    );
    api.cashMovement.mockResolvedValue(undefined);
    await recordCashMovement(store, 'withdrawal');
    expect(asked.at(-1)?.title).toBe('Autorização do gestor · Sangria');
    expect(api.cashMovement).toHaveBeenCalledTimes(withdrawn ? 1 : 0);
    expect(drawer).toHaveBeenCalledTimes(withdrawn ? 1 : 0);
    expect(store.state.error).toBe(error);
    const authorizations = readBrowserState().logs.filter((log) => log.category === 'authorization');
    expect(authorizations.map((log) => log.level)).toEqual(logged);
    for (const log of authorizations) {
      expect(JSON.parse(log.contextJson!)).toMatchObject({ action: 'WITHDRAWAL' });
      expect(log.contextJson).not.toContain(String(pin));
    }
  });
});

describe('change of operator', () => {
  it('offline is refused', async () => {
    const { store } = setup();
    await changeCashOperator(store, 'op-2');
    expect(store.state.error).toBe(OFFLINE_OPERATOR_REFUSED);
  });

  it('online sends the chosen seller with the fixed reason and refreshes; the same operator does nothing', async () => {
    const { store, api, inputs } = setup({ online: true });
    api.switchCashOperator.mockResolvedValue(undefined);
    await changeCashOperator(store, 'op-1');
    expect(api.switchCashOperator).not.toHaveBeenCalled();
    await changeCashOperator(store, 'op-2');
    expect(api.switchCashOperator).toHaveBeenCalledWith('caixa-1', 'op-2', 'Troca solicitada no terminal');
    expect(inputs.onNotice).toHaveBeenLastCalledWith('Operador do caixa alterado.');
    expect(api.posSellers).toHaveBeenCalledTimes(1);
  });

  const authorizations = () => readBrowserState().logs.filter((log) => log.category === 'authorization');

  describe('inside the host the manager PIN is asked first', () => {
    it.each(PIN_ANSWERS)('%s', async (_label, pin, switched, error, logged) => {
      pinCheck.available = true;
      const { store, api, asked } = setup({ online: true }, {}, [pin]);
      api.switchCashOperator.mockResolvedValue(undefined);
      await changeCashOperator(store, 'op-2');
      expect(asked.map((request) => [request.title, request.inputType])).toEqual([
        ['Autorização do gestor · Trocar o operador do caixa', 'password'],
      ]);
      expect(api.switchCashOperator).toHaveBeenCalledTimes(switched ? 1 : 0);
      expect(store.state).toMatchObject({ error, busy: false });
      expect(authorizations().map((log) => log.level)).toEqual(logged);
      for (const log of authorizations()) {
        expect(JSON.parse(log.contextJson!)).toMatchObject({ action: 'SWITCH_OPERATOR', cashSessionId: 'caixa-1', fromOperatorId: 'op-1', toOperatorId: 'op-2' });
        expect(log.contextJson).not.toContain(String(pin));
      }
    });
  });

  it('in the browser simulator no PIN is asked; the grant is logged as made without one', async () => {
    const { store, api, asked } = setup({ online: true });
    api.switchCashOperator.mockResolvedValue(undefined);
    await changeCashOperator(store, 'op-2');
    expect(asked).toEqual([]);
    expect(api.switchCashOperator).toHaveBeenCalledTimes(1);
    expect(authorizations()).toMatchObject([{ level: 'WARN', message: 'Autorizado sem PIN do gestor (modo navegador simulado): Trocar o operador do caixa' }]);
  });
});

describe('slips and the cash report', () => {
  it.each<[string, boolean]>([['online', true], ['offline', false]])('%s, a recorded movement prints its slip once', async (_case, online) => {
    const { store, api, inputs } = setup({ online }, {}, ['25', 'Troco']);
    api.cashMovement.mockResolvedValue(undefined);
    const print = vi.spyOn(inputs.hardware.thermalPrinter, 'print');
    await recordCashMovement(store, 'supply');
    expect(print).toHaveBeenCalledTimes(1);
    expect(print.mock.calls[0][0].lines.map((line) => line.text)).toEqual(expect.arrayContaining([
      'SUPRIMENTO DE CAIXA', 'Motivo: Troco', 'Operador: Ana Operadora',
    ]));
  });

  it('offline, the movement joins the session held here, so the report counts it', async () => {
    const { store } = setup({}, {}, ['25', 'Troco']);
    await recordCashMovement(store, 'withdrawal');
    expect(store.state.currentCash?.movements).toMatchObject([{ type: 'WITHDRAWAL', amount: '25', reason: 'Troco', recordedOffline: true }]);
    await showCashReport(store, { print: false });
    expect(store.state.cashReport?.lines.map((line) => line.text)).toContain(`Sangrias: ${formatMoney(25)}`);
  });

  // Sales of the session as the report counts them: FINALIZED, this session's, from the ERP's filtered list
  // online (the history on screen holds only the latest sales of any status).
  const paid = (id: string, amount: string, change: Partial<Sale> = {}) => saleFixture({
    id, status: 'FINALIZED', finalizedAt: '2026-12-15T09:00:00.000Z', payments: [{ method: 'CASH', amount }], ...change,
  } as Partial<Sale>);
  const fullPage = (count: number) => Array.from({ length: count }, (_, n) => paid(`erp-${n}`, '1'));

  it.each<[string, boolean, Sale[] | Error, Sale[], string, boolean]>([
    ['online, the ERP list of FINALIZED sales, not the history', true, [paid('a', '30'), paid('b', '20')],
      [saleFixture({ id: 'draft' })], formatMoney(150), false],
    ['online, a sale held here and not delivered yet counts once', true, [paid('a', '30')],
      [paid('a', '30'), paid('off-1', '5')], formatMoney(135), false],
    ['online, another session\'s sale is left out', true, [paid('a', '30'), paid('x', '99', { cashSessionId: 'outro' } as Partial<Sale>)],
      [], formatMoney(130), false],
    ['online, a full page may be cut: said on the report', true, fullPage(200), [], formatMoney(300), true],
    ['the ERP failing: the history on screen', true, new Error('fora do ar'), [paid('h', '10')], formatMoney(110), false],
    ['offline: the history on screen', false, [], [paid('h', '10'), saleFixture({ id: 'draft' })], formatMoney(110), false],
  ])('the report: %s', async (_case, online, listed, history, expected, partial) => {
    const { store, api } = setup({ online }, { salesHistory: history });
    if (listed instanceof Error) api.sales.mockRejectedValue(listed);
    else api.sales.mockResolvedValue(listed as never);
    await showCashReport(store, { print: false });
    if (online) expect(api.sales).toHaveBeenCalledWith('bu-1', 'FINALIZED');
    else expect(api.sales).not.toHaveBeenCalled();
    const lines = store.state.cashReport!.lines.map((line) => line.text);
    expect(lines).toContain(`Dinheiro esperado: ${expected}`);
    expect(lines.includes(PARTIAL_SALES_NOTE)).toBe(partial);
  });

  it('a printer failure is said and the movement stays recorded', async () => {
    const { store, api, inputs } = setup({ online: true }, {}, ['25', 'Troco']);
    api.cashMovement.mockResolvedValue(undefined);
    vi.spyOn(inputs.hardware.thermalPrinter, 'print').mockRejectedValue(new Error('Impressora sem papel'));
    await recordCashMovement(store, 'supply');
    expect(api.cashMovement).toHaveBeenCalledTimes(1);
    expect(store.state.error).toBe('A movimentação foi registrada, mas o comprovante não foi impresso: Impressora sem papel');
  });

  it('the close prints and shows the closing report with the counted amount and the ERP difference', async () => {
    const { store, api, inputs } = setup({ online: true }, {}, ['120', '']);
    api.closeCash.mockResolvedValue({ ...OPEN_CASH, status: 'CLOSED', differenceAmount: '20' });
    const print = vi.spyOn(inputs.hardware.thermalPrinter, 'print');
    await closeCashSession(store);
    const printed = print.mock.calls.at(-1)![0].lines.map((line) => line.text);
    expect(printed).toEqual(expect.arrayContaining(['FECHAMENTO DE CAIXA', `Contado: ${formatMoney(120)}`, `Diferença: ${formatMoney(20)}`]));
    expect(store.state.cashReport?.lines.map((line) => line.text)).toEqual(expect.arrayContaining([`Diferença: ${formatMoney(20)}`]));
  });

  it('a printer failure of the closing report stays on screen after the refresh', async () => {
    const { store, api, inputs } = setup({ online: true }, {}, ['120', '']);
    api.closeCash.mockResolvedValue({ ...OPEN_CASH, status: 'CLOSED', differenceAmount: '20' });
    vi.spyOn(inputs.hardware.thermalPrinter, 'print').mockRejectedValue(new Error('Impressora sem papel'));
    await closeCashSession(store);
    expect(store.state.currentCash).toBeNull();
    expect(store.state.error).toBe('O relatório de caixa não foi impresso: Impressora sem papel');
  });
});

describe('the drawer opened on its own (F5)', () => {
  const logsOf = (category: string) => readBrowserState().logs.filter((log) => log.category === category);

  it.each([
    ['no PIN (cancelled)', undefined, 0, '', [], []],
    ['a wrong PIN', '11112222', 0, WRONG_PIN_MESSAGE, ['WARN'], []],
    ['the manager PIN', MANAGER_PIN, 1, '', ['INFO'], ['INFO Gaveta aberta fora de uma venda']],
  ])('inside the host, %s', async (_label, pin, opened, error, granted, openings) => {
    pinCheck.available = true;
    const { store, drawer, asked, inputs } = setup({}, {}, [pin]);
    await openDrawerOutsideSale(store);
    expect(asked.map((request) => request.title)).toEqual(['Autorização do gestor · Abrir a gaveta fora de uma venda']);
    expect(drawer).toHaveBeenCalledTimes(opened);
    expect(store.state.error).toBe(error);
    expect(logsOf('authorization').map((log) => log.level)).toEqual(granted);
    expect(logsOf('device').map((log) => `${log.level} ${log.message}`)).toEqual(openings);
    if (opened) expect(inputs.onNotice).toHaveBeenLastCalledWith(DRAWER_OPENED_NOTICE);
    for (const log of [...logsOf('authorization'), ...logsOf('device')]) expect(log.contextJson).not.toContain(String(pin));
  });

  it('a drawer that does not open shows why and logs the failure', async () => {
    const { store, drawer } = setup();
    drawer.mockRejectedValue('A impressora não aceitou o comando de abrir a gaveta');
    await openDrawerOutsideSale(store);
    expect(store.state.error).toBe(`${DRAWER_FAILED}: A impressora não aceitou o comando de abrir a gaveta`);
    expect(logsOf('device').map((log) => `${log.level} ${log.message}`)).toEqual(['WARN A gaveta não abriu']);
  });

  it('F5 is the key, resting while a dialog or prompt is open', () => {
    const { store } = setup();
    expect(openDrawerCommand.keyTest?.({ key: 'F5' } as never, store)).toBe(true);
    expect(openDrawerCommand.enabled?.(store)).toBe(true);
    store.set({ paymentOpen: true });
    expect(openDrawerCommand.enabled?.(store)).toBe(false);
  });
});

describe('a movement in flight survives a crash', () => {
  const kept = () => getCashMovementInFlight('t-1');
  const timeout = () => new CentralApiTimeoutError('http://erp/api', 30);
  const sentBody = { amount: 10.12, reason: 'Troco do dia', idempotencyKey: 'uuid-1' };

  it('is kept before it is sent, with the request and key the ERP receives, and forgotten once recorded', async () => {
    const { store, api } = setup({ online: true }, {}, ['10.12', 'Troco do dia']);
    let keptWhileSending: unknown;
    api.cashMovement.mockImplementation(async () => {
      keptWhileSending = await kept();
    });
    await recordCashMovement(store, 'supply');
    expect(api.cashMovement).toHaveBeenCalledWith('caixa-1', 'supply', sentBody);
    expect(keptWhileSending).toMatchObject({ kind: 'supply', cashSessionId: 'caixa-1', ...sentBody });
    expect(await kept()).toBeNull();
    expect(store.state.error).toBe('');
  });

  it('a failed keep sends nothing: said, no drawer, no slip', async () => {
    const { store, api, drawer, inputs } = setup({ online: true }, {}, ['10', 'x']);
    keepFault.failure = new Error('disco cheio');
    const print = vi.spyOn(inputs.hardware.thermalPrinter, 'print');
    await recordCashMovement(store, 'withdrawal');
    expect(store.state.error).toBe(`${KEEP_MOVEMENT_FAILED} (disco cheio).`);
    expect(api.cashMovement).not.toHaveBeenCalled();
    expect(drawer).not.toHaveBeenCalled();
    expect(print).not.toHaveBeenCalled();
  });

  it.each<[string, boolean, Error]>([
    ['no answer in time', true, timeout()],
    ['a server error', true, new CentralApiError('API indisponível (503)', 503, '/pos/cash-sessions/caixa-1/supply')],
    ['an ended login', true, new CentralApiError('Sessão expirada', 401, '/pos/cash-sessions/caixa-1/supply')],
    ['a refusal', false, new CentralApiError('Caixa já fechado', 409, '/pos/cash-sessions/caixa-1/supply')],
  ])('%s: still kept = %s', async (_case, stays, failure) => {
    const { store, api } = setup({ online: true }, {}, ['10.12', 'Troco do dia']);
    api.cashMovement.mockRejectedValue(failure);
    await recordCashMovement(store, 'supply');
    expect(store.state.error).toBe(failure.message);
    if (stays) expect(await kept()).toMatchObject({ kind: 'supply', ...sentBody });
    else expect(await kept()).toBeNull();
  });

  /** A terminal that stopped while the ERP held its supply: the store left behind, then a new workspace. */
  async function crashedWhileSending() {
    const before = setup({ online: true }, {}, ['10.12', 'Troco do dia']);
    before.api.cashMovement.mockRejectedValue(timeout());
    await recordCashMovement(before.store, 'supply');
    return (online: boolean) => {
      const after = setup({ online });
      const print = vi.spyOn(after.inputs.hardware.thermalPrinter, 'print');
      return { ...after, print };
    };
  }

  it('the next start says so and sends the same request under the same key, printing the slip once', async () => {
    const restart = await crashedWhileSending();
    const { store, api, inputs, print } = restart(true);
    api.cashMovement.mockResolvedValue(undefined);
    await resumeKeptMovement(store);
    expect(inputs.onNotice).toHaveBeenCalledWith('O suprimento de R$ 10,12 (Troco do dia) estava sendo registrado quando o terminal parou. '
      + 'Ele será enviado de novo com a mesma chave, sem risco de ser lançado duas vezes.');
    expect(api.cashMovement.mock.calls).toEqual([['caixa-1', 'supply', sentBody]]);
    expect(print).toHaveBeenCalledTimes(1);
    expect(print.mock.calls[0][0].lines.map((line) => line.text)).toEqual(expect.arrayContaining(['SUPRIMENTO DE CAIXA', 'Motivo: Troco do dia']));
    expect(inputs.onNotice).toHaveBeenLastCalledWith('O suprimento de R$ 10,12 (Troco do dia), interrompido quando o terminal parou, foi registrado.');
    expect(await kept()).toBeNull();
    // Taken up once: a later start finds nothing.
    await resumeKeptMovement(restart(true).store);
    expect(api.cashMovement).toHaveBeenCalledTimes(1);
  });

  it('offline at the start it stays kept and is sent once the terminal is online', async () => {
    const restart = await crashedWhileSending();
    const { store, api, inputs, print } = restart(false);
    await resumeKeptMovement(store);
    expect(inputs.onNotice).toHaveBeenCalledWith(expect.stringContaining('estava sendo registrado quando o terminal parou'));
    expect(api.cashMovement).not.toHaveBeenCalled();
    expect(await kept()).toMatchObject(sentBody);
    store.inputs = { ...store.inputs, online: true };
    api.cashMovement.mockResolvedValue(undefined);
    await resumeMovementOnline(store);
    expect(api.cashMovement.mock.calls).toEqual([['caixa-1', 'supply', sentBody]]);
    expect(print).toHaveBeenCalledTimes(1);
    expect(await kept()).toBeNull();
  });

  it('a refusal at the start is said and forgets it; no slip', async () => {
    const restart = await crashedWhileSending();
    const { store, api, print } = restart(true);
    api.cashMovement.mockRejectedValue(new CentralApiError('Caixa já fechado', 409, '/pos/cash-sessions/caixa-1/supply'));
    await resumeKeptMovement(store);
    expect(store.state.error).toBe('Caixa já fechado');
    expect(print).not.toHaveBeenCalled();
    expect(await kept()).toBeNull();
  });

  it('an unreadable record is said and nothing is sent', async () => {
    await keepCashMovementInFlight('t-1', { kind: 'supply', amount: 'dez' });
    const { store, api } = setup({ online: true });
    await resumeKeptMovement(store);
    expect(store.state.error).toBe(UNREADABLE_MOVEMENT_MESSAGE);
    expect(api.cashMovement).not.toHaveBeenCalled();
  });
});

describe('a movement taken up and still unanswered', () => {
  it('typed again goes under its key; another of its kind waits, and goes once the ERP answered', async () => {
    await keepCashMovementInFlight('t-1', { kind: 'supply', cashSessionId: 'caixa-1', amount: 10.12, reason: 'Troco do dia', idempotencyKey: 'chave-de-antes' });
    const { store, api } = setup({ online: true }, {}, ['50', 'Outro', '10.12', 'Troco do dia', '50', 'Outro']);
    api.cashMovement.mockRejectedValueOnce(new CentralApiError('API indisponível (503)', 503, '/pos/cash-sessions/caixa-1/supply'));
    await resumeKeptMovement(store);
    await recordCashMovement(store, 'supply');
    expect(store.state.error).toBe(UNSETTLED_REQUEST_MESSAGE);
    expect(api.cashMovement).toHaveBeenCalledTimes(1);
    api.cashMovement.mockResolvedValue(undefined);
    api.currentCash.mockResolvedValue(OPEN_CASH);
    await recordCashMovement(store, 'supply');
    await recordCashMovement(store, 'supply');
    const keys = api.cashMovement.mock.calls.map((call) => call[2].idempotencyKey);
    expect(keys).toEqual(['chave-de-antes', 'chave-de-antes', 'uuid-1']);
    expect(api.cashMovement.mock.calls[2][2]).toMatchObject({ amount: 50, reason: 'Outro' });
  });
});
