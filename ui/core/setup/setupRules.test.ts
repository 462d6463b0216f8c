import { describe, expect, it } from 'vitest';
import type { BusinessUnit } from '../api/types';
import {
  activationNotice,
  chooseSetup,
  findActivationTarget,
  isTerminalBoundElsewhere,
  setupComplete,
  unitsOfCompany,
} from './setupRules';

const DEVICE = '0123456789abcdef0123456789abc4f2';

describe('activation notice', () => {
  it.each([
    [1234, 'Caixa 01 ativado. 1.234 produtos foram salvos para operação offline.'],
    [1234567, 'Caixa 01 ativado. 1.234.567 produtos foram salvos para operação offline.'],
    [0, 'Caixa 01 ativado. 0 produtos foram salvos para operação offline.'],
  ])('groups %i with pt-BR digit grouping', (count, notice) => {
    expect(activationNotice('Caixa 01', count)).toBe(notice);
  });
});

describe('setup choices', () => {
  const units: BusinessUnit[] = [
    {
      id: 'bu-1', name: 'Centro', legalEntity: { company: { id: 'c-1' } },
      terminals: [
        { id: 't-free', name: 'Caixa 01', status: 'ACTIVE', deviceId: '' },
        { id: 't-here', name: 'Caixa 02', status: 'ACTIVE', deviceId: DEVICE },
        { id: 't-other', name: 'Caixa 03', status: 'ACTIVE', deviceId: 'ffff' },
      ],
    },
    { id: 'bu-2', name: 'Shopping', legalEntity: { company: { id: 'c-2' } }, terminals: [] },
    { id: 'bu-3', name: 'Sem empresa', legalEntity: null, terminals: [] },
  ];

  it('lists only the units of the chosen company', () => {
    expect(unitsOfCompany(units, 'c-1').map((unit) => unit.id)).toEqual(['bu-1']);
    expect(unitsOfCompany(units, '')).toEqual([]);
  });

  it('a terminal bound to another device cannot be chosen; one bound here or to none can', () => {
    const [free, here, other] = units[0].terminals!;
    expect([free, here, other].map((terminal) => isTerminalBoundElsewhere(terminal, DEVICE))).toEqual([false, false, true]);
  });

  it('changing the company clears unit and terminal; changing the unit clears the terminal', () => {
    const full = { companyId: 'c-1', businessUnitId: 'bu-1', terminalId: 't-free' };
    expect(setupComplete(full)).toBe(true);
    expect(chooseSetup(full, 'companyId', 'c-2')).toEqual({ companyId: 'c-2', businessUnitId: '', terminalId: '' });
    expect(chooseSetup(full, 'businessUnitId', 'bu-9')).toEqual({ companyId: 'c-1', businessUnitId: 'bu-9', terminalId: '' });
    expect(setupComplete(chooseSetup(full, 'terminalId', ''))).toBe(false);
  });

  it('an activation target that is no longer listed is refused', () => {
    const companies = [{ id: 'c-1', name: 'Aurora' }];
    expect(findActivationTarget(companies, units, { companyId: 'c-1', businessUnitId: 'bu-1', terminalId: 't-free' }))
      .toMatchObject({ company: { id: 'c-1' }, unit: { id: 'bu-1' }, terminal: { id: 't-free' } });
    expect(findActivationTarget(companies, units, { companyId: 'c-1', businessUnitId: 'bu-1', terminalId: 'gone' })).toBeNull();
    expect(findActivationTarget([], units, { companyId: 'c-1', businessUnitId: 'bu-1', terminalId: 't-free' })).toBeNull();
  });
});
