// Rules of the cash sessions, without React or the ERP: what the offline policy allows, the amounts the
// operator types, the session and the events built offline, and the texts the cash view shows.
import { moneyText, roundMoney } from '../frame/decimal';
import type { CashSession, PosContext, WorkspaceSnapshot } from '../frame/types';
import { formatDate, formatLabel, formatMoney } from '../format/format';

export const OFFLINE_OPEN_REFUSED = 'Abertura de caixa offline bloqueada pela política local.';
export const OFFLINE_MOVEMENT_REFUSED = 'Movimentação de caixa offline bloqueada pela política local.';
export const OFFLINE_CLOSE_REFUSED = 'Fechamento de caixa exige conexão nesta versão.';
export const SYNCING_BEFORE_CLOSE = 'Sincronizando agora as operações pendentes antes do fechamento do caixa…';
export const unsyncedBeforeClose = (waiting: number) =>
  `${waiting} operação(ões) deste terminal ainda não chegaram ao ERP, e o fechamento calcularia a diferença sem `
  + 'elas. Verifique a conexão e use "Conferir e fechar" de novo: o terminal sincroniza agora antes de cada fechamento.';
export const OFFLINE_OPERATOR_REFUSED = 'Troca de operador exige conexão.';

export const MOVEMENT_AMOUNT_INVALID = 'Informe um valor maior que zero.';
export const OPENING_AMOUNT_INVALID = 'Informe o fundo de troco em reais, zero ou mais (por exemplo 150.00).';
export const COUNTED_AMOUNT_INVALID = 'Informe o valor contado em reais, zero ou mais (por exemplo 150.00).';
export const WAREHOUSE_MISSING = 'Escolha o depósito do caixa antes de abrir.';

export const OPENED_NOTICE = 'Caixa aberto com sucesso.';
export const OPERATOR_CHANGED_NOTICE = 'Operador do caixa alterado.';
export const SWITCH_OPERATOR_REASON = 'Troca solicitada no terminal';
export const OFFLINE_OPERATOR_NAME = 'Operador offline';
export const OFFLINE_REGISTER_NAME = 'Caixa offline';
export const LOCAL_WAREHOUSE_NAME = 'depósito local';

/** How many sessions the mini history lists. */
export const CASH_HISTORY_LIMIT = 8;

// Offline policy

/** Opening offline needs a snapshot whose policy is enabled and allows cash opening; else the refusal. */
export function offlineOpenRefusal(snapshot: WorkspaceSnapshot | undefined): string | null {
  const policy = snapshot?.policy;
  return policy?.enabled === true && policy.allowCashOpen === true ? null : OFFLINE_OPEN_REFUSED;
}

/** A movement offline needs a snapshot whose policy allows movements (whether the policy is enabled or not). */
export function offlineMovementRefusal(snapshot: WorkspaceSnapshot | undefined): string | null {
  return snapshot?.policy?.allowCashMovements === true ? null : OFFLINE_MOVEMENT_REFUSED;
}

// Typed amounts

export type AmountReading = { ok: true; amount: number } | { ok: false; message: string };

/**
 * Reads an amount typed in a number field ("150", "12.5", "12,50"), rounded to cents. Signs, exponents,
 * thousands separators and anything else are not amounts.
 */
export function readMoney(text: string | undefined): number | undefined {
  const trimmed = (text ?? '').trim();
  if (!/^\d+(?:[.,]\d+)?$/.test(trimmed)) return undefined;
  const amount = Number(trimmed.replace(',', '.'));
  return Number.isFinite(amount) ? roundMoney(amount) : undefined;
}

/** A supply or a withdrawal moves a finite amount above zero (after rounding to cents). */
export function movementAmount(text: string | undefined): AmountReading {
  const amount = readMoney(text);
  return amount !== undefined && amount > 0 ? { ok: true, amount } : { ok: false, message: MOVEMENT_AMOUNT_INVALID };
}

/** The starting float may be zero. */
export function openingAmount(text: string | undefined): AmountReading {
  const amount = readMoney(text);
  return amount !== undefined ? { ok: true, amount } : { ok: false, message: OPENING_AMOUNT_INVALID };
}

/** The counted drawer may be empty. */
export function countedAmount(text: string | undefined): AmountReading {
  const amount = readMoney(text);
  return amount !== undefined ? { ok: true, amount } : { ok: false, message: COUNTED_AMOUNT_INVALID };
}

// Offline session and events

export interface OfflineOpening {
  id: string;
  openingAmount: number;
  openedAt: string;
  userId: string;
  terminalId: string;
  warehouseId: string;
}

/** The session the terminal holds after opening offline, until a refresh online brings the ERP's view. */
export function offlineSession(opening: OfflineOpening): CashSession {
  return {
    id: opening.id,
    status: 'OPEN',
    openingAmount: moneyText(opening.openingAmount),
    openedAt: opening.openedAt,
    operator: { id: opening.userId, name: OFFLINE_OPERATOR_NAME },
    cashRegister: { id: `local-${opening.terminalId}`, name: OFFLINE_REGISTER_NAME, defaultWarehouseId: opening.warehouseId },
    movements: [],
  };
}

export const CASH_AGGREGATE = 'CashSession';

export function cashOpenedPayload(session: CashSession, warehouseId: string, amount: number) {
  return { cashSessionId: session.id, warehouseId, openingAmount: roundMoney(amount) };
}

/** A cancelled reason prompt leaves `reason` out; an empty answer sends it empty. */
export function movementPayload(cashSessionId: string, amount: number, reason: string | undefined) {
  const payload: { cashSessionId: string; amount: number; reason?: string } = { cashSessionId, amount: roundMoney(amount) };
  if (reason !== undefined) payload.reason = reason;
  return payload;
}

// Movements

export type MovementKind = 'supply' | 'withdrawal';

export interface MovementRule {
  label: string;
  promptTitle: string;
  eventType: 'CASH_SUPPLY_RECORDED' | 'CASH_WITHDRAWAL_RECORDED';
  offlineNotice: string;
  opensDrawer: boolean;
}

export const MOVEMENTS: Record<MovementKind, MovementRule> = {
  supply: {
    label: 'Suprimento',
    promptTitle: 'Registrar suprimento',
    eventType: 'CASH_SUPPLY_RECORDED',
    offlineNotice: 'Suprimento registrado offline.',
    opensDrawer: false,
  },
  withdrawal: {
    label: 'Sangria',
    promptTitle: 'Registrar sangria',
    eventType: 'CASH_WITHDRAWAL_RECORDED',
    offlineNotice: 'Sangria registrado offline.',
    opensDrawer: true,
  },
};

// Texts

/** The chosen warehouse's name in the POS context, or "depósito local". */
export function warehouseName(context: PosContext | null | undefined, warehouseId: string): string {
  return context?.warehouses?.find((warehouse) => warehouse.id === warehouseId)?.name || LOCAL_WAREHOUSE_NAME;
}

export function offlineOpenedNotice(context: PosContext | null | undefined, warehouseId: string): string {
  return `Caixa offline aberto em ${warehouseName(context, warehouseId)}.`;
}

export function closedNotice(closed: Pick<CashSession, 'differenceAmount'> | null | undefined): string {
  return `Caixa fechado. Diferença: ${formatMoney(closed?.differenceAmount)}`;
}

/** One line of the mini history: "15/12/2026 Fechado · diferença R$ 2,50". */
export function historyLine(session: CashSession): string {
  return `${formatDate(session.openedAt)} ${formatLabel(session.status)} · diferença ${formatMoney(session.differenceAmount)}`;
}

export function recentSessions(history: readonly CashSession[]): CashSession[] {
  return history.slice(0, CASH_HISTORY_LIMIT);
}
