// Upper and lower case as in pt-BR. Portuguese has no language-specific case mappings (Unicode's
// SpecialCasing has them only for Turkish, Azeri and Lithuanian), so the locale-free conversion gives the
// same text as toLocaleUpperCase('pt-BR') / toLocaleLowerCase('pt-BR'), without resolving the locale on
// every call, which dominates indexing a catalogue of 100,000 products. textCase.test.ts checks the
// equality code point by code point and on words with context-dependent casing.

export const upperCase = (text: string): string => text.toUpperCase();
export const lowerCase = (text: string): string => text.toLowerCase();

// Combining marks left apart by the canonical decomposition: the accents of "é", "ã", "ç" …
const COMBINING_MARKS = /\p{M}/gu;

/**
 * The form two texts are compared in when the operator searches by name: pt-BR lower case without accents,
 * so "feijao preto" and "FEIJÃO PRETO" both find "Feijão Preto" and "cafe" finds "Café".
 */
export const searchFold = (text: string): string => lowerCase(text.normalize('NFD').replace(COMBINING_MARKS, '')).normalize('NFC');
