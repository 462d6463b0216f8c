import { describe, expect, it } from 'vitest';
import { differenceTone, fiscalTone, messageTone, queueTone, type Tone } from './tone';

describe('the tone of an operator message', () => {
  it.each<[string, Tone]>([
    ['Autorizado o uso da NFC-e', 'success'],
    ['Venda 000123 finalizada. Troco R$ 3,00. NFC-e autorizada.', 'success'],
    ['Venda OFF-1A concluída offline e pendente de sincronização.', 'success'],
    ['Café Torrado 500g incluído.', 'success'],
    ['Caixa aberto com sucesso.', 'success'],
    ['Caixa 01 ativado.', 'success'],
    ['Caixa fechado. Diferença: R$ 0,00', 'success'],
    ['Caixa fechado. Diferença: -R$\u00a02,30', 'error'],
    ['Caixa fechado. Diferença: − R$ 2,30', 'error'],
    ['Caixa fechado. Diferença: R$\u00a01.002,30', 'warning'],
    ['Nenhum produto encontrado para "xyz".', 'warning'],
    ['Modo offline: catálogo local e operações autorizadas permanecem disponíveis.', 'warning'],
    ['Venda 000124 finalizada. Troco R$ 0,00. Venda concluída; NFC-e com pendência fiscal.', 'warning'],
    ['Venda 000125 finalizada. Troco R$ 0,00. Venda concluída; NFC-e em processamento.', 'warning'],
    ['Código 789 aguardando a inclusão em andamento.', 'warning'],
    ['Venda local ainda não finalizada foi descartada.', 'warning'],
    ['A venda foi concluída, mas a impressão falhou: sem papel', 'error'],
    ['Rejeição 539: duplicidade de NF-e', 'error'],
    ['Verificação concluída: API online · 0 dispositivo(s) com erro.', 'success'],
    ['Verificação concluída: API online · 2 dispositivo(s) com erro.', 'error'],
    ['Verificação concluída: API inacessível, modo offline · 0 dispositivo(s) com erro.', 'warning'],
    ['Verificando conexão e dispositivos…', 'info'],
    ['', 'info'],
  ])('%j is %s', (text, tone) => {
    expect(messageTone(text)).toBe(tone);
  });
});

describe('the tone of a state', () => {
  it.each<[number | string | null, Tone]>([
    [0, 'success'], ['0.00', 'success'], [-2.3, 'error'], ['-0.01', 'error'], [5, 'warning'], [null, 'info'], ['abc', 'info'],
  ])('cash difference %j is %s', (amount, tone) => {
    expect(differenceTone(amount)).toBe(tone);
  });

  it.each<[{ pending: number; failed: number; deadLetter: number }, Tone]>([
    [{ pending: 0, failed: 0, deadLetter: 0 }, 'success'],
    [{ pending: 3, failed: 0, deadLetter: 0 }, 'warning'],
    [{ pending: 0, failed: 1, deadLetter: 0 }, 'error'],
    [{ pending: 2, failed: 0, deadLetter: 1 }, 'error'],
  ])('outbox %j is %s', (counters, tone) => {
    expect(queueTone(counters)).toBe(tone);
  });

  it.each<[string | undefined, Tone]>([
    ['AUTHORIZED', 'success'], ['PENDING', 'warning'], ['PROCESSING', 'warning'], ['ERROR', 'error'], ['REJECTED', 'error'], [undefined, 'info'],
  ])('fiscal status %j is %s', (status, tone) => {
    expect(fiscalTone(status)).toBe(tone);
  });
});
