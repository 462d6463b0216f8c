// CPF and CNPJ as the operator types them: the digits kept, the usual punctuation added as they are typed,
// and the two check digits verified (mod 11). A document with all digits equal (111.111.111-11) passes the
// arithmetic but is no real document and is refused.

export type DocumentKind = 'CPF' | 'CNPJ';

export type DocumentCheck =
  | { ok: true; kind: DocumentKind; digits: string; formatted: string }
  | { ok: false; message: string };

export const DOCUMENT_LENGTH_MESSAGE = 'Informe um CPF (11 dígitos) ou um CNPJ (14 dígitos).';
export const invalidDocumentMessage = (kind: DocumentKind) => `${kind} inválido: confira os dígitos.`;

/** The digits of a text, at most 14 (the longest document). */
export function documentDigits(text: string): string {
  return text.replace(/\D/gu, '').slice(0, 14);
}

/**
 * The text as a document is formatted while it is typed: up to 11 digits as a CPF (000.000.000-00), more as a
 * CNPJ (00.000.000/0000-00); punctuation appears only once the digit after it is typed.
 */
export function formatDocumentInput(text: string): string {
  const d = documentDigits(text);
  if (d.length <= 11) {
    return [d.slice(0, 3), d.slice(3, 6), d.slice(6, 9)].filter(Boolean).join('.') + (d.length > 9 ? `-${d.slice(9)}` : '');
  }
  return `${d.slice(0, 2)}.${d.slice(2, 5)}.${d.slice(5, 8)}/${d.slice(8, 12)}${d.length > 12 ? `-${d.slice(12)}` : ''}`;
}

/** The check digit over `body` with the given weights: 11 − (Σ digit × weight mod 11), 0 when that is 10 or 11. */
function checkDigit(body: string, weights: readonly number[]): number {
  const sum = weights.reduce((total, weight, index) => total + Number(body[index]) * weight, 0);
  const rest = sum % 11;
  return rest < 2 ? 0 : 11 - rest;
}

const CPF_WEIGHTS = [10, 9, 8, 7, 6, 5, 4, 3, 2];
const CNPJ_WEIGHTS = [5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2];

function checkDigitsHold(digits: string, kind: DocumentKind): boolean {
  const first = kind === 'CPF' ? CPF_WEIGHTS : CNPJ_WEIGHTS;
  const second = kind === 'CPF' ? [11, ...CPF_WEIGHTS] : [6, ...CNPJ_WEIGHTS];
  const n = first.length;
  return checkDigit(digits, first) === Number(digits[n]) && checkDigit(digits, second) === Number(digits[n + 1]);
}

/**
 * Reads a typed CPF or CNPJ. Punctuation and spaces are ignored, any other character makes the text no
 * document; 11 digits are a CPF, 14 a CNPJ; the check digits must hold and the digits must not all be equal.
 */
export function checkDocument(text: string): DocumentCheck {
  const trimmed = text.trim();
  if (!/^[\d.\-/\s]*$/u.test(trimmed)) return { ok: false, message: DOCUMENT_LENGTH_MESSAGE };
  const digits = trimmed.replace(/\D/gu, '');
  const kind: DocumentKind | undefined = digits.length === 11 ? 'CPF' : digits.length === 14 ? 'CNPJ' : undefined;
  if (!kind) return { ok: false, message: DOCUMENT_LENGTH_MESSAGE };
  if (/^(\d)\1*$/u.test(digits) || !checkDigitsHold(digits, kind)) return { ok: false, message: invalidDocumentMessage(kind) };
  return { ok: true, kind, digits, formatted: formatDocumentInput(digits) };
}

/** Whether two document texts hold the same digits (a document with no digits matches nothing). */
export function sameDocument(a: string | null | undefined, b: string | null | undefined): boolean {
  const left = (a ?? '').replace(/\D/gu, '');
  return left !== '' && left === (b ?? '').replace(/\D/gu, '');
}
