import { describe, expect, it } from 'vitest';
import { formatDate, formatDateTime, formatLabel, formatMoney, formatNumber, type DecimalValue } from './format';

/** Intl separates "R$" from the digits with a no-break space; the tables below are written with a plain one. */
const nbsp = (text: string) => text.replace(' ', '\u00a0');

describe('formatMoney', () => {
  it.each<[DecimalValue, string]>([
    [1234.56, 'R$ 1.234,56'],
    ['1234.56', 'R$ 1.234,56'],
    ['1234.5', 'R$ 1.234,50'],
    [1_000_000, 'R$ 1.000.000,00'],
    [0.1 + 0.2, 'R$ 0,30'],
    [2.675, 'R$ 2,68'],
    [-5, '-R$ 5,00'],
    ['-12.5', '-R$ 12,50'],
    [-0, 'R$ 0,00'],
    [-0.004, 'R$ 0,00'],
    [0, 'R$ 0,00'],
    [undefined, 'R$ 0,00'],
    [null, 'R$ 0,00'],
    ['', 'R$ 0,00'],
    ['abc', 'R$ 0,00'],
    [Number.NaN, 'R$ 0,00'],
  ])('%j → %s', (value, text) => {
    expect(formatMoney(value)).toBe(nbsp(text));
  });

  it('puts a no-break space after the currency sign', () => {
    expect(formatMoney(1)).toBe('R$\u00a01,00');
  });
});

describe('formatNumber', () => {
  it.each<[DecimalValue, string]>([
    [2, '2'],
    ['2.000', '2'],
    ['1.5', '1,5'],
    [1234.5678, '1.234,568'],
    ['0.735', '0,735'],
    [1_000_000, '1.000.000'],
    [-0, '0'],
    [-0.0001, '0'],
    [undefined, '0'],
  ])('%j → %s', (value, text) => {
    expect(formatNumber(value)).toBe(text);
  });
});

describe('formatDateTime and formatDate', () => {
  // Built from local parts, so the expected texts hold in any time zone.
  const afternoon = new Date(2024, 2, 5, 14, 7, 9).toISOString();
  const justAfterMidnight = new Date(2024, 11, 31, 0, 0, 1).toISOString();

  it.each<[string | Date | null | undefined, string, string]>([
    [afternoon, '05/03/2024, 14:07:09', '05/03/2024'],
    [justAfterMidnight, '31/12/2024, 00:00:01', '31/12/2024'],
    [new Date(2024, 0, 2, 9, 30, 0), '02/01/2024, 09:30:00', '02/01/2024'],
    ['2024-03-05', '05/03/2024, 00:00:00', '05/03/2024'],
    [undefined, '—', '—'],
    ['', '—', '—'],
    ['ontem', 'ontem', 'ontem'],
  ])('%j → %s | %s', (value, withTime, dayOnly) => {
    expect(formatDateTime(value)).toBe(withTime);
    expect(formatDate(value)).toBe(dayOnly);
  });
});

describe('formatLabel', () => {
  it.each([
    ['FINALIZED', 'Finalizada'],
    ['OPEN', 'Aberto'],
    ['CARD_TEF', 'Cartão via TEF'],
    ['DUPLICATE', 'Duplicate'],
    [undefined, '—'],
  ])('%s → %s', (code, label) => {
    expect(formatLabel(code)).toBe(label);
  });
});
