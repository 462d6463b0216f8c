import { describe, expect, it } from 'vitest';
import { lowerCase, searchFold, upperCase } from './textCase';

describe('pt-BR case without the locale lookup', () => {
  it('agrees with the pt-BR locale conversion on every code point up to plane 2 and a sample above', () => {
    const differences: string[] = [];
    for (let point = 0; point <= 0x10ffff; point += point < 0x30000 ? 1 : 0x101) {
      if (point >= 0xd800 && point <= 0xdfff) continue;
      const char = String.fromCodePoint(point);
      if (upperCase(char) !== char.toLocaleUpperCase('pt-BR') || lowerCase(char) !== char.toLocaleLowerCase('pt-BR')) {
        differences.push(point.toString(16));
      }
    }
    expect(differences).toEqual([]);
  }, 60_000);

  it.each(['ÁGUA-ção', 'ΟΔΟΣ ΣΑΣ', 'İstanbul', 'straße', 'ŉ', 'Ǆemal', 'i̇ Ì Í Ĩ'])('agrees on %j', (word) => {
    expect([upperCase(word), lowerCase(word)]).toEqual([word.toLocaleUpperCase('pt-BR'), word.toLocaleLowerCase('pt-BR')]);
  });
});

describe('the search form of a text', () => {
  it.each([
    ['Feijão Preto', 'feijao preto'],
    ['AÇÚCAR', 'acucar'],
    ['Pão, Maçã e Açaí', 'pao, maca e acai'],
    ['ÀÉÎÕÜ àéîõü ñ', 'aeiou aeiou n'],
    ['cafe\u0301', 'cafe'],
    ['R$ 12,50 · 1/2 kg', 'r$ 12,50 · 1/2 kg'],
  ])('%j → %j', (text, folded) => {
    expect(searchFold(text)).toBe(folded);
  });
});
