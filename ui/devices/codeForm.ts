// The code form of a scanned text: control characters (0-31, 127), zero-width characters (U+200B-U+200D,
// U+FEFF) and then every whitespace character removed. Scanner input and product codes compare in this form.
const INVISIBLE = /[\u0000-\u001F\u007F\u200B-\u200D\uFEFF]/g;
const WHITESPACE = /\s/g;

export function codeForm(text: string): string {
  return text.replace(INVISIBLE, '').replace(WHITESPACE, '');
}
