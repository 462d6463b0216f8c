import { describe, expect, it } from 'vitest';
import type { Product } from '../frame/types';
import { findLabelProduct, labelEntry, labelNotWholeMessage, labelWithoutPriceMessage } from './scaleLabelSale';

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
  it.each([
    ['a weight label sells the weight', banana, undefined, weight(0.7354), { ok: true, quantity: 0.735 }],
    ['a price label of a typed-price product sells one at the label price', bread, undefined, price(8.4), { ok: true, quantity: 1, typedPrice: 8.4 }],
    ['a price label divided by the price per kg', banana, undefined, price(12.34), { ok: true, quantity: 2.06 }],
    ['the variant price is the divisor', ham, ham.variants![0], price(21), { ok: true, quantity: 0.5 }],
    ['whole units of a product sold by unit', soap, undefined, price(7.5), { ok: true, quantity: 3 }],
    ['no fraction of a product sold by unit', soap, undefined, price(7.4), { ok: false, message: labelNotWholeMessage('Sabonete') }],
    ['no price to divide by', unpriced, undefined, price(3), { ok: false, message: labelWithoutPriceMessage('Sem preço') }],
  ])('%s', (_case, product, variant, label, expected) => {
    expect(labelEntry(product, variant, label)).toEqual(expected);
  });
});
