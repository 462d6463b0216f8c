// CPF and CNPJ as the operator types them: the characters kept, the usual punctuation added as they are
// typed, and the two check digits verified (mod 11). A CNPJ may also carry capital letters in its first twelve
// places (the alphanumeric CNPJ); its two check digits stay numeric and each character counts as its code
// minus 48 ("0" is 0, "A" is 17). A document with all characters equal (111.111.111-11) passes the arithmetic
// but is no real document and is refused.

export type DocumentKind = 'CPF' | 'CNPJ';

export type DocumentCheck =
  | { ok: true; kind: DocumentKind; digits: string; formatted: string }
  | { ok: false; message: string };

export const DOCUMENT_LENGTH_MESSAGE = 'Informe um CPF (11 dígitos) ou um CNPJ (14 dígitos).';
export const invalidDocumentMessage = (kind: DocumentKind) => `${kind} inválido: confira os dígitos.`;

/** The digits and letters of a text (letters in capitals), at most 14 (the longest document). */
export function documentDigits(text: string): string {
  return text.toUpperCase().replace(/[^0-9A-Z]/gu, '').slice(0, 14);
}

/**
 * The text as a document is formatted while it is typed: up to 11 digits as a CPF (000.000.000-00); more, or
 * any letter, as a CNPJ (00.000.000/0000-00, AB.CDE.FGH/IJKL-00); punctuation appears only once the
 * character after it is typed.
 */
export function formatDocumentInput(text: string): string {
  const d = documentDigits(text);
  if (d.length <= 11 && /^\d*$/u.test(d)) {
    return [d.slice(0, 3), d.slice(3, 6), d.slice(6, 9)].filter(Boolean).join('.') + (d.length > 9 ? `-${d.slice(9)}` : '');
  }
  const parts = [d.slice(0, 2), d.slice(2, 5), d.slice(5, 8)].filter(Boolean).join('.');
  return parts + (d.length > 8 ? `/${d.slice(8, 12)}` : '') + (d.length > 12 ? `-${d.slice(12)}` : '');
}

/** The check digit over `body` with the given weights: 11 − (Σ value × weight mod 11), 0 when that is 10 or 11. */
function checkDigit(body: string, weights: readonly number[]): number {
  const sum = weights.reduce((total, weight, index) => total + (body.charCodeAt(index) - 48) * weight, 0);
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

/** The kind a run of characters has the shape of: 11 digits a CPF; 14, letters only before the last two, a CNPJ. */
function kindOf(characters: string): DocumentKind | undefined {
  if (/^\d{11}$/u.test(characters)) return 'CPF';
  if (/^[0-9A-Z]{12}\d{2}$/u.test(characters)) return 'CNPJ';
  return undefined;
}

/**
 * Reads a typed CPF or CNPJ. Punctuation and spaces are ignored, any other character makes the text no
 * document, and so do letters with spaces among them (words, not a document); 11 digits are a CPF, 14
 * characters a CNPJ; the check digits must hold and the characters must not all be equal.
 */
export function checkDocument(text: string): DocumentCheck {
  const trimmed = text.trim();
  if (!/^[0-9A-Za-z.\-/\s]*$/u.test(trimmed)) return { ok: false, message: DOCUMENT_LENGTH_MESSAGE };
  if (/[A-Za-z]/u.test(trimmed) && /\s/u.test(trimmed)) return { ok: false, message: DOCUMENT_LENGTH_MESSAGE };
  const digits = trimmed.toUpperCase().replace(/[^0-9A-Z]/gu, '');
  const kind = kindOf(digits);
  if (!kind) return { ok: false, message: DOCUMENT_LENGTH_MESSAGE };
  if (/^(.)\1*$/u.test(digits) || !checkDigitsHold(digits, kind)) return { ok: false, message: invalidDocumentMessage(kind) };
  return { ok: true, kind, digits, formatted: formatDocumentInput(digits) };
}

/** Whether two document texts hold the same characters, letters in any case (a document with none matches nothing). */
export function sameDocument(a: string | null | undefined, b: string | null | undefined): boolean {
  const left = documentCharacters(a);
  return left !== '' && left === documentCharacters(b);
}

const documentCharacters = (text: string | null | undefined): string => (text ?? '').toUpperCase().replace(/[^0-9A-Z]/gu, '');
