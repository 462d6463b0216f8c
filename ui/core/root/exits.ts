// The one way out of the sale workspace. "Sair" (header), "Encerrar sessão local" (F2), "Trocar empresa,
// unidade ou terminal", "Fechar o TAVRIN PDV" (F2, the kiosk's exit), the reset, the till close ("Conferir e fechar") and a terminal the ERP takes away all
// call leaveWorkspace before they change anything; the window's close button asks the same guards through the
// host (window.__TAVRIN_CLOSE_STATE__, answered by windowCloseAnswer).
//
// What the workspace's guards answer decides:
//   nothing open (IDLE)                     → leave
//   a finalisation running (FINALIZING)     → refused: wait for it
//   a card approved, not recorded (CHARGED) → refused: finish the sale or cancel the approvals first
//   an open sale with items (OPEN_SALE)     → the operator is asked; no keeps it (and the exit does not
//                                             happen); yes asks the manager's PIN when the shop requires it
//                                             for cancelling a sale (refused or cancelled keeps the sale);
//                                             then the exit goes on, and the exit discards the sale
//                                             through the same guards as "Nova venda" once nothing can stop it
//                                             any more (a till close the ERP refuses keeps the sale)
//   the ERP took the terminal away          → with anything open the release waits (the sync loop asks again)
//   the window's close button               → the host decides (refuses FINALIZING, asks otherwise)
import type { Authorization } from '../authorization/managerAuthorization';
import type { CloseGuards, CloseState } from '../shell/closeGuard';
import type { RootCore } from './rootState';

export type ExitReason =
  | 'LOGOUT'
  | 'CHANGE_TERMINAL'
  | 'RESET'
  | 'TILL_CLOSE'
  | 'TERMINAL_RELEASED'
  | 'WINDOW_CLOSE'
  | 'CLOSE_APP';

export type ExitDecision = 'LEAVE' | 'ASK' | 'REFUSE' | 'DEFER';

/** What each exit does for each answer of the guards. */
export function exitDecision(state: CloseState, reason: ExitReason): ExitDecision {
  if (state === 'IDLE') return 'LEAVE';
  if (reason === 'TERMINAL_RELEASED') return 'DEFER';
  if (state === 'OPEN_SALE') return 'ASK';
  return 'REFUSE';
}

const ACTION: Record<Exclude<ExitReason, 'TERMINAL_RELEASED' | 'WINDOW_CLOSE'>, string> = {
  LOGOUT: 'sair',
  CHANGE_TERMINAL: 'trocar empresa, unidade ou terminal',
  RESET: 'resetar o terminal',
  TILL_CLOSE: 'fechar o caixa',
  CLOSE_APP: 'fechar o TAVRIN PDV',
};

const actionOf = (reason: ExitReason): string =>
  reason in ACTION ? ACTION[reason as keyof typeof ACTION] : 'sair';

export const FINALIZING_EXIT_REFUSED = (reason: ExitReason) =>
  `O pagamento da venda em andamento está sendo concluído. Aguarde o fim da finalização antes de ${actionOf(reason)}.`;
export const CHARGED_EXIT_REFUSED = (reason: ExitReason) =>
  'Há pagamento no cartão aprovado e ainda não registrado na venda em andamento. Conclua a venda ou cancele as '
  + `aprovações TEF antes de ${actionOf(reason)}.`;
export const OPEN_SALE_EXIT_QUESTION = (reason: ExitReason) =>
  `Há uma venda em andamento com itens. Descartar a venda e ${actionOf(reason)}?`;
export const RELEASE_DEFERRED_NOTICE = (terminalName: string) =>
  `O ERP liberou o terminal ${terminalName}. Conclua ou descarte a venda em andamento; o terminal será liberado em seguida.`;

/**
 * left: the exit may go on; `discard` gives up the open sale the operator agreed to lose (nothing when there
 * is none), to be called once the exit can no longer fail, and answers the guards' refusal if any. Else why not.
 */
export type ExitOutcome = { left: true; discard(): string | null } | { left: false; message: string };

const NOTHING_TO_DISCARD = () => null;

/** The workspace's guards and the environment's question, as the exits see them. */
export interface ExitDeps {
  guards: Pick<CloseGuards, 'state' | 'discard'>;
  confirm(message: string): boolean;
  /**
   * Whether the sale with items may be dropped: the manager's authorisation when the shop requires it for
   * cancelling a sale, else granted at once. A refusal's message is the exit's (empty when the PIN was cancelled).
   */
  authorizeDiscard(reason: ExitReason): Promise<Authorization>;
}

/**
 * Asks the workspace's guards whether the exit may happen and, for an open sale, the operator. A refusal's
 * message is answered (empty when the operator chose to keep the sale); nothing is changed by a refusal.
 */
export async function leaveWorkspace(deps: ExitDeps, reason: ExitReason): Promise<ExitOutcome> {
  const state = deps.guards.state();
  switch (exitDecision(state, reason)) {
    case 'LEAVE':
      return { left: true, discard: NOTHING_TO_DISCARD };
    case 'DEFER':
      return { left: false, message: '' };
    case 'REFUSE':
      return {
        left: false,
        message: state === 'FINALIZING' ? FINALIZING_EXIT_REFUSED(reason) : CHARGED_EXIT_REFUSED(reason),
      };
    case 'ASK': {
      if (!deps.confirm(OPEN_SALE_EXIT_QUESTION(reason))) return { left: false, message: '' };
      const authorization = await deps.authorizeDiscard(reason);
      if (!authorization.ok) return { left: false, message: authorization.message };
      return { left: true, discard: () => deps.guards.discard() };
    }
  }
}

/** What the page answers the host when the window is about to close: the guards' state, unchanged. */
export function windowCloseAnswer(deps: Pick<ExitDeps, 'guards'>): CloseState {
  return deps.guards.state();
}

/**
 * An exit asked from the shell or the device centre: a refusal is said in a dialog the operator must answer
 * (the workspace's own error line may be showing something else, and the panel may cover it), and stays in
 * the panel's message line when the panel is open.
 */
export function refuseExit(core: RootCore, message: string): void {
  if (!message) return;
  if (core.state().settingsOpen) core.set({ settingsMessage: { tone: 'error', text: message } });
  core.env.alert(message);
}
