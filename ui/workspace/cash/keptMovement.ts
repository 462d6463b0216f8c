// A supply or withdrawal sent to the ERP is kept in the encrypted store from just before it is sent until the
// ERP answers it (recorded, or refused for good), with its idempotency key. A crash, a power cut or a forced
// close in between leaves it kept: the next start says so and sends that same request under that same key, so
// the ERP records it once whether or not the first one reached it, and the operator never types it again.
import { getCashMovementInFlight, keepCashMovementInFlight } from '../../bridge/commands';
import { CentralApiError } from '../../core/api/CentralApiError';
import { failureMessage } from '../../core/errors/failureMessage';
import { formatMoney } from '../format/format';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import type { MovementKind } from './cashRules';

export const KEEP_MOVEMENT_FAILED = 'A movimentação não foi gravada neste computador e não foi enviada';
export const FORGET_MOVEMENT_FAILED = 'O servidor respondeu à movimentação, mas ela continua guardada neste computador '
  + 'e será reenviada com a mesma chave no próximo início (o servidor não a lança duas vezes)';
export const READ_MOVEMENT_FAILED = 'Não foi possível ler a movimentação de caixa guardada neste computador';
export const UNREADABLE_MOVEMENT_MESSAGE = 'A movimentação de caixa guardada neste computador está ilegível. '
  + 'Confira o relatório do caixa antes de registrá-la novamente.';

/** What is kept of a movement in flight: the request exactly as sent and its key. */
export interface KeptMovement {
  kind: MovementKind;
  cashSessionId: string;
  amount: number;
  reason?: string;
  idempotencyKey: string;
}

const NAMES: Record<MovementKind, string> = { supply: 'suprimento', withdrawal: 'sangria' };

function described(movement: KeptMovement): string {
  const reason = movement.reason ? ` (${movement.reason})` : '';
  const article = movement.kind === 'supply' ? 'O' : 'A';
  return `${article} ${NAMES[movement.kind]} de ${formatMoney(movement.amount).replace(/\u00a0/g, ' ')}${reason}`;
}

/** Said at the start that finds a movement in flight. */
export function interruptedNotice(movement: KeptMovement): string {
  const it = movement.kind === 'supply' ? 'Ele será enviado' : 'Ela será enviada';
  const twice = movement.kind === 'supply' ? 'lançado' : 'lançada';
  return `${described(movement)} estava sendo registrad${movement.kind === 'supply' ? 'o' : 'a'} quando o terminal parou. `
    + `${it} de novo com a mesma chave, sem risco de ser ${twice} duas vezes.`;
}

/** Said once the movement taken up at the start is recorded. */
export function resumedNotice(movement: KeptMovement): string {
  const done = movement.kind === 'supply' ? 'interrompido quando o terminal parou, foi registrado' : 'interrompida quando o terminal parou, foi registrada';
  return `${described(movement)}, ${done}.`;
}

const reasonOf = (message: string) => message.replace(/\.$/, '');

/** Writes the movement before it is sent; a failure throws with the operator's message (nothing is sent then). */
export async function keepMovement(store: WorkspaceStore, movement: KeptMovement): Promise<void> {
  try {
    await keepCashMovementInFlight(store.inputs.terminalId, { ...movement });
  } catch (error) {
    throw new Error(`${KEEP_MOVEMENT_FAILED} (${reasonOf(failureMessage(error, 'falha no armazenamento local'))}).`);
  }
}

/**
 * The ERP answered the movement: it is no longer kept. Answers the failure's message for the caller to say
 * once its own steps are done (the movement itself is settled), null when it was forgotten.
 */
export async function forgetMovement(store: WorkspaceStore): Promise<string | null> {
  try {
    await keepCashMovementInFlight(store.inputs.terminalId, null);
    return null;
  } catch (error) {
    return `${FORGET_MOVEMENT_FAILED}: ${reasonOf(failureMessage(error, 'falha no armazenamento local'))}.`;
  }
}

/** The kept record as the workspace wrote it; anything else is unreadable (null). */
export function readMovement(payload: Record<string, unknown>): KeptMovement | null {
  const { kind, cashSessionId, amount, reason, idempotencyKey } = payload;
  if (kind !== 'supply' && kind !== 'withdrawal') return null;
  if (typeof cashSessionId !== 'string' || cashSessionId === '' || typeof idempotencyKey !== 'string' || idempotencyKey === '') return null;
  if (typeof amount !== 'number' || !Number.isFinite(amount) || amount <= 0) return null;
  if (reason !== undefined && typeof reason !== 'string') return null;
  return reason === undefined ? { kind, cashSessionId, amount, idempotencyKey } : { kind, cashSessionId, amount, reason, idempotencyKey };
}

/** The kept movement, null when none is; throws with the operator's message when it cannot be read. */
export async function loadMovement(store: WorkspaceStore): Promise<KeptMovement | null> {
  let held: Record<string, unknown> | null;
  try {
    held = await getCashMovementInFlight(store.inputs.terminalId);
  } catch (error) {
    throw new Error(`${READ_MOVEMENT_FAILED} (${reasonOf(failureMessage(error, 'falha no armazenamento local'))}).`);
  }
  if (!held) return null;
  const movement = readMovement(held);
  if (!movement) throw new Error(UNREADABLE_MOVEMENT_MESSAGE);
  return movement;
}

/**
 * Whether an ERP failure settles the movement for good: an answer that refuses it (a 4xx other than an ended
 * login). No answer, a time-out or a server error leave its outcome unknown, so it stays kept.
 */
export function refusedForGood(error: unknown): boolean {
  return error instanceof CentralApiError && error.status >= 400 && error.status < 500 && error.status !== 401;
}
