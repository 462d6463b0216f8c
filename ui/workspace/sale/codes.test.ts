import { describe, expect, it } from 'vitest';
import { codeForm, codesMatch } from './codes';

describe('code form', () => {
  it.each<[string, string]>([
    ['  7891000100103 ', '7891000100103'],
    ['789 1000\t100\n103', '7891000100103'],
    ['\u200b789\u200c100\u200d0100103\ufeff', '7891000100103'],
    ['\u0002789100010010\u001f3\u007f', '7891000100103'],
    ['CAF\u00a0-\u2003500', 'CAF-500'],
    ['caf-500', 'caf-500'],
    [' \u200b\t', ''],
  ])('%j → %j', (text, form) => {
    expect(codeForm(text)).toBe(form);
  });
});

describe('code match', () => {
  it.each<[string, string, boolean]>([
    ['caf-500', 'CAF-500', true],
    [' Caf 500', 'CAF500', true],
    ['pão-1', 'PÃO-1', true],
    ['ação', 'AÇÃO', true],
    ['CAF-500', 'CAF-501', false],
    ['CAF-500', 'CAF-5000', false],
    ['', '', false],
    ['\u200b', ' ', false],
  ])('%j ~ %j: %s', (a, b, match) => {
    expect(codesMatch(a, b)).toBe(match);
  });
});
