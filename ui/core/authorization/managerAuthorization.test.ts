import { describe, expect, it } from 'vitest';
import {
  AUTHORIZATION_LOG_FAILURE,
  authorizeManager,
  type AuthorizationPorts,
  type PrivilegedAction,
} from './managerAuthorization';

const MANAGER_PIN = '24681357';
const LOCKED_PIN = '99999999';
const WRONG = 'PIN inválido. Restam 4 tentativa(s)';
const LOCKED = 'PIN bloqueado por 15 minutos após tentativas inválidas';

interface LogRow {
  level: string;
  category: string;
  message: string;
  context?: unknown;
}

/** Ports over a native-like PIN check; `typed` answers the dialog (undefined: cancelled). */
function ports(options: { native: boolean; typed?: string; logFails?: boolean }) {
  const asked: PrivilegedAction[] = [];
  const verified: string[] = [];
  const logged: LogRow[] = [];
  const value: AuthorizationPorts = {
    pinCheckAvailable: () => options.native,
    askPin: async (action) => {
      asked.push(action);
      return options.typed;
    },
    verify: async (pin) => {
      verified.push(pin);
      if (pin === MANAGER_PIN) return { id: 'mgr-1', name: 'Gerente Ana' };
      throw new Error(pin === LOCKED_PIN ? LOCKED : WRONG);
    },
    log: async (level, category, message, context) => {
      if (options.logFails) throw new Error('disco cheio');
      logged.push({ level, category, message, context });
    },
  };
  return { value, asked, verified, logged };
}

describe('authorizeManager inside the host', () => {
  it.each([
    ['the manager PIN', MANAGER_PIN, { ok: true, manager: { id: 'mgr-1', name: 'Gerente Ana' } }, 'INFO'],
    ['a wrong PIN', '11112222', { ok: false, message: WRONG }, 'WARN'],
    ['a PIN while locked out', LOCKED_PIN, { ok: false, message: LOCKED }, 'WARN'],
  ])('%s: checked natively, answered and logged with the action, never the PIN', async (_label, pin, outcome, level) => {
    const fake = ports({ native: true, typed: pin });
    const result = await authorizeManager(fake.value, 'RESET_TERMINAL', { terminalId: 't-1' });
    expect(result).toEqual(outcome);
    expect(fake.asked).toEqual(['RESET_TERMINAL']);
    expect(fake.verified).toEqual([pin]);
    expect(fake.logged).toHaveLength(1);
    expect(fake.logged[0]).toMatchObject({
      level,
      category: 'authorization',
      context: { terminalId: 't-1', action: 'RESET_TERMINAL' },
    });
    expect(JSON.stringify(fake.logged)).not.toContain(pin);
    if (result.ok) expect(fake.logged[0].context).toMatchObject({ managerId: 'mgr-1' });
  });

  it('a cancelled PIN checks nothing, logs nothing and carries no message', async () => {
    const fake = ports({ native: true, typed: undefined });
    expect(await authorizeManager(fake.value, 'CHANGE_TERMINAL')).toEqual({ ok: false, message: '' });
    expect(fake.verified).toEqual([]);
    expect(fake.logged).toEqual([]);
  });
});

describe('authorizeManager in the browser simulator', () => {
  it('grants without asking for or checking a PIN, and logs the grant as made without one', async () => {
    const fake = ports({ native: false, typed: '11112222' });
    expect(await authorizeManager(fake.value, 'DEVICE_SETTINGS', { changed: ['tefMode'] })).toEqual({ ok: true, manager: null });
    expect(fake.asked).toEqual([]);
    expect(fake.verified).toEqual([]);
    expect(fake.logged).toEqual([{
      level: 'WARN',
      category: 'authorization',
      message: 'Autorizado sem PIN do gestor (modo navegador simulado): Alterar TEF, impressora, gaveta, balança, simuladores ou API central',
      context: { changed: ['tefMode'], action: 'DEVICE_SETTINGS', mode: 'modo navegador simulado' },
    }]);
  });
});

describe('an authorisation that cannot be logged is refused', () => {
  it.each([
    ['inside the host, with the manager PIN', true],
    ['in the browser simulator', false],
  ])('%s', async (_label, native) => {
    const fake = ports({ native, typed: MANAGER_PIN, logFails: true });
    expect(await authorizeManager(fake.value, 'SWITCH_OPERATOR')).toEqual({ ok: false, message: AUTHORIZATION_LOG_FAILURE });
  });
});
