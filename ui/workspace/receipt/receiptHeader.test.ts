import { describe, expect, it } from 'vitest';
import { receiptHeader } from './receiptHeader';

describe('receiptHeader', () => {
  it.each([
    ['every part', { configuration: { companyName: 'Aurora Varejo Ltda', businessUnitName: 'Loja Centro', terminalName: 'Caixa 01' }, operatorName: 'Ana' },
      ['Aurora Varejo Ltda', 'Loja Centro', 'Terminal: Caixa 01', 'Operador: Ana']],
    ['blank and missing parts left out', { configuration: { companyName: '  ', terminalName: 'Caixa 01' }, operatorName: null },
      ['Terminal: Caixa 01']],
    ['no configuration', {}, []],
  ])('%s', (_case, source, lines) => {
    expect(receiptHeader(source)).toEqual(lines);
  });
});
