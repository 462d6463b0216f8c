import { describe, expect, it } from 'vitest';
import { CentralApiError } from '../api/CentralApiError';
import type { BusinessUnit } from '../api/types';
import { isTerminalAssignedHere, isTerminalNotFound, withoutTerminalBinding } from './terminalBinding';

describe('terminal binding', () => {
  const units: BusinessUnit[] = [
    { id: 'bu1', name: 'Centro', terminals: [
      { id: 't1', name: 'Caixa 1', status: 'ACTIVE', deviceId: 'dev-here' },
      { id: 't2', name: 'Caixa 2', status: 'INACTIVE', deviceId: 'dev-here' },
      { id: 't3', name: 'Caixa 3', status: 'ACTIVE', deviceId: 'dev-other' },
      { id: 't4', name: 'Caixa 4', status: 'ACTIVE', deviceId: '' },
      { id: 't5', name: 'Caixa 5', status: 'ACTIVE', deviceId: null },
    ] },
    { id: 'bu2', name: 'Sem terminais' },
  ];

  it.each<[string, { businessUnitId?: string; terminalId?: string }, string, boolean]>([
    ['no terminal configured', { businessUnitId: 'bu1' }, 'dev-here', true],
    ['active and bound here', { businessUnitId: 'bu1', terminalId: 't1' }, 'dev-here', true],
    ['inactive', { businessUnitId: 'bu1', terminalId: 't2' }, 'dev-here', false],
    ['bound to another device', { businessUnitId: 'bu1', terminalId: 't3' }, 'dev-here', false],
    ['bound to no device (empty)', { businessUnitId: 'bu1', terminalId: 't4' }, '', false],
    ['bound to no device (null)', { businessUnitId: 'bu1', terminalId: 't5' }, 'dev-here', false],
    ['terminal missing from its unit', { businessUnitId: 'bu1', terminalId: 't9' }, 'dev-here', false],
    ['unit without terminals', { businessUnitId: 'bu2', terminalId: 't1' }, 'dev-here', false],
    ['terminal listed under another unit only', { businessUnitId: 'bu9', terminalId: 't1' }, 'dev-here', false],
  ])('isTerminalAssignedHere: %s', (_name, configuration, deviceId, expected) => {
    expect(isTerminalAssignedHere(configuration, units, deviceId)).toBe(expected);
  });

  it('withoutTerminalBinding drops only the binding', () => {
    const configuration = {
      apiBaseUrl: 'http://x/api', companyId: 'c', companyName: 'C', businessUnitId: 'b', businessUnitName: 'B',
      terminalId: 't', terminalName: 'T', configuredAt: '2026-01-01', printerMode: 'SYSTEM', touchMode: false,
    };
    expect(withoutTerminalBinding(configuration)).toEqual({ apiBaseUrl: 'http://x/api', printerMode: 'SYSTEM', touchMode: false });
    expect(configuration.terminalId).toBe('t');
  });

  it.each<[unknown, boolean]>([
    [new CentralApiError('Terminal não encontrado para esta organização', 404, '/sync/bootstrap/t'), true],
    [new CentralApiError('TERMINAL NÃO ENCONTRADO', 404, '/x'), true],
    [new CentralApiError('Terminal não encontrado', 400, '/x'), false],
    [new CentralApiError('Venda não encontrada', 404, '/x'), false],
    [new Error('Terminal não encontrado'), false],
    ['Terminal não encontrado', false],
  ])('isTerminalNotFound(%s) is %s', (error, expected) => {
    expect(isTerminalNotFound(error)).toBe(expected);
  });
});
