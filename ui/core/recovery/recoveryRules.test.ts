import { describe, expect, it } from 'vitest';
import { canResetAsNew, resetConfirmationCode } from './recoveryRules';

const DEVICE = '0123456789abcdef0123456789abc4f2';

describe('reset confirmation', () => {
  it('is RESETAR- and the last six characters of the device id in upper case', () => {
    expect(resetConfirmationCode(DEVICE)).toBe('RESETAR-ABC4F2');
  });

  const ready = { busy: false, online: true, reason: 'Troca de cliente', confirmation: 'RESETAR-ABC4F2', deviceId: DEVICE };
  it.each([
    ['everything in order', {}, true],
    ['confirmation in lower case with blanks around it', { confirmation: '  resetar-abc4f2 ' }, true],
    ['reason of exactly three letters', { reason: ' abc ' }, true],
    ['reason "ab " (two letters once trimmed)', { reason: 'ab ' }, false],
    ['confirmation with another character', { confirmation: 'RESETAR-ABC4F3' }, false],
    ['confirmation missing the prefix', { confirmation: 'ABC4F2' }, false],
    ['offline', { online: false }, false],
    ['busy', { busy: true }, false],
  ])('the reset button with %s: %s', (_label, change, enabled) => {
    expect(canResetAsNew({ ...ready, ...change })).toBe(enabled);
  });
});
