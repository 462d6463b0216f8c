// Codes as the scanner and the operator type them. The code form drops control characters, zero-width
// characters and every whitespace; two codes match when their code forms agree after pt-BR upper-casing.
// A text whose code form is empty (only spaces or invisible characters) is no code and matches nothing.
import { upperCase } from './textCase';

// C0 controls, DEL, zero-width space/non-joiner/joiner, byte-order mark, and any whitespace.
const NOT_IN_CODE = /[\u0000-\u001f\u007f\u200b-\u200d\ufeff\s]/gu;

/** The text without control, zero-width and whitespace characters ("789 100\u200b0" → "7891000"). */
export function codeForm(text: string | null | undefined): string {
  return (text ?? '').replace(NOT_IN_CODE, '');
}

/** The code form upper-cased as in pt-BR: the key two matching codes share; empty for a text with no code. */
export function codeKey(text: string | null | undefined): string {
  return upperCase(codeForm(text));
}

/** Whether two codes match (an empty code matches nothing). */
export function codesMatch(a: string | null | undefined, b: string | null | undefined): boolean {
  const key = codeKey(a);
  return key !== '' && key === codeKey(b);
}
