import { describe, expect, it } from 'vitest';
import { statusLabel } from './statusLabel';

describe('statusLabel', () => {
  it.each([
    ['PIX_MANUAL', 'Pix manual'],
    ['DEAD_LETTER', 'Falha definitiva'],
    ['PRE_SALE', 'Pré-venda'],
    ['CARD_TEF', 'Cartão via TEF'],
    ['OUT_OF_ORDER', 'Out of order'],
    ['hardware.barcode', 'Hardware.barcode'],
    ['INTEGRAÇÃO_PENDENTE', 'Integração pendente'],
    ['constructor', 'Constructor'],
    ['', '—'],
    [undefined, '—'],
    [null, '—'],
  ])('%s → %s', (code, label) => {
    expect(statusLabel(code)).toBe(label);
  });
});
