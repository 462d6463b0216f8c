import { describe, expect, it } from 'vitest';
import type { Product } from '../frame/types';
import { formatMoney } from '../format/format';
import {
  findLabelProduct, labelChargeNotice, labelEntry, labelNotWholeMessage, labelTooSmallMessage, labelUnitPrice, labelWeightNotMassMessage,
  labelWithoutPriceMessage,
} from './scaleLabelSale';
import { SCALE_LABEL_ZERO_MESSAGE } from '../../devices/scaleLabel';

const banana: Product = { id: 'p-banana', name: 'Banana Prata', sku: '1001', baseUnitId: 'kg', suggestedPrice: '5.99' };
const ham: Product = { id: 'p-ham', name: 'Presunto', sku: 'PRES', baseUnitId: 'kg', suggestedPrice: '39.90',
  variants: [{ id: 'v-ham', name: 'Presunto fatiado', sku: '0042', unitId: 'kg', suggestedPrice: '42.00' }] };
const bread: Product = { id: 'p-bread', name: 'Pão Francês', sku: '1003', baseUnitId: 'kg', suggestedPrice: '0', allowPosPriceOverride: true };
const soap: Product = { id: 'p-soap', name: 'Sabonete', sku: '1004', baseUnitId: 'un', suggestedPrice: '2.50' };
const unpriced: Product = { id: 'p-none', name: 'Sem preço', sku: '1005', baseUnitId: 'kg', offlinePrice: '0' };
const CATALOGUE = [ham, banana, bread, soap, unpriced];

const price = (value: number) => ({ kind: 'label' as const, productCode: '', valueKind: 'PRICE' as const, value });
const weight = (value: number) => ({ kind: 'label' as const, productCode: '', valueKind: 'WEIGHT' as const, value });

describe('findLabelProduct', () => {
  it.each([
    ['001001', 'p-banana', undefined],
    ['1001', 'p-banana', undefined],
    ['000042', 'p-ham', 'v-ham'],
    ['009999', undefined, undefined],
  ])('label code %s → %s / %s', (code, productId, variantId) => {
    const found = findLabelProduct(CATALOGUE, code);
    expect(found?.product.id).toBe(productId);
    expect(found?.variant?.id).toBe(variantId);
  });
});

describe('labelEntry', () => {
  // Sold at 39,90/kg online; the snapshot's offline price is 35,00.
  const cheese: Product = { id: 'p-cheese', name: 'Queijo Prato', sku: '1006', baseUnitId: 'kg', suggestedPrice: '39.90', offlinePrice: '35.00' };
  const byPair: Product = { id: 'p-pair', name: 'Peso a 20', sku: '1007', baseUnitId: 'kg', suggestedPrice: '20.00' };
  const cards: Product = { id: 'p-cards', name: 'Cartela', sku: '1008', baseUnitId: 'un', suggestedPrice: '33.33' };
  const online = false;
  const offline = true;

  it.each([
    ['a weight label sells the weight', banana, undefined, weight(0.7354), online, { ok: true, quantity: 0.735 }],
    // The label weighs in kilograms; an item sold by the gram counts grams (R$ 0,05/g is R$ 50,00/kg, not R$ 0,05).
    ['a weight label sells grams of an item sold by the gram', { ...banana, baseUnitId: 'g', suggestedPrice: '0.05' }, undefined,
      weight(0.7354), online, { ok: true, quantity: 735 }],
    ['a weight label for an item sold by unit adds nothing', soap, undefined, weight(1.234), online,
      { ok: false, message: labelWeightNotMassMessage('Sabonete') }],
    ['a weight label of no weight adds nothing', banana, undefined, weight(0), online, { ok: false, message: SCALE_LABEL_ZERO_MESSAGE }],
    ['a price label of a typed-price product sells one at the label price', bread, undefined, price(8.4), offline,
      { ok: true, quantity: 1, typedPrice: 8.4 }],
    ['a price label divided by the price per kg', banana, undefined, price(12.34), online, { ok: true, quantity: 2.06 }],
    ['the variant price is the divisor', ham, ham.variants![0], price(21), offline, { ok: true, quantity: 0.5 }],
    ['below R$ 10/kg some quantity always comes to the label', banana, undefined, price(1), online, { ok: true, quantity: 0.167 }],
    ['R$ 10,00 at 39,90/kg: 0,251 kg would be a cent over, so 0,250 (9,98)', cheese, undefined, price(10), online,
      { ok: true, quantity: 0.25, chargedCents: 998 }],
    ['online the ERP price divides: 10,50 at 39,90 is charged 10,49', cheese, undefined, price(10.5), online,
      { ok: true, quantity: 0.263, chargedCents: 1049 }],
    ['offline the offline price divides: 10,50 at 35,00 is 0,3 kg exactly', cheese, undefined, price(10.5), offline,
      { ok: true, quantity: 0.3 }],
    ['between two totals: the one below', byPair, undefined, price(10.01), online, { ok: true, quantity: 0.5, chargedCents: 1000 }],
    ['a label that pays for no thousandth adds nothing', cheese, undefined, price(0.01), online,
      { ok: false, message: labelTooSmallMessage('Queijo Prato') }],
    ['whole units of a product sold by unit', soap, undefined, price(7.5), offline, { ok: true, quantity: 3 }],
    ['no fraction of a product sold by unit', soap, undefined, price(7.4), offline, { ok: false, message: labelNotWholeMessage('Sabonete') }],
    ['whole units a cent off the label are refused', cards, undefined, price(100), online, { ok: false, message: labelNotWholeMessage('Cartela') }],
    ['no price to divide by offline', unpriced, undefined, price(3), offline, { ok: false, message: labelWithoutPriceMessage('Sem preço') }],
    ['no price to divide by online', unpriced, undefined, price(3), online, { ok: false, message: labelWithoutPriceMessage('Sem preço') }],
  ])('%s', (_case, product, variant, label, isOffline, expected) => {
    expect(labelEntry(product, variant, label, labelUnitPrice(product, variant, isOffline))).toEqual(expected);
  });

  // The line already in the sale is charged once on its whole quantity: the label adds what keeps it within
  // what it was charged before plus the label.
  it.each([
    ['ham 39,90: 0,151 kg (6,02) and a 6,30 label: 0,157 more, line 12,29 (0,309 would be 12,33)', ham, price(6.3),
      { quantity: 0.151, unitPrice: '39.90' }, { ok: true, quantity: 0.157, chargedCents: 627 }],
    ['banana 5,99: 2,06 kg (12,34) and a 1,00 label: the line comes to 13,34 exactly', banana, price(1),
      { quantity: 2.06, unitPrice: '5.99' }, { ok: true, quantity: 0.167 }],
    ['the line\'s own price divides, not the catalogue\'s', banana, price(3), { quantity: 1, unitPrice: '6' }, { ok: true, quantity: 0.5 }],
    ['whole units on a line of a product sold by unit', soap, price(5), { quantity: 3, unitPrice: '2.50' }, { ok: true, quantity: 2 }],
    ['a weight label ignores the line', banana, weight(0.5), { quantity: 1, unitPrice: '5.99' }, { ok: true, quantity: 0.5 }],
    // The ERP charged 8,98 for 1,5 kg at 5,99 (8,985 rounded its way): the label adds to 8,98, not to 8,99.
    ['banana 5,99: 1,5 kg the ERP charged 8,98 and a 5,99 label: 0,999 more, line 14,97', banana, price(5.99),
      { quantity: 1.5, unitPrice: '5.99', total: '8.98' }, { ok: true, quantity: 0.999 }],
    ['the same line charged 8,99: 1,001 more, line 14,98', banana, price(5.99),
      { quantity: 1.5, unitPrice: '5.99', total: '8.99' }, { ok: true, quantity: 1.001 }],
    ['a line whose total is unreadable counts price × quantity', banana, price(5.99),
      { quantity: 1.5, unitPrice: '5.99', total: '' }, { ok: true, quantity: 1.001 }],
  ])('on an existing line, %s', (_case, product, label, line, expected) => {
    expect(labelEntry(product, undefined, label, labelUnitPrice(product, undefined, false), line)).toEqual(expected);
  });

  it('the notice shows the label and what is charged', () => {
    expect(labelChargeNotice(10, 1001, 0.251, 'kg')).toBe(`Etiqueta ${formatMoney(10)} · cobrado ${formatMoney(10.01)} (0,251 kg)`);
  });
});
