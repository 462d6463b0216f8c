import { describe, expect, it } from 'vitest';
import { fractionalNotAllowedMessage, multiplierRangeMessage, quantityProblem, readQuantityPrefix, soldByMeasure } from './quantityPrefix';

describe('readQuantityPrefix', () => {
  it.each([
    ['7891234010070', { kind: 'none' }],
    ['arroz', { kind: 'none' }],
    ['', { kind: 'none' }],
    ['3*', { kind: 'pending', quantity: 3 }],
    ['3x', { kind: 'pending', quantity: 3 }],
    [' 12 X ', { kind: 'pending', quantity: 12 }],
    ['3*7891234010070', { kind: 'code', quantity: 3, code: '7891234010070' }],
    ['3x7891234010070', { kind: 'code', quantity: 3, code: '7891234010070' }],
    ['3 * 7891234010070', { kind: 'code', quantity: 3, code: '7891234010070' }],
    ['3xAUR-00101', { kind: 'code', quantity: 3, code: 'AUR-00101' }],
    ['3*arroz', { kind: 'code', quantity: 3, code: 'arroz' }],
    ['0,75*', { kind: 'pending', quantity: 0.75 }],
    ['1.255x7891234032263', { kind: 'code', quantity: 1.255, code: '7891234032263' }],
    // More than three decimals is no multiplier at all: the text is searched as it is.
    ['1,2345*', { kind: 'none' }],
    ['2xícaras', { kind: 'none' }],
    // The code after a multiplier is one word; with spaces the whole text is a search.
    ['3X5 parafuso', { kind: 'none' }],
    ['3x5 parafuso', { kind: 'none' }],
    ['2*arroz integral', { kind: 'none' }],
    ['2 * 7891234010070 ', { kind: 'code', quantity: 2, code: '7891234010070' }],
    ['3X5', { kind: 'code', quantity: 3, code: '5' }],
    ['0*', { kind: 'invalid', message: multiplierRangeMessage }],
    ['0,000x', { kind: 'invalid', message: multiplierRangeMessage }],
    ['10000*', { kind: 'invalid', message: multiplierRangeMessage }],
  ])('%j → %j', (text, expected) => {
    expect(readQuantityPrefix(text)).toEqual(expected);
  });
});

describe('quantities by unit of measure', () => {
  it.each([
    [{ baseUnitId: 'kg' }, undefined, true],
    [{ baseUnitId: 'KG' }, undefined, true],
    [{ baseUnitId: 'm' }, undefined, true],
    [{ baseUnitId: 'un' }, undefined, false],
    [{ baseUnitId: null }, undefined, false],
    [{ baseUnitId: 'un' }, { unitId: 'm' }, true],
    [{ baseUnitId: 'kg' }, { unitId: 'un' }, false],
  ])('%j with variant %j sold by measure: %s', (product, variant, measured) => {
    expect(soldByMeasure(product, variant)).toBe(measured);
  });

  it.each([
    [3, false, null],
    [0.5, true, null],
    [0.5, false, fractionalNotAllowedMessage('Arroz')],
    [0, true, multiplierRangeMessage],
    [10000, false, multiplierRangeMessage],
  ])('quantity %s (measured %s) → %j', (quantity, measured, problem) => {
    expect(quantityProblem(quantity, 'Arroz', measured)).toBe(problem);
  });
});
