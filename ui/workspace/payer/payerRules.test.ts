import { describe, expect, it } from 'vitest';
import type { PayerAttempt } from '../../bridge/types';
import {
  PAYER_APPROVED_INFO,
  PAYER_NONE_INFO,
  PAYER_RELEASED_INFO,
  PAYER_UNCONFIRMED_INFO,
  attemptLines,
  cancelledSaleSupervision,
  queryOutcome,
} from './payerRules';

const attempt = (status: string, change: Partial<PayerAttempt> = {}): PayerAttempt => ({
  id: 'pag-a', saleId: 'venda-1', scope: 's', endpoint: 'http://127.0.0.1:6060', amount: 60.5, paymentType: 'DEBIT', status, ...change,
});

describe('the Payer dialog\'s texts', () => {
  it.each<[string, PayerAttempt | null, string, boolean]>([
    ['no attempt left', null, PAYER_NONE_INFO, true],
    ['a refusal', attempt('REJECTED'), PAYER_RELEASED_INFO, true],
    ['an interruption', attempt('ABORTED'), PAYER_RELEASED_INFO, true],
    ['an approval', attempt('APPROVED'), PAYER_APPROVED_INFO, false],
    ['still pending', attempt('PENDING'), PAYER_UNCONFIRMED_INFO, false],
  ])('a query finding %s', (_case, result, info, released) => {
    expect(queryOutcome(result)).toEqual({ info, released });
  });

  it.each<[string, string]>([
    ['APPROVED', 'Aprovado, aguardando conciliação'],
    ['PENDING', 'Aguardando resultado confirmado'],
  ])('the attempt line of a %s attempt', (status, second) => {
    expect(attemptLines(attempt(status))).toEqual(['R$\u00a060,50 · Venda venda-1', second]);
  });

  it.each<[string, PayerAttempt | null, { id?: string; status?: string } | null, boolean]>([
    ['an approved attempt whose sale was cancelled', attempt('APPROVED'), { id: 'venda-1', status: 'CANCELLED' }, true],
    ['an approved attempt whose sale is still open', attempt('APPROVED'), { id: 'venda-1', status: 'DRAFT' }, false],
    ['a pending attempt whose sale was cancelled (the query may still settle it)', attempt('PENDING'), { id: 'venda-1', status: 'CANCELLED' }, false],
    ['another sale answered', attempt('APPROVED'), { id: 'venda-2', status: 'CANCELLED' }, false],
    ['no sale read', attempt('APPROVED'), null, false],
  ])('supervision for %s: %s', (_case, subject, sale, needed) => {
    const text = cancelledSaleSupervision(subject, sale);
    expect(text !== '').toBe(needed);
    if (needed) expect(text).toContain('TAVRIN-pag-a');
  });
});
