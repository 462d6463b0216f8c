import { describe, expect, it } from 'vitest';
import { checkDocument, DOCUMENT_LENGTH_MESSAGE, formatDocumentInput, invalidDocumentMessage, sameDocument } from './taxDocument';

describe('checkDocument', () => {
  it.each([
    ['123.456.000-39', 'CPF', '123.456.000-39'],
    ['52998224725', 'CPF', '529.982.247-25'],
    [' 111.444.777-35 ', 'CPF', '111.444.777-35'],
    // A first check digit of 0 (remainder below 2).
    ['123.456.789-09', 'CPF', '123.456.789-09'],
    ['11.222.333/0001-81', 'CNPJ', '11.222.333/0001-81'],
    ['11444777000161', 'CNPJ', '11.444.777/0001-61'],
    ['77.889.900/1001-10', 'CNPJ', '77.889.900/1001-10'],
    // Alphanumeric CNPJ: letters in the first twelve places, each worth its code minus 48.
    ['12.ABC.345/01DE-35', 'CNPJ', '12.ABC.345/01DE-35'],
    ['12abc34501de35', 'CNPJ', '12.ABC.345/01DE-35'],
  ])('accepts %s as a %s', (typed, kind, formatted) => {
    expect(checkDocument(typed)).toEqual({ ok: true, kind, digits: formatted.replace(/[^0-9A-Z]/gu, ''), formatted });
  });

  it.each([
    ['123.456.789-00', invalidDocumentMessage('CPF')],
    ['123.456.000-93', invalidDocumentMessage('CPF')],
    ['111.111.111-11', invalidDocumentMessage('CPF')],
    ['000.000.000-00', invalidDocumentMessage('CPF')],
    ['11.222.333/0001-82', invalidDocumentMessage('CNPJ')],
    ['11.111.111/1111-11', invalidDocumentMessage('CNPJ')],
    ['12.ABC.345/01DE-36', invalidDocumentMessage('CNPJ')],
    // The same characters with a letter swapped: the letters count in the check digits.
    ['12.ABD.345/01DE-35', invalidDocumentMessage('CNPJ')],
    ['AA.AAA.AAA/AAAA-AA', DOCUMENT_LENGTH_MESSAGE],
    ['12.ABC.345/01DE-3A', DOCUMENT_LENGTH_MESSAGE],
    ['1234567890', DOCUMENT_LENGTH_MESSAGE],
    ['123456789012', DOCUMENT_LENGTH_MESSAGE],
    ['', DOCUMENT_LENGTH_MESSAGE],
    ['123.456.000-3A', DOCUMENT_LENGTH_MESSAGE],
    ['CPF 12345600039', DOCUMENT_LENGTH_MESSAGE],
  ])('refuses %s', (typed, message) => {
    expect(checkDocument(typed)).toEqual({ ok: false, message });
  });
});

describe('formatDocumentInput', () => {
  it.each([
    ['', ''],
    ['123', '123'],
    ['1234', '123.4'],
    ['1234567', '123.456.7'],
    ['1234567890', '123.456.789-0'],
    ['12345678901', '123.456.789-01'],
    ['123456789012', '12.345.678/9012'],
    ['1234567890123', '12.345.678/9012-3'],
    ['11222333000181', '11.222.333/0001-81'],
    ['112223330001819', '11.222.333/0001-81'],
    ['123.456.#$%000-39', '123.456.000-39'],
    ['12abc', '12.ABC'],
    ['12ABC34501DE35', '12.ABC.345/01DE-35'],
  ])('formats %j as %j', (typed, shown) => {
    expect(formatDocumentInput(typed)).toBe(shown);
  });
});

describe('sameDocument', () => {
  it.each([
    ['123.456.000-39', '12345600039', true],
    ['123.456.000-39', '123.456.000-38', false],
    ['12.abc.345/01de-35', '12ABC34501DE35', true],
    ['', '', false],
    [null, '123', false],
  ])('%j and %j → %s', (a, b, same) => {
    expect(sameDocument(a, b)).toBe(same);
  });
});
