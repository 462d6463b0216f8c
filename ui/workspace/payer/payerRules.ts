// What the Payer dialog says: the texts, the line of the pending attempt, the outcome of a query of the
// Payer's result, and when an attempt needs a supervisor because no step of the terminal can settle it.
import type { PayerAttempt } from '../../bridge/types';
import { formatMoney } from '../format/format';

export const PAYER_DIALOG_TITLE = 'Pendência Payer';
export const PAYER_READ_FAILED_INFO = 'Não foi possível ler a pendência local. Abra a consulta Payer para verificar.';
export const PAYER_NO_REFUND_NOTE = 'Cancelar uma venda no TAVRIN não confirma o cancelamento do cartão na Payer. '
  + 'Esta consulta não envia cobrança nem estorno.';
export const PAYER_CONTINUE_NOTE = 'Novas vendas em dinheiro, Pix manual ou cartão manual podem continuar. Não use outra '
  + 'forma de pagamento para repetir a cobrança desta venda enquanto o resultado estiver indefinido.';
export const PAYER_ORIGIN_INFO = 'Volte à configuração Payer de origem para consultar esta ordem. Não repita a cobrança.';
export const PAYER_RELEASED_INFO = 'Payer confirmou que o pagamento foi recusado ou interrompido. O TEF está liberado; '
  + 'reabra o pagamento para escolher o meio desejado.';
export const PAYER_NONE_INFO = 'Nenhuma pendência Payer neste computador.';
export const PAYER_APPROVED_INFO = 'Pagamento aprovado na Payer. Não cobre novamente. Retome a venda original; se ela foi '
  + 'cancelada no TAVRIN, confira o estorno no Checkout Payer com o responsável.';
export const PAYER_UNCONFIRMED_INFO = 'Resultado ainda não confirmado. Apenas novas cobranças pelo Payer ficam bloqueadas; '
  + 'outras vendas podem continuar por meios independentes.';

/** "R$ 60,00 · Venda venda-1" and the state of the attempt on the next line. */
export function attemptLines(attempt: PayerAttempt): [string, string] {
  return [
    `${formatMoney(attempt.amount)} · Venda ${attempt.saleId}`,
    attempt.status === 'APPROVED' ? 'Aprovado, aguardando conciliação' : 'Aguardando resultado confirmado',
  ];
}

export interface QueryOutcome {
  info: string;
  /** The Payer settled the attempt as refused or interrupted, or holds none: its sale's payment is free. */
  released: boolean;
}

/** The info text after a query answered `result` (the attempt as now known, or none). */
export function queryOutcome(result: PayerAttempt | null): QueryOutcome {
  if (!result) return { info: PAYER_NONE_INFO, released: true };
  if (result.status === 'REJECTED' || result.status === 'ABORTED') return { info: PAYER_RELEASED_INFO, released: true };
  if (result.status === 'APPROVED') return { info: PAYER_APPROVED_INFO, released: false };
  return { info: PAYER_UNCONFIRMED_INFO, released: false };
}

/**
 * An approved attempt whose sale was cancelled can never be bound to it: it stays unsettled and blocks every
 * Payer charge until a supervisor reverses the card at the checkout and settles the attempt.
 */
export function cancelledSaleSupervision(attempt: PayerAttempt | null, sale: { id?: unknown; status?: unknown } | null): string {
  if (!attempt || attempt.status !== 'APPROVED' || !sale || sale.id !== attempt.saleId || sale.status !== 'CANCELLED') return '';
  return `A tentativa Payer da venda ${attempt.saleId} precisa de supervisão: a venda foi cancelada no TAVRIN com o `
    + `pagamento aprovado (ordem TAVRIN-${attempt.id}), então a tentativa não pode mais ser vinculada e bloqueia novas `
    + 'cobranças Payer. Não cobre novamente. O supervisor confere o estorno no Checkout Payer e conclui a tentativa.';
}
