import { describe, expect, it } from 'vitest';
import {
  DEFAULT_SCALE_LABEL_LAYOUT,
  ean13CheckDigit,
  labelCodeMatches,
  LEGACY_SCALE_LABEL_STORAGE_KEY,
  legacyScaleLabelLayout,
  readScaleLabel,
  SCALE_LABEL_CHECK_DIGIT_MESSAGE,
  SCALE_LABEL_ZERO_MESSAGE,
  scaleLabelLayoutOf,
  scaleLabelSettings,
  scaleLayoutProblem,
  type ScaleLabelLayout,
} from './scaleLabel';

const WEIGHT_4: ScaleLabelLayout = { codeLength: 4, valueKind: 'WEIGHT', valueLength: 5, valueDecimals: 3 };
const PRICE_5_6: ScaleLabelLayout = { codeLength: 5, valueKind: 'PRICE', valueLength: 6, valueDecimals: 2 };

describe('readScaleLabel', () => {
  it.each([
    ['the usual layout: 6-digit code, price in cents', '2001001012342', DEFAULT_SCALE_LABEL_LAYOUT,
      { kind: 'label', productCode: '001001', valueKind: 'PRICE', value: 12.34 }],
    ['a weight in grams, with filler digits between code and value', '2100100012502', WEIGHT_4,
      { kind: 'label', productCode: '1001', valueKind: 'WEIGHT', value: 1.25 }],
    ['a 6-digit price after a 5-digit code', '2001001012342', PRICE_5_6,
      { kind: 'label', productCode: '00100', valueKind: 'PRICE', value: 1012.34 }],
    ['a wrong check digit', '2001001012343', DEFAULT_SCALE_LABEL_LAYOUT, { kind: 'invalid', message: SCALE_LABEL_CHECK_DIGIT_MESSAGE }],
    ['a label with no value', '2000000000008', DEFAULT_SCALE_LABEL_LAYOUT, { kind: 'invalid', message: SCALE_LABEL_ZERO_MESSAGE }],
    ['an ordinary EAN-13', '7891234010070', DEFAULT_SCALE_LABEL_LAYOUT, { kind: 'none' }],
    ['twelve digits', '200100101234', DEFAULT_SCALE_LABEL_LAYOUT, { kind: 'none' }],
    ['fourteen digits', '20010010123420', DEFAULT_SCALE_LABEL_LAYOUT, { kind: 'none' }],
    ['a letter inside', '20010010A2342', DEFAULT_SCALE_LABEL_LAYOUT, { kind: 'none' }],
    ['a layout that cannot fit a label', '2001001012342', { ...PRICE_5_6, valueLength: 7 }, { kind: 'none' }],
  ])('%s', (_case, code, layout, expected) => {
    expect(readScaleLabel(code, layout)).toEqual(expected);
  });

  it('computes the check digit of real codes', () => {
    expect(['7891234010070', '7891234032263', '2001001012342'].map((code) => ean13CheckDigit(code) === Number(code[12])))
      .toEqual([true, true, true]);
  });
});

describe('labelCodeMatches', () => {
  it.each([
    ['001001', '1001', true],
    ['001001', '01001', true],
    ['001001', '001001', true],
    ['000000', '0', true],
    ['001002', '1001', false],
    ['001001', '10010', false],
    ['001001', 'AUR-1001', false],
    ['001001', '', false],
    ['001001', null, false],
  ])('label %s vs product %j → %s', (label, product, matches) => {
    expect(labelCodeMatches(label, product)).toBe(matches);
  });
});

describe('scaleLayoutProblem', () => {
  it.each([
    [DEFAULT_SCALE_LABEL_LAYOUT, false],
    [WEIGHT_4, false],
    [{ ...DEFAULT_SCALE_LABEL_LAYOUT, codeLength: 0 }, true],
    [{ ...DEFAULT_SCALE_LABEL_LAYOUT, codeLength: 7 }, true],
    [{ ...DEFAULT_SCALE_LABEL_LAYOUT, valueDecimals: 4 }, true],
    [{ ...DEFAULT_SCALE_LABEL_LAYOUT, valueLength: 2, valueDecimals: 3 }, true],
    [{ ...DEFAULT_SCALE_LABEL_LAYOUT, codeLength: 5.5 }, true],
  ])('%j refused: %s', (layout, refused) => {
    expect(scaleLayoutProblem(layout) !== null).toBe(refused);
  });
});

describe('the layout in the terminal\'s configuration', () => {
  it.each([
    ['no layout fields: the usual layout', {}, DEFAULT_SCALE_LABEL_LAYOUT],
    ['a weight layout', scaleLabelSettings(WEIGHT_4), WEIGHT_4],
    ['a price layout of 5 + 6 digits', scaleLabelSettings(PRICE_5_6), PRICE_5_6],
    ['one that cannot describe a label: the usual layout', { ...scaleLabelSettings(WEIGHT_4), scaleLabelCodeLength: 9 }, DEFAULT_SCALE_LABEL_LAYOUT],
    ['an unknown kind of value: the usual layout', { ...scaleLabelSettings(WEIGHT_4), scaleLabelValueKind: 'UNIDADE' }, { ...WEIGHT_4, valueKind: 'PRICE' }],
  ])('%s', (_case, settings, layout) => {
    expect(scaleLabelLayoutOf(settings)).toEqual(layout);
  });

  it('the device centre sees an unusable draft as typed, to say what is wrong with it', () => {
    const draft = { ...scaleLabelSettings(WEIGHT_4), scaleLabelCodeLength: 9 };
    expect(scaleLabelLayoutOf(draft, { keepUnusable: true })).toEqual({ ...WEIGHT_4, codeLength: 9 });
  });
});

describe('the layout an older build left in the web view\'s storage', () => {
  const memory = (saved?: string) => {
    const items = new Map<string, string>(saved === undefined ? [] : [[LEGACY_SCALE_LABEL_STORAGE_KEY, saved]]);
    return { items, getItem: (key: string) => items.get(key) ?? null, removeItem: (key: string) => void items.delete(key) };
  };

  it.each([
    ['a usable layout', JSON.stringify(WEIGHT_4), WEIGHT_4],
    ['a layout that cannot describe a label', JSON.stringify({ ...WEIGHT_4, codeLength: 9 }), null],
    ['text that is not JSON', '{not json', null],
  ])('%s is read, and removed only when told', (_case, saved, layout) => {
    const storage = memory(saved);
    const legacy = legacyScaleLabelLayout(storage);
    expect(legacy?.layout).toEqual(layout);
    expect(storage.items.has(LEGACY_SCALE_LABEL_STORAGE_KEY)).toBe(true);
    legacy?.forget();
    expect(legacyScaleLabelLayout(storage)).toBeNull();
  });

  it('nothing saved: nothing to move', () => {
    expect(legacyScaleLabelLayout(memory())).toBeNull();
    expect(legacyScaleLabelLayout(undefined)).toBeNull();
  });
});
