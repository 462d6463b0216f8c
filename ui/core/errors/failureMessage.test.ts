import { describe, expect, it } from 'vitest';
import { failureMessage, storeFailureMessage } from './failureMessage';

const NATIVE_FULL = 'Sem espaço em disco: o banco local não gravou a operação (database or disk is full)';
const QUOTA = Object.assign(new Error("Failed to execute 'setItem' on 'Storage': Setting the value of 'x' exceeded the quota."), {
  name: 'QuotaExceededError',
});

describe('failureMessage', () => {
  it.each<[string, unknown, string]>([
    ['an error object', new Error('Venda não encontrada'), 'Venda não encontrada'],
    ['a host message (plain string)', 'PIN inválido', 'PIN inválido'],
    ['an error without text', new Error(''), 'Falha'],
    ['an empty string', '', 'Falha'],
    ['nothing', undefined, 'Falha'],
    ['an object that is not an error', { message: 'parece erro' }, 'Falha'],
    ['the store\'s full disk', NATIVE_FULL, 'Sem espaço em disco: a operação não foi gravada. Libere espaço no disco do terminal e tente novamente.'],
    ['SQLite\'s own words for it', 'database or disk is full', 'Sem espaço em disco: a operação não foi gravada. Libere espaço no disco do terminal e tente novamente.'],
    ['the browser\'s storage quota', QUOTA, 'Sem espaço em disco: a operação não foi gravada. Libere espaço no disco do terminal e tente novamente.'],
    ['a quota failure without text', { name: 'QuotaExceededError' }, 'Sem espaço em disco: a operação não foi gravada. Libere espaço no disco do terminal e tente novamente.'],
    ['the print system stopped', 'lpstat: Scheduler is not running.',
      'O serviço de impressão deste computador não está funcionando. Reinicie o computador; se continuar, chame o suporte.'],
    ['a queue that is gone', 'lp: Error - The printer or class does not exist.',
      'A impressora configurada não existe neste computador. Abra a Central de dispositivos (F2) e escolha outra.'],
    ['any other line of the print tools', 'lp: Error - Unsupported document-format',
      'O serviço de impressão deste computador recusou o pedido. Confira a impressora; se continuar, chame o suporte.'],
    ['a text that only mentions printing is kept', new Error('A impressora Loja está marcada como offline no Windows.'),
      'A impressora Loja está marcada como offline no Windows.'],
  ])('%s', (_label, error, shown) => {
    expect(failureMessage(error, 'Falha')).toBe(shown);
  });
});

describe('storeFailureMessage', () => {
  it.each<[string, unknown, string]>([
    ['full disk from the store', NATIVE_FULL, 'Sem espaço em disco: a venda não foi gravada. Libere espaço no disco do terminal e tente novamente.'],
    ['full browser storage', QUOTA, 'Sem espaço em disco: a venda não foi gravada. Libere espaço no disco do terminal e tente novamente.'],
    ['a disk that fails', 'Falha de leitura ou gravação no disco do banco local: a operação não foi gravada (disk I/O error)',
      'Falha de leitura ou gravação no disco: a venda não foi gravada. Verifique o disco do terminal e tente novamente.'],
    ['a read-only store', 'attempt to write a readonly database', 'O banco local não aceita gravação: a venda não foi gravada. Chame o suporte.'],
    ['a busy store', new Error('database is locked'), 'O banco local está ocupado: a venda não foi gravada. Tente novamente em instantes.'],
    ['no memory', 'out of memory', 'Memória insuficiente: a venda não foi gravada. Feche outros programas e tente novamente.'],
    ['a damaged store', 'database disk image is malformed', 'O banco local está danificado: a venda não foi gravada. Chame o suporte antes de continuar.'],
    ['another failure keeps its text', new Error('Snapshot offline indisponível'), 'Snapshot offline indisponível'],
    ['a failure without text', undefined, 'Falha ao gravar no terminal: a venda não foi gravada.'],
  ])('%s', (_label, error, shown) => {
    expect(storeFailureMessage(error, 'a venda não foi gravada')).toBe(shown);
  });
});

it('a message already worded for the operator is not worded again', () => {
  const worded = storeFailureMessage('database or disk is full', 'a venda não foi gravada');
  expect(failureMessage(new Error(worded), 'Falha')).toBe(worded);
});
