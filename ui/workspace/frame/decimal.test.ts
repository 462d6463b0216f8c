import { describe, expect, it } from 'vitest';
import { moneyText, quantityText, roundMoney, toNumber } from './decimal';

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
