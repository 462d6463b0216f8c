import { beforeEach, describe, expect, it, vi } from 'vitest';
import { readBrowserState } from '../../bridge/simulator';
import { workspaceInputs } from '../testing/fixtures';
import { supervisorApproved } from './managerApproval';
import { WorkspaceStore, type PromptRequest } from './WorkspaceStore';

// The native PIN check (the manager for 24681357); off by default, as in the browser simulator.
const pinCheck = vi.hoisted(() => ({ available: false }));
vi.mock('../../bridge/commands', async (original) => ({
  ...(await original<typeof import('../../bridge/commands')>()),
  administrativePinCheckAvailable: () => pinCheck.available,
  verifyAdministrativePin: async (pin: string) => {
    if (pin === '24681357') return { id: 'mgr-1', name: 'Gerente Ana' };
    throw new Error('PIN inválido. Restam 4 tentativa(s)');
  },
}));

beforeEach(() => {
  localStorage.clear();
  pinCheck.available = false;
});

/** A store whose configuration requires the manager for `required`; the PIN prompt answers `typed`. */
function storeRequiring(required: string[], typed?: string) {
  const inputs = workspaceInputs();
  inputs.configuration = { ...inputs.configuration, supervisorActions: required };
  const store = new WorkspaceStore(inputs, { nextFrame: () => {} });
  const asked: PromptRequest[] = [];
  vi.spyOn(store, 'prompt').mockImplementation(async (request) => {
    asked.push(request);
    return typed;
  });
  return { store, asked };
}

const authorizationLogs = () => readBrowserState().logs.filter((log) => log.category === 'authorization');

describe('supervisorApproved: the shop chooses which actions need the manager', () => {
  it.each([
    ['not in the shop\'s list: approved at once', [], true, undefined, true, '', []],
    ['another action in the list: approved at once', ['CANCEL_SALE'], true, undefined, true, '', []],
    ['in the list, the manager PIN', ['WITHDRAWAL'], true, '24681357', true, '', ['INFO']],
    ['in the list, a wrong PIN', ['WITHDRAWAL'], true, '11112222', false, 'PIN inválido. Restam 4 tentativa(s)', ['WARN']],
    ['in the list, the PIN cancelled', ['WITHDRAWAL'], true, undefined, false, '', []],
    ['in the list, browser simulator: granted without a PIN', ['WITHDRAWAL'], false, undefined, true, '', ['WARN']],
  ])('%s', async (_label, required, native, typed, approved, error, logged) => {
    pinCheck.available = native;
    const { store, asked } = storeRequiring(required, typed);
    expect(await supervisorApproved(store, 'WITHDRAWAL', { cashSessionId: 'caixa-1' })).toBe(approved);
    const pinAsked = native && required.includes('WITHDRAWAL');
    expect(asked.map((request) => request.title)).toEqual(pinAsked ? ['Autorização do gestor · Sangria'] : []);
    expect(store.state).toMatchObject({ error, busy: false });
    expect(authorizationLogs().map((log) => log.level)).toEqual(logged);
    for (const log of authorizationLogs()) expect(JSON.parse(log.contextJson!)).toMatchObject({ action: 'WITHDRAWAL', cashSessionId: 'caixa-1' });
  });
});
