import { describe, expect, it } from 'vitest';
import type { PaymentRow } from './paymentRows';
import { approvedRow, classifyTefFailure, staysUnknown, tefRequest, type TefFailure } from './tefCharge';

const ROW: PaymentRow = { id: 'pag-1', saleId: 'venda-1', method: 'CARD_TEF', amount: '30.50', tenderedAmount: '', reference: '' };

describe('TEF failures', () => {
  const timeout = Object.assign(new Error('The operation was aborted.'), { name: 'AbortError' });
  it.each<[string, unknown, TefFailure]>([
    ['time-out of the local client', new Error('O integrador TEF demorou demais para responder.'), 'UNKNOWN'],
    ['transport failure of the local client', new Error('Nenhum integrador TEF compatível respondeu nesse endereço. Confirme o fornecedor e a porta local.'), 'UNKNOWN'],
    ['aborted fetch', timeout, 'UNKNOWN'],
    ['network failure of fetch', new TypeError('Failed to fetch'), 'UNKNOWN'],
    ['failed relay task (plain host text)', 'Falha ao executar o diagnóstico do integrador TEF', 'UNKNOWN'],
    ['2xx answer that cannot be read', new Error('O integrador TEF retornou uma resposta inválida'), 'UNKNOWN'],
    ['2xx answer without transaction', new Error('Resposta do TEF sem transação ou código de autorização'), 'UNKNOWN'],
    ['integrator server error', new Error('O integrador TEF respondeu com erro HTTP 502.'), 'UNKNOWN'],
    // The host stopped reading an answer over its size limit: it may have been the approval.
    ['answer too large for the native connector (plain host text)', 'O integrador TEF respondeu com um conteúdo grande demais.', 'UNKNOWN'],
    ['a member that says so', Object.assign(new Error('sem resposta'), { outcomeUnknown: true }), 'UNKNOWN'],
    ['no TEF configured', new Error('TEF ainda não configurado'), 'NOT_SENT'],
    ['host without the native connector', 'O conector TEF nativo está disponível no PDV para Windows', 'NOT_SENT'],
    ['credential refused', new Error('O integrador TEF respondeu, mas recusou a credencial (401).'), 'NOT_SENT'],
    ['missing route', new Error('O serviço respondeu, mas não oferece a rota TEF solicitada pelo TAVRIN (404).'), 'NOT_SENT'],
    ['declined by the integrator', new Error('O integrador TEF respondeu com erro HTTP 402.'), 'REFUSED'],
    ['any other refusal', new Error('Cartão recusado: saldo insuficiente'), 'REFUSED'],
  ])('%s → %s', (_case, error, failure) => {
    expect(classifyTefFailure(error)).toBe(failure);
  });

  it.each<[TefFailure, boolean, boolean]>([
    ['UNKNOWN', false, true],
    ['UNKNOWN', true, true],
    // A request stopped before the integrator says nothing about an earlier unanswered attempt.
    ['NOT_SENT', true, true],
    ['NOT_SENT', false, false],
    ['REFUSED', true, false],
  ])('%s after an unknown attempt (%s) stays unknown: %s', (failure, wasUnknown, unknown) => {
    expect(staysUnknown(failure, wasUnknown)).toBe(unknown);
  });
});

describe('TEF request and approval', () => {
  it('sends the row id as idempotency key and DEBIT without a card type', () => {
    expect(tefRequest(ROW, 'venda-1')).toEqual({ amount: 30.5, paymentMethod: 'CARD', idempotencyKey: 'pag-1', saleId: 'venda-1', cardType: 'DEBIT' });
    expect(tefRequest({ ...ROW, cardType: 'CREDIT' }, 'venda-1').cardType).toBe('CREDIT');
  });

  // The fiscal record names the type the card was charged as: the request's type is the approval's modalidade.
  it.each<[string, Partial<PaymentRow>, string]>([
    ['a credit row', { cardType: 'CREDIT' }, 'CREDIT'],
    ['a debit row', { cardType: 'DEBIT' }, 'DEBIT'],
    ['a row without a type, charged as debit', {}, 'DEBIT'],
    ['a row with an emptied type, charged as debit', { cardType: '' }, 'DEBIT'],
  ])('%s is recorded as the type charged', (_case, change, modalidade) => {
    const row = { ...ROW, ...change, tefOutcomeUnknown: true };
    expect(tefRequest(row, 'venda-1').cardType).toBe(modalidade);
    const approved = approvedRow(row, {
      transactionId: 'T-77', authorizationCode: '123456', acquirerDocument: '01.027.058/0001-91', cardBrand: 'VISA',
    });
    expect(approved).toMatchObject({ id: 'pag-1', reference: 'T-77', tefOutcomeUnknown: false });
    expect(approved.metadata).toEqual({
      numero_autorizacao: '123456', cnpj_credenciadora: '01.027.058/0001-91', bandeira_operadora: 'VISA', modalidade, source: 'TEF',
    });
  });

  it('an approval without acquirer or brand leaves those keys out', () => {
    expect(approvedRow(ROW, { transactionId: 'SIM-pag-1', authorizationCode: '87654321' }).metadata)
      .toEqual({ numero_autorizacao: '87654321', modalidade: 'DEBIT', source: 'TEF' });
  });
});
