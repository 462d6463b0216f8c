// A manager's authorisation for an action a cashier may not take alone: the manager types the 8-digit PIN, the
// native PIN check (the same one, with the same lock-out, as offline discounts) names the manager, and the
// grant is written to the local log with the manager's id and the action, never the PIN. An authorisation
// that cannot be logged is refused. Cancelling the PIN asks nothing and changes nothing.
//
// The browser simulator has no PIN check, and its whole state (configuration, outbox, logs) lives in the
// browser's local storage that anyone at that browser can edit: a PIN there would protect nothing. Outside the
// native host the authorisation is therefore granted without asking, and logged as granted that way.
import type { PinApprover } from '../../bridge/types';
import { failureMessage } from '../errors/failureMessage';

/** The actions that may need a manager; the supervisor-optional ones are listed in SUPERVISOR_OPTIONAL_ACTIONS. */
export type PrivilegedAction =
  | 'DEVICE_SETTINGS'
  | 'SUPERVISOR_SETTINGS'
  | 'CHANGE_TERMINAL'
  | 'RESET_TERMINAL'
  | 'SWITCH_OPERATOR'
  | 'REMOVE_LINE'
  | 'CANCEL_SALE'
  | 'RETURN'
  | 'WITHDRAWAL'
  | 'OPEN_DRAWER'
  | 'CLOSE_APP';

export const ACTION_LABELS: Record<PrivilegedAction, string> = {
  DEVICE_SETTINGS: 'Alterar TEF, impressora, gaveta, balança, simuladores ou API central',
  SUPERVISOR_SETTINGS: 'Alterar as exigências de supervisor',
  CHANGE_TERMINAL: 'Trocar empresa, unidade ou terminal',
  RESET_TERMINAL: 'Resetar o terminal como novo',
  SWITCH_OPERATOR: 'Trocar o operador do caixa',
  REMOVE_LINE: 'Remover item da venda',
  CANCEL_SALE: 'Cancelar venda',
  RETURN: 'Troca ou devolução',
  WITHDRAWAL: 'Sangria',
  OPEN_DRAWER: 'Abrir a gaveta fora de uma venda',
  CLOSE_APP: 'Fechar o TAVRIN PDV',
};

/** The actions the shop may choose to put behind the manager's PIN (none by default). */
export const SUPERVISOR_OPTIONAL_ACTIONS = ['REMOVE_LINE', 'CANCEL_SALE', 'RETURN', 'WITHDRAWAL'] as const;
export type SupervisorOptionalAction = (typeof SUPERVISOR_OPTIONAL_ACTIONS)[number];

export const MANAGER_PIN_PROMPT = {
  title: 'Autorização do gestor',
  label: 'PIN administrativo de 8 dígitos',
  inputType: 'password',
  required: true,
} as const;

export const AUTHORIZATION_FAILURE = 'PIN do gestor não conferido.';
export const AUTHORIZATION_LOG_FAILURE = 'Não foi possível registrar a autorização do gestor. A operação não foi feita.';
export const AUTHORIZATION_CATEGORY = 'authorization';
export const SIMULATOR_GRANT_MODE = 'modo navegador simulado';

export interface AuthorizationPorts {
  /** Whether the native PIN check is there to ask (false in the browser simulator). */
  pinCheckAvailable(): boolean;
  /** Asks for the PIN; nothing when the operator cancelled. */
  askPin(action: PrivilegedAction): Promise<string | undefined>;
  verify(pin: string): Promise<PinApprover>;
  log(level: string, category: string, message: string, context?: unknown): Promise<void>;
}

export type Authorization =
  /** `manager` is null when granted without a PIN in the browser simulator. */
  | { ok: true; manager: PinApprover | null }
  /** `message` is empty when the operator cancelled the PIN. */
  | { ok: false; message: string };

export function grantedLogMessage(action: PrivilegedAction): string {
  return `Autorizado pelo gestor: ${ACTION_LABELS[action]}`;
}

export function refusedLogMessage(action: PrivilegedAction): string {
  return `Autorização do gestor recusada: ${ACTION_LABELS[action]}`;
}

export function simulatorGrantLogMessage(action: PrivilegedAction): string {
  return `Autorizado sem PIN do gestor (${SIMULATOR_GRANT_MODE}): ${ACTION_LABELS[action]}`;
}

/** Asks, checks and logs; `detail` (never the PIN) goes into the log row's context with the action. */
export async function authorizeManager(
  ports: AuthorizationPorts,
  action: PrivilegedAction,
  detail: Record<string, unknown> = {},
): Promise<Authorization> {
  if (!ports.pinCheckAvailable()) {
    try {
      await ports.log('WARN', AUTHORIZATION_CATEGORY, simulatorGrantLogMessage(action), {
        ...detail,
        action,
        mode: SIMULATOR_GRANT_MODE,
      });
    } catch {
      return { ok: false, message: AUTHORIZATION_LOG_FAILURE };
    }
    return { ok: true, manager: null };
  }
  const pin = await ports.askPin(action);
  if (!pin) return { ok: false, message: '' };
  let manager: PinApprover;
  try {
    manager = await ports.verify(pin);
  } catch (error) {
    const message = failureMessage(error, AUTHORIZATION_FAILURE);
    await ports.log('WARN', AUTHORIZATION_CATEGORY, refusedLogMessage(action), { ...detail, action, reason: message }).catch(() => {});
    return { ok: false, message };
  }
  try {
    await ports.log('INFO', AUTHORIZATION_CATEGORY, grantedLogMessage(action), {
      ...detail,
      action,
      managerId: manager.id,
      managerName: manager.name,
    });
  } catch {
    return { ok: false, message: AUTHORIZATION_LOG_FAILURE };
  }
  return { ok: true, manager };
}

/** Whether the shop asked for a manager on this action (the terminal configuration's supervisor list). */
export function supervisorRequired(
  configuration: { supervisorActions?: readonly string[] | null } | null | undefined,
  action: SupervisorOptionalAction,
): boolean {
  return Array.isArray(configuration?.supervisorActions) && configuration.supervisorActions.includes(action);
}
