import { describe, expect, it } from 'vitest';
import { parseTypedPrice } from './typedPrice';

// The texts the operator reads, written out so a changed word shows here.
const FORM = 'Informe o valor unitário em reais, como 12,50, sem separador de milhar.';
const RANGE = 'O preço unitário deve ser maior que zero e menor que R$ 1 bilhão.';

describe('typed unit price', () => {
  it.each<[string, number]>([
    ['12,50', 12.5],
    ['12.5', 12.5],
    ['7', 7],
    [' 0,01 ', 0.01],
    ['999999999,99', 999_999_999.99],
  ])('accepts %j as %d', (answer, value) => {
    expect(parseTypedPrice(answer)).toEqual({ ok: true, value });
  });

  it.each<[string, string]>([
    ['1.234,56', FORM],
    ['12,505', FORM],
    ['1 234', FORM],
    ['R$ 12', FORM],
    ['-5', FORM],
    ['12,', FORM],
    [',50', FORM],
    ['1e3', FORM],
    ['١٢', FORM],
    ['0', RANGE],
    ['0,00', RANGE],
    ['1000000000', RANGE],
  ])('refuses %j', (answer, message) => {
    expect(parseTypedPrice(answer)).toEqual({ ok: false, message });
  });
});
