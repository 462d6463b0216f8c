// What a TEF charge of a payment row sends and keeps: the request (the row id is its idempotency key), the
// card metadata of an approval, and which failures leave the outcome unknown. A time-out or a transport
// failure may hide an approval: such a row keeps its id, method and amount so that confirming again asks
// the integrator about the same transaction instead of charging the card a second time.
import { TEF_ENDPOINT_CREDENTIALS } from '../../devices/tef/checkTefEndpoint';
import type { TefAuthorization, TefRequest } from '../../devices/types';
import { centsAmount, toCents } from '../frame/decimal';
import { formatMoney } from '../format/format';
import type { CardMetadata, CardType, PaymentRow } from './paymentRows';

/** The card type a row is charged as: its own, else debit. */
export const chargedCardType = (row: PaymentRow): CardType => row.cardType || 'DEBIT';

export function tefRequest(row: PaymentRow, saleId: string): TefRequest {
  return {
    amount: centsAmount(toCents(row.amount)),
    paymentMethod: 'CARD',
    idempotencyKey: row.id,
    saleId,
    cardType: chargedCardType(row),
  };
}

/**
 * The approved row: the transaction id as reference and the card metadata, whose `modalidade` is the type
 * the card was charged as; the outcome is known again.
 */
export function approvedRow(row: PaymentRow, authorization: TefAuthorization): PaymentRow {
  const metadata: CardMetadata = { numero_autorizacao: authorization.authorizationCode };
  if (authorization.acquirerDocument) metadata.cnpj_credenciadora = authorization.acquirerDocument;
  if (authorization.cardBrand) metadata.bandeira_operadora = authorization.cardBrand;
  metadata.modalidade = chargedCardType(row);
  metadata.source = 'TEF';
  return { ...row, reference: authorization.transactionId, metadata, tefOutcomeUnknown: false };
}

/**
 * What a failed authorisation says about the card:
 * - UNKNOWN: the request may have reached the acquirer and no answer told approval from refusal (time-out,
 *   broken connection, a failed relay task, a 2xx answer that could not be read or was too large to be
 *   relayed, a server error);
 * - NOT_SENT: the request was stopped before the integrator looked at the transaction (no TEF configured, a
 *   refused address, the host's refusal, a refused credential, a missing route); it says nothing about an
 *   earlier attempt with the same key;
 * - REFUSED: any other failure is the TEF's refusal of this transaction.
 */
export type TefFailure = 'UNKNOWN' | 'NOT_SENT' | 'REFUSED';

const UNKNOWN_TEXTS = new Set([
  'O integrador TEF demorou demais para responder.',
  'Nenhum integrador TEF compatível respondeu nesse endereço. Confirme o fornecedor e a porta local.',
  'Falha ao executar o diagnóstico do integrador TEF',
  'O integrador TEF retornou uma resposta inválida',
  'Resposta do TEF sem transação ou código de autorização',
  'O integrador TEF respondeu com um conteúdo grande demais.',
]);
const SERVER_ERROR = /^O integrador TEF respondeu com erro HTTP 5\d\d\.$/;

const NOT_SENT_TEXTS = new Set([
  'TEF não configurado',
  'TEF ainda não configurado',
  'Informe o endereço do integrador TEF local.',
  'Endereço do TEF inválido. Use, por exemplo, http://127.0.0.1:9090.',
  'O endereço do TEF local deve começar com http://.',
  'Por segurança, o integrador TEF deve estar instalado neste computador.',
  TEF_ENDPOINT_CREDENTIALS,
  'Use o endereço base do TEF, sem parâmetros, fragmentos ou porta zero.',
  'Operação TEF local não permitida',
  'Endereço do integrador TEF inválido',
  'O integrador TEF local deve usar HTTP',
  'Por segurança, o integrador TEF deve estar neste computador',
  'O conector TEF nativo está disponível no PDV para Windows',
  'O serviço respondeu, mas não oferece a rota TEF solicitada pelo TAVRIN (404).',
]);
const CREDENTIAL_REFUSED = /^O integrador TEF respondeu, mas recusou a credencial \(40[13]\)\.$/;

export function classifyTefFailure(error: unknown): TefFailure {
  if (error && typeof error === 'object' && (error as { outcomeUnknown?: unknown }).outcomeUnknown === true) return 'UNKNOWN';
  if (error instanceof TypeError) return 'UNKNOWN'; // fetch's network failure
  if (error instanceof Error && (error.name === 'AbortError' || error.name === 'TimeoutError')) return 'UNKNOWN';
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  if (UNKNOWN_TEXTS.has(text) || SERVER_ERROR.test(text)) return 'UNKNOWN';
  if (NOT_SENT_TEXTS.has(text) || CREDENTIAL_REFUSED.test(text)) return 'NOT_SENT';
  return 'REFUSED';
}

/**
 * Whether the row stays locked with an unknown outcome after this failure: a failure that may hide an
 * approval, or one that never reached the integrator while an earlier attempt is still unanswered.
 */
export function staysUnknown(failure: TefFailure, wasUnknown: boolean): boolean {
  return failure === 'UNKNOWN' || (failure === 'NOT_SENT' && wasUnknown);
}

export function unknownOutcomeMessage(row: PaymentRow, cause: string): string {
  return `Resultado da cobrança de ${formatMoney(row.amount)} no cartão desconhecido (${cause.replace(/\.$/, '')}). `
    + 'O pagamento ficou travado; confirme novamente para consultar a mesma transação e não cobre o cliente de outra forma.';
}
