import { describe, expect, it } from 'vitest';
import type { CashSession, Sale } from '../frame/types';
import { formatDateTime, formatMoney } from '../format/format';
import { OPEN_CASH, saleFixture } from '../testing/fixtures';
import { cashReport, cashReportLines, movementSlip, SIGNATURE_LINE, sessionSales } from './cashSlips';

const HEADER = { companyName: 'Aurora Varejo Ltda', businessUnitName: 'Loja Centro', terminalName: 'Caixa 01' };
const AT = new Date('2026-12-15T12:00:00.000Z');

describe('movement slip', () => {
  it.each<['supply' | 'withdrawal', string | undefined, boolean, string, string, string | undefined]>([
    ['supply', 'Troco', false, 'SUPRIMENTO DE CAIXA', 'Motivo: Troco', undefined],
    ['withdrawal', '  ', true, 'SANGRIA DE CAIXA', 'Motivo: Não informado', 'Registrado offline: será enviado ao ERP na sincronização.'],
  ])('%s: header, amount, reason, operator, time and two signature lines', (kind, reason, offline, title, reasonLine, offlineLine) => {
    const slip = movementSlip({ kind, amount: 25.5, reason, operatorName: 'Ana Operadora', at: AT, offline }, HEADER);
    const texts = slip.lines.map((line) => line.text);
    expect(slip).toMatchObject({ title, fiscal: false, cut: true });
    expect(texts.slice(0, 8)).toEqual([
      'Aurora Varejo Ltda', 'Loja Centro', 'Terminal: Caixa 01', title, `Valor: ${formatMoney(25.5)}`, reasonLine,
      'Operador: Ana Operadora', `Data/hora: ${formatDateTime(AT)}`,
    ]);
    expect(texts.includes(offlineLine ?? '-')).toBe(offlineLine !== undefined);
    expect(texts.slice(-7)).toEqual(['', SIGNATURE_LINE, 'Operador', '', SIGNATURE_LINE, 'Supervisor', 'NÃO É DOCUMENTO FISCAL']);
  });

  it('leaves out the header parts the configuration lacks', () => {
    const slip = movementSlip({ kind: 'supply', amount: 1, operatorName: 'Ana', at: AT, offline: false }, { terminalName: 'Caixa 01' });
    expect(slip.lines[0]).toEqual({ text: 'Terminal: Caixa 01', align: 'CENTER' });
  });
});

describe('cash report', () => {
  const paid = (id: string, finalizedAt: string, payments: [string, string][], extra: object = {}): Sale =>
    ({ ...saleFixture({ id, status: 'FINALIZED', finalizedAt, payments: payments.map(([method, amount]) => ({ method, amount })) }), ...extra });
  const SESSION: CashSession = {
    ...OPEN_CASH,
    openingAmount: '100',
    movements: [{ type: 'SUPPLY', amount: '50.10' }, { type: 'WITHDRAWAL', amount: '30' }, { type: 'WITHDRAWAL', amount: '0.05' }],
  };
  const HISTORY: Sale[] = [
    paid('s1', '2026-12-15T09:00:00.000Z', [['PIX_MANUAL', '20'], ['CASH', '10.10']]),
    paid('s2', '2026-12-15T10:00:00.000Z', [['CASH', '5.20']]),
    paid('before', '2026-12-15T07:00:00.000Z', [['CASH', '99']]),
    paid('elsewhere', '2026-12-15T10:00:00.000Z', [['CASH', '99']], { terminalId: 't-2' }),
    paid('other-session', '2026-12-15T10:00:00.000Z', [['CASH', '99']], { cashSessionId: 'caixa-0' }),
    { ...saleFixture({ id: 'draft', status: 'DRAFT', createdAt: '2026-12-15T11:00:00.000Z' }) },
  ];

  it('takes the finalised sales of this terminal and session since the opening', () => {
    expect(sessionSales(SESSION, HISTORY, 't-1').map((sale) => sale.id)).toEqual(['s1', 's2']);
  });

  it.each<[string, { countedAmount: number; differenceAmount?: unknown } | undefined, object]>([
    ['at any time', undefined, {}],
    ['at closing, with the ERP difference', { countedAmount: 140, differenceAmount: '4.65' }, { countedCents: 14000, differenceCents: 465 }],
    ['at closing, without one from the ERP', { countedAmount: 135, differenceAmount: null }, { countedCents: 13500, differenceCents: -35 }],
  ])('%s', (_case, closed, closing) => {
    const report = cashReport(SESSION, sessionSales(SESSION, HISTORY, 't-1'), closed);
    expect(report).toEqual({
      openingCents: 10000,
      suppliesCents: 5010,
      withdrawalsCents: 3005,
      salesByMethod: [{ method: 'CASH', cents: 1530 }, { method: 'PIX_MANUAL', cents: 2000 }],
      salesCount: 2,
      // 100 + 50,10 − 30,05 + 15,30 of cash sales.
      expectedCashCents: 13535,
      ...closing,
    });
  });

  it('prints the same lines it shows, closing figures only at closing', () => {
    const sales = sessionSales(SESSION, HISTORY, 't-1');
    const open = cashReportLines(cashReport(SESSION, sales), SESSION, AT).map((line) => line.text);
    expect(open[0]).toBe('RELATÓRIO DE CAIXA');
    expect(open).toContain(`Dinheiro esperado: ${formatMoney(135.35)}`);
    expect(open.some((text) => text.startsWith('Contado'))).toBe(false);
    const closing = cashReportLines(cashReport(SESSION, sales, { countedAmount: 140, differenceAmount: '4.65' }), SESSION, AT)
      .map((line) => line.text);
    expect(closing[0]).toBe('FECHAMENTO DE CAIXA');
    expect(closing).toEqual(expect.arrayContaining([`Contado: ${formatMoney(140)}`, `Diferença: ${formatMoney(4.65)}`]));
  });
});
