import { describe, expect, it } from 'vitest';
import { failureMessage } from './failureMessage';

describe('failureMessage', () => {
  it.each<[string, unknown, string]>([
    ['an error object', new Error('Venda não encontrada'), 'Venda não encontrada'],
    ['a host message (plain string)', 'PIN inválido', 'PIN inválido'],
    ['an error without text', new Error(''), 'Falha'],
    ['an empty string', '', 'Falha'],
    ['nothing', undefined, 'Falha'],
    ['an object that is not an error', { message: 'parece erro' }, 'Falha'],
  ])('%s', (_label, error, shown) => {
    expect(failureMessage(error, 'Falha')).toBe(shown);
  });
});
