import { describe, expect, it } from 'vitest';
import { lowerCase, upperCase } from './textCase';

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
