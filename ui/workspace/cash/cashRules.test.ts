import { describe, expect, it } from 'vitest';
import type { CashSession, OfflinePolicy, WorkspaceSnapshot } from '../frame/types';
import { snapshotFixture } from '../testing/fixtures';
import {
  cashOpenedPayload,
  closedNotice,
  countedAmount,
  historyLine,
  MOVEMENT_AMOUNT_INVALID,
  movementAmount,
  movementPayload,
  OFFLINE_MOVEMENT_REFUSED,
  OFFLINE_OPEN_REFUSED,
  offlineMovementRefusal,
  offlineOpenedNotice,
  offlineOpenRefusal,
  offlineSession,
  OPENING_AMOUNT_INVALID,
  openingAmount,
  recentSessions,
} from './cashRules';

const withPolicy = (policy: OfflinePolicy | null) => snapshotFixture({ policy }) as WorkspaceSnapshot;

describe('offline policy', () => {
  it.each<[string, WorkspaceSnapshot | undefined, string | null]>([
    ['enabled and allowed', withPolicy({ enabled: true, allowCashOpen: true }), null],
    ['allowed but the policy is disabled', withPolicy({ enabled: false, allowCashOpen: true }), OFFLINE_OPEN_REFUSED],
    ['enabled but not allowed', withPolicy({ enabled: true, allowCashOpen: false }), OFFLINE_OPEN_REFUSED],
    ['allowance missing', withPolicy({ enabled: true }), OFFLINE_OPEN_REFUSED],
    ['no policy', withPolicy(null), OFFLINE_OPEN_REFUSED],
    ['no snapshot', undefined, OFFLINE_OPEN_REFUSED],
  ])('opening: %s', (_, snapshot, refusal) => {
    expect(offlineOpenRefusal(snapshot)).toBe(refusal);
  });

  it.each<[string, WorkspaceSnapshot | undefined, string | null]>([
    ['allowed', withPolicy({ enabled: true, allowCashMovements: true }), null],
    ['allowed while the policy is disabled', withPolicy({ enabled: false, allowCashMovements: true }), null],
    ['not allowed', withPolicy({ enabled: true, allowCashMovements: false }), OFFLINE_MOVEMENT_REFUSED],
    ['no policy', withPolicy(null), OFFLINE_MOVEMENT_REFUSED],
    ['no snapshot', undefined, OFFLINE_MOVEMENT_REFUSED],
  ])('movement: %s', (_, snapshot, refusal) => {
    expect(offlineMovementRefusal(snapshot)).toBe(refusal);
  });
});

describe('typed amounts', () => {
  it.each<[string | undefined, number | null]>([
    ['50', 50],
    ['12.5', 12.5],
    ['12,50', 12.5],
    [' 7 ', 7],
    ['10.005', 10.01],
    ['0', null],
    ['0.00', null],
    ['0.004', null],
    ['-5', null],
    ['1e3', null],
    ['Infinity', null],
    ['NaN', null],
    ['1.234,56', null],
    ['abc', null],
    ['', null],
    [undefined, null],
  ])('a movement of %j', (text, amount) => {
    expect(movementAmount(text)).toEqual(amount === null ? { ok: false, message: MOVEMENT_AMOUNT_INVALID } : { ok: true, amount });
  });

  it.each<[string, number | null]>([
    ['0.00', 0],
    ['150.5', 150.5],
    ['-1', null],
    ['', null],
  ])('a starting float (and a counted amount) of %j may be zero but not negative', (text, amount) => {
    expect(openingAmount(text)).toEqual(amount === null ? { ok: false, message: OPENING_AMOUNT_INVALID } : { ok: true, amount });
    expect(countedAmount(text).ok).toBe(amount !== null);
  });
});

describe('offline session and events', () => {
  const opening = {
    id: 'sess-1', openingAmount: 150.5, openedAt: '2026-12-15T12:00:00.000Z', userId: 'op-9', terminalId: 't-1', warehouseId: 'dep-2',
  };
  const session = offlineSession(opening);

  it('is built open, for the offline operator, on the terminal\'s local register, with the amount as text', () => {
    expect(session).toEqual({
      id: 'sess-1',
      status: 'OPEN',
      openingAmount: '150.5',
      openedAt: '2026-12-15T12:00:00.000Z',
      operator: { id: 'op-9', name: 'Operador offline' },
      cashRegister: { id: 'local-t-1', name: 'Caixa offline', defaultWarehouseId: 'dep-2' },
      movements: [],
    });
    expect(offlineSession({ ...opening, openingAmount: 100 }).openingAmount).toBe('100');
  });

  it('CASH_OPENED carries the session, the warehouse and the amount as a number, in that order', () => {
    const payload = cashOpenedPayload(session, 'dep-2', 150.5);
    expect(Object.entries(payload)).toEqual([['cashSessionId', 'sess-1'], ['warehouseId', 'dep-2'], ['openingAmount', 150.5]]);
  });

  it.each<[string | undefined, [string, unknown][]]>([
    ['Troco', [['cashSessionId', 'sess-1'], ['amount', 20], ['reason', 'Troco']]],
    ['', [['cashSessionId', 'sess-1'], ['amount', 20], ['reason', '']]],
    [undefined, [['cashSessionId', 'sess-1'], ['amount', 20]]],
  ])('a movement with reason %j carries %j', (reason, entries) => {
    expect(Object.entries(movementPayload('sess-1', 20, reason))).toEqual(entries);
  });
});

describe('texts', () => {
  it.each<[string, string]>([
    ['dep-1', 'Caixa offline aberto em Depósito Loja.'],
    ['dep-404', 'Caixa offline aberto em depósito local.'],
  ])('offline opening for warehouse %s', (warehouseId, notice) => {
    expect(offlineOpenedNotice(snapshotFixture().context, warehouseId)).toBe(notice);
    expect(offlineOpenedNotice(null, warehouseId)).toBe('Caixa offline aberto em depósito local.');
  });

  it.each<[CashSession['differenceAmount'], string]>([
    ['-20', 'Caixa fechado. Diferença: -R$\u00a020,00'],
    ['3.5', 'Caixa fechado. Diferença: R$\u00a03,50'],
    [undefined, 'Caixa fechado. Diferença: R$\u00a00,00'],
  ])('closing with difference %j', (differenceAmount, notice) => {
    expect(closedNotice({ differenceAmount })).toBe(notice);
  });

  it('the mini history lists the first 8 sessions as date, status label and difference', () => {
    const history: CashSession[] = Array.from({ length: 10 }, (_, index) => ({
      id: `s-${index}`, status: 'CLOSED', openedAt: `2026-12-${String(20 - index).padStart(2, '0')}T12:00:00.000Z`, differenceAmount: '-2.5',
    }));
    const recent = recentSessions(history);
    expect(recent.map((session) => session.id)).toEqual(['s-0', 's-1', 's-2', 's-3', 's-4', 's-5', 's-6', 's-7']);
    expect(historyLine(recent[0])).toBe('20/12/2026 Fechado · diferença -R$\u00a02,50');
  });
});
