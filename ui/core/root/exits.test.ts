import { describe, expect, it } from 'vitest';
import type { CloseState } from '../shell/closeGuard';
import { exitDecision, type ExitDecision, type ExitReason } from './exits';

describe('what each exit does for each answer of the workspace\'s guards', () => {
  const OPERATOR_EXITS: ExitReason[] = ['LOGOUT', 'CHANGE_TERMINAL', 'RESET', 'TILL_CLOSE', 'CLOSE_APP'];
  it.each<[CloseState, ExitDecision, ExitDecision]>([
    // state         operator's exits   the ERP taking the terminal
    ['IDLE', 'LEAVE', 'LEAVE'],
    ['OPEN_SALE', 'ASK', 'DEFER'],
    ['CHARGED', 'REFUSE', 'DEFER'],
    ['FINALIZING', 'REFUSE', 'DEFER'],
  ])('%s → %s (released by the ERP: %s)', (state, byOperator, byErp) => {
    for (const reason of OPERATOR_EXITS) expect(exitDecision(state, reason)).toBe(byOperator);
    expect(exitDecision(state, 'TERMINAL_RELEASED')).toBe(byErp);
  });
});
