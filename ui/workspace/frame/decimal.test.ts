import { describe, expect, it } from 'vitest';
import {
  centsAmount, centsText, exceedsPercent, lineCents, moneyText, quantityText, readCents, roundMoney, scaleCents, toCents, toNumber,
  type DecimalValue,
} from './decimal';

describe('decimal texts', () => {
  it.each<[number, string]>([
    [1.1 * 3, '3.3'],
    [4.35 * 3, '13.05'],
    [1.005, '1.01'],
    [2.675, '2.68'],
    [0.1 + 0.2, '0.3'],
    [12.5, '12.5'],
    [0, '0'],
    [-0.004, '0'],
    [-1.005, '-1.01'],
    [999999999.99, '999999999.99'],
  ])('money %d → %s', (value, text) => {
    expect(moneyText(value)).toBe(text);
  });

  it.each<[number, string]>([
    [1.0005, '1.001'],
    [0.1 + 0.7, '0.8'],
    [3, '3'],
  ])('quantity %d → %s', (value, text) => {
    expect(quantityText(value)).toBe(text);
  });

  it.each<[unknown, number]>([
    ['12.50', 12.5], ['0', 0], ['', 0], ['  ', 0], [undefined, 0], [null, 0], ['abc', 0], [7, 7], [Number.NaN, 0],
  ])('toNumber(%j) = %d', (value, number) => {
    expect(toNumber(value as string)).toBe(number);
  });

  it('rounds numbers written in exponent form', () => {
    expect(roundMoney(1e-7)).toBe(0);
    expect(roundMoney(1e21)).toBe(1e21);
  });
});

describe('money in whole cents', () => {
  it.each<[string, DecimalValue, DecimalValue, number]>([
    ['0.045 × 5 is 0.225, half up', '0.045', '5', 23],
    ['the same as numbers', 0.045, 5, 23],
    ['4.35 × 3', '4.35', '3', 1305],
    ['1.10 × 3', 1.1, 3, 330],
    ['a price with four decimals', '0.0125', '2', 3],
    ['a price written with an exponent', '1e-2', '7', 7],
    ['an unreadable price counts as 0', 'abc', '3', 0],
    ['a non-finite quantity counts as 0', '10', Number.POSITIVE_INFINITY, 0],
    ['NaN counts as 0', Number.NaN, '2', 0],
    ['a product beyond any amount counts as 0, never Infinity', '1e300', '1e300', 0],
  ])('%s', (_case, price, quantity, cents) => {
    expect(lineCents(price, quantity)).toBe(cents);
  });

  it('scales cents exactly, halves away from zero', () => {
    expect(scaleCents(435, 50, 100)).toBe(218);
    expect(scaleCents(1005, 10, 100)).toBe(101);
    expect(scaleCents(196, '1', '3')).toBe(65);
    expect(scaleCents(149, '2', '1')).toBe(298);
    expect(scaleCents(-435, 50, 100)).toBe(-218);
    expect(scaleCents(100, 1, 0)).toBe(0);
    expect(scaleCents(100, Number.NaN, 1)).toBe(0);
  });

  it('compares a share with a percentage exactly', () => {
    expect(exceedsPercent(7, 70, 10)).toBe(false);
    expect(exceedsPercent(8, 70, 10)).toBe(true);
    expect(exceedsPercent(2000, 20000, '10')).toBe(false);
    expect(exceedsPercent(2001, 20000, '10')).toBe(true);
    expect(exceedsPercent(750, 10000, 7.5)).toBe(false);
    expect(exceedsPercent(1, 10000, Number.NaN)).toBe(true);
  });

  it.each<[number, string]>([[1305, '13.05'], [330, '3.3'], [0, '0'], [5, '0.05'], [-1, '-0.01'], [100000, '1000']])(
    'cents %d read %s', (cents, text) => {
      expect(centsText(cents)).toBe(text);
      expect(centsAmount(cents)).toBe(Number(text));
    });

  it.each<[DecimalValue, number | undefined]>([
    ['13.415', 1342], ['13.405', 1341], [' 2.5 ', 250], ['-1.005', -101], [1.005, 101], ['', undefined], ['  ', undefined],
    [null, undefined], [undefined, undefined], ['1,5', undefined], ['.', undefined], [Number.NaN, undefined],
    [Number.NEGATIVE_INFINITY, undefined], ['Infinity', undefined], ['1e400', undefined],
  ])('readCents(%j) = %j', (value, cents) => {
    expect(readCents(value)).toBe(cents);
    expect(toCents(value)).toBe(cents ?? 0);
  });
});
