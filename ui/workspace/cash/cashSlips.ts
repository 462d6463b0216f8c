// What the till prints besides sales: the slip of a supply or a withdrawal (with signature lines for the
// operator and the supervisor) and the cash report, at any time and at closing. The report's opening and
// movements are the session's own record (the ERP's answer online, this terminal's record of a session it
// holds offline); its sales are the finalised sales of this terminal since the opening as the sales history
// lists them; the expected cash is computed here from those figures. All money is summed in cents.
import type { PrintableDocument, PrintableLine } from '../../devices/types';
import { centsAmount, toCents } from '../frame/decimal';
import type { CashSession, Sale } from '../frame/types';
import { formatDateTime, formatLabel, formatMoney } from '../format/format';
import type { MovementKind } from './cashRules';

/** Who and where, as the terminal's configuration names them; absent parts are left out. */
export interface SlipHeader {
  companyName?: string | null;
  businessUnitName?: string | null;
  terminalName?: string | null;
}

export const SIGNATURE_LINE = '________________________________';

function headerLines(header: SlipHeader): PrintableLine[] {
  return [header.companyName, header.businessUnitName, header.terminalName && `Terminal: ${header.terminalName}`]
    .filter((text): text is string => Boolean(text && text.trim()))
    .map((text) => ({ text, align: 'CENTER' as const }));
}

export interface MovementSlipInput {
  kind: MovementKind;
  amount: number;
  reason?: string;
  operatorName: string;
  at: Date;
  offline: boolean;
}

/** The slip of one supply or withdrawal. */
export function movementSlip(input: MovementSlipInput, header: SlipHeader): PrintableDocument {
  const title = input.kind === 'supply' ? 'SUPRIMENTO DE CAIXA' : 'SANGRIA DE CAIXA';
  return {
    title,
    fiscal: false,
    cut: true,
    lines: [
      ...headerLines(header),
      { text: title, align: 'CENTER', emphasized: true },
      { text: `Valor: ${formatMoney(input.amount)}`, emphasized: true },
      { text: `Motivo: ${input.reason?.trim() || 'Não informado'}` },
      { text: `Operador: ${input.operatorName}` },
      { text: `Data/hora: ${formatDateTime(input.at)}` },
      ...(input.offline ? [{ text: 'Registrado offline: será enviado ao ERP na sincronização.' }] : []),
      { text: '' },
      { text: SIGNATURE_LINE, align: 'CENTER' },
      { text: 'Operador', align: 'CENTER' },
      { text: '' },
      { text: SIGNATURE_LINE, align: 'CENTER' },
      { text: 'Supervisor', align: 'CENTER' },
      { text: 'NÃO É DOCUMENTO FISCAL', align: 'CENTER' },
    ],
  };
}

/** A movement of the session record: the ERP's {type SUPPLY | WITHDRAWAL, amount}, or this terminal's offline one. */
interface MovementEntry {
  type?: unknown;
  amount?: unknown;
}

export interface CashReport {
  openingCents: number;
  suppliesCents: number;
  withdrawalsCents: number;
  /** Per payment method, in the order first met; cash first when there is any. */
  salesByMethod: { method: string; cents: number }[];
  salesCount: number;
  expectedCashCents: number;
  /** At closing only. */
  countedCents?: number;
  differenceCents?: number;
  /** The sales came from a list that may have been cut (a full page): the sales figures may be short. */
  partial?: boolean;
}

export const PARTIAL_SALES_NOTE =
  'Atenção: a lista de vendas chegou ao limite de registros; as vendas por forma de pagamento e o dinheiro esperado podem estar incompletos.';

/** The session's sales: FINALIZED, of this terminal (when the record says), of this session (when it says), since the opening. */
export function sessionSales(session: CashSession, history: readonly Sale[], terminalId: string): Sale[] {
  const openedAt = Date.parse(String(session.openedAt ?? ''));
  return history.filter((sale) => {
    const record = sale as Sale & { terminalId?: unknown; cashSessionId?: unknown };
    if (sale.status !== 'FINALIZED') return false;
    if (typeof record.terminalId === 'string' && record.terminalId && record.terminalId !== terminalId) return false;
    if (typeof record.cashSessionId === 'string' && record.cashSessionId) return record.cashSessionId === session.id;
    const at = Date.parse(String(sale.finalizedAt || sale.createdAt || ''));
    return Number.isNaN(openedAt) || (!Number.isNaN(at) && at >= openedAt);
  });
}

/** The report's figures; `closed` is the ERP's answer to the close, with the counted amount typed. */
export function cashReport(
  session: CashSession,
  sales: readonly Sale[],
  closed?: { countedAmount: number; differenceAmount?: unknown },
): CashReport {
  const movements = (Array.isArray(session.movements) ? session.movements : []) as MovementEntry[];
  const sum = (type: string) => movements.filter((entry) => entry?.type === type)
    .reduce((total, entry) => total + toCents(entry.amount as string), 0);
  const byMethod = new Map<string, number>();
  for (const sale of sales) {
    for (const payment of sale.payments ?? []) {
      byMethod.set(payment.method, (byMethod.get(payment.method) ?? 0) + toCents(payment.amount));
    }
  }
  const salesByMethod = [...byMethod].map(([method, cents]) => ({ method, cents }))
    .sort((a, b) => Number(b.method === 'CASH') - Number(a.method === 'CASH'));
  const openingCents = toCents(session.openingAmount);
  const suppliesCents = sum('SUPPLY');
  const withdrawalsCents = sum('WITHDRAWAL');
  const expectedCashCents = openingCents + suppliesCents - withdrawalsCents + (byMethod.get('CASH') ?? 0);
  const report: CashReport = { openingCents, suppliesCents, withdrawalsCents, salesByMethod, salesCount: sales.length, expectedCashCents };
  if (closed) {
    report.countedCents = Math.round(closed.countedAmount * 100);
    // The ERP's difference when it answers one; else counted minus expected.
    const answered = closed.differenceAmount;
    report.differenceCents = answered === null || answered === undefined || answered === ''
      ? report.countedCents - expectedCashCents
      : toCents(answered as string);
  }
  return report;
}

/** The report as lines, the same on screen and on paper. */
export function cashReportLines(report: CashReport, session: CashSession, at: Date): PrintableLine[] {
  const money = (cents: number) => formatMoney(centsAmount(cents));
  const closing = report.countedCents !== undefined;
  return [
    { text: closing ? 'FECHAMENTO DE CAIXA' : 'RELATÓRIO DE CAIXA', align: 'CENTER', emphasized: true },
    { text: `Caixa: ${session.cashRegister?.name ?? 'não informado'}` },
    { text: `Operador: ${session.operator?.name ?? 'não informado'}` },
    { text: `Aberto em: ${formatDateTime(String(session.openedAt ?? ''))}` },
    { text: `Emitido em: ${formatDateTime(at)}` },
    { text: `Abertura: ${money(report.openingCents)}` },
    { text: `Suprimentos: ${money(report.suppliesCents)}` },
    { text: `Sangrias: ${money(report.withdrawalsCents)}` },
    { text: `Vendas concluídas: ${report.salesCount}` },
    ...report.salesByMethod.map(({ method, cents }) => ({ text: `  ${formatLabel(method)}: ${money(cents)}` })),
    { text: `Dinheiro esperado: ${money(report.expectedCashCents)}`, emphasized: true },
    ...(closing
      ? [
        { text: `Contado: ${money(report.countedCents!)}`, emphasized: true },
        { text: `Diferença: ${money(report.differenceCents!)}`, emphasized: true },
      ]
      : []),
    { text: 'Abertura e movimentos: registro da sessão de caixa (ERP; offline, deste terminal).' },
    { text: 'Vendas: vendas concluídas neste terminal desde a abertura (lista do ERP; offline, as deste terminal).' },
    ...(report.partial ? [{ text: PARTIAL_SALES_NOTE, emphasized: true }] : []),
    ...(closing ? [{ text: 'Diferença: calculada pelo ERP no fechamento.' }] : []),
  ];
}

export function cashReportDocument(lines: PrintableLine[], header: SlipHeader): PrintableDocument {
  return { title: 'RELATÓRIO DE CAIXA', fiscal: false, cut: true, lines: [...headerLines(header), ...lines] };
}
