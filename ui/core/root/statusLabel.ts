// Operator labels of the status, payment-method and log codes the ERP and the store use.
const STATUS_LABELS: Readonly<Record<string, string>> = {
  ACTIVE: 'Ativo',
  INACTIVE: 'Inativo',
  OPEN: 'Aberto',
  CLOSED: 'Fechado',
  FINALIZED: 'Finalizada',
  DRAFT: 'Rascunho',
  AUTHORIZED: 'Autorizada',
  CANCELLED: 'Cancelada',
  SUSPENDED: 'Suspensa',
  PRE_SALE: 'Pré-venda',
  PENDING: 'Pendente',
  STORE_CREDIT: 'Crédito da loja',
  SIGNED_ACCOUNT: 'Conta assinada',
  PROCESSING: 'Processando',
  APPLIED: 'Aplicado',
  REJECTED: 'Rejeitado',
  CONFLICT: 'Conflito',
  DEAD_LETTER: 'Falha definitiva',
  ERROR: 'Erro',
  INFO: 'Informação',
  WARNING: 'Aviso',
  CASH: 'Dinheiro',
  PIX_MANUAL: 'Pix manual',
  CARD_MANUAL: 'Cartão manual',
  CARD_TEF: 'Cartão via TEF',
  VOUCHER: 'Vale',
};

/** Operator label of a status, payment method or log code; unknown codes read as lower-case words. */
export function statusLabel(code: string | null | undefined): string {
  if (!code) return '—';
  if (Object.prototype.hasOwnProperty.call(STATUS_LABELS, code)) return STATUS_LABELS[code];
  const words = code.split('_').map((piece) => piece.toLocaleLowerCase('pt-BR')).join(' ');
  return words.charAt(0).toLocaleUpperCase('pt-BR') + words.slice(1);
}
