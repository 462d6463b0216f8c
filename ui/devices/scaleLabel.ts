// Labels printed by the shop's scales: EAN-13 codes that start with "2" and carry the product's code and
// either the item's price or its weight. The layout is a setting of this terminal: after the leading "2", the
// product code takes the next `codeLength` digits; the value takes the `valueLength` digits just before the
// check digit, with `valueDecimals` decimals; digits between the two (if any) are ignored. The usual layout
// is "2" + 6-digit product code + 5-digit price in cents + check digit.

export type ScaleValueKind = 'PRICE' | 'WEIGHT';

export interface ScaleLabelLayout {
  codeLength: number;
  valueKind: ScaleValueKind;
  valueLength: number;
  valueDecimals: number;
}

export const DEFAULT_SCALE_LABEL_LAYOUT: ScaleLabelLayout = { codeLength: 6, valueKind: 'PRICE', valueLength: 5, valueDecimals: 2 };

export const SCALE_LABEL_CHECK_DIGIT_MESSAGE = 'Etiqueta de balança inválida: o dígito verificador não confere. Leia a etiqueta de novo.';
export const SCALE_LABEL_ZERO_MESSAGE = 'Etiqueta de balança sem valor: confira a etiqueta.';

export type ScaleLabelRead =
  /** Not a scale label: the code is searched as it is. */
  | { kind: 'none' }
  | { kind: 'invalid'; message: string }
  | { kind: 'label'; productCode: string; valueKind: ScaleValueKind; value: number };

/** The EAN-13 check digit of 12 digits. */
export function ean13CheckDigit(body: string): number {
  let sum = 0;
  for (let i = 0; i < 12; i += 1) sum += Number(body[i]) * (i % 2 === 0 ? 1 : 3);
  return (10 - (sum % 10)) % 10;
}

/** Why a layout cannot describe a 13-digit label, or null when it can. */
export function scaleLayoutProblem(layout: ScaleLabelLayout): string | null {
  const { codeLength, valueLength, valueDecimals } = layout;
  const whole = (n: number) => Number.isInteger(n);
  if (!whole(codeLength) || codeLength < 1 || codeLength > 10) return 'O código do produto na etiqueta deve ter de 1 a 10 dígitos.';
  if (!whole(valueLength) || valueLength < 1 || codeLength + valueLength > 11) {
    return 'O código do produto e o valor juntos cabem em 11 dígitos da etiqueta.';
  }
  if (!whole(valueDecimals) || valueDecimals < 0 || valueDecimals > valueLength || valueDecimals > 3) {
    return 'O valor da etiqueta tem de 0 a 3 casas decimais, no máximo tantas quanto os seus dígitos.';
  }
  if (layout.valueKind !== 'PRICE' && layout.valueKind !== 'WEIGHT') return 'Escolha se a etiqueta traz o preço ou o peso.';
  return null;
}

/** Reads a scanned code as a scale label of the layout. */
export function readScaleLabel(code: string, layout: ScaleLabelLayout): ScaleLabelRead {
  if (!/^2\d{12}$/u.test(code) || scaleLayoutProblem(layout)) return { kind: 'none' };
  if (ean13CheckDigit(code) !== Number(code[12])) return { kind: 'invalid', message: SCALE_LABEL_CHECK_DIGIT_MESSAGE };
  const productCode = code.slice(1, 1 + layout.codeLength);
  const digits = code.slice(12 - layout.valueLength, 12);
  const value = Number(digits) / 10 ** layout.valueDecimals;
  if (value <= 0) return { kind: 'invalid', message: SCALE_LABEL_ZERO_MESSAGE };
  return { kind: 'label', productCode, valueKind: layout.valueKind, value };
}

/** Whether the label's product code names a product code: equal digits once leading zeros are dropped. */
export function labelCodeMatches(labelCode: string, productCode: string | null | undefined): boolean {
  const code = (productCode ?? '').trim();
  if (!/^\d+$/u.test(code)) return false;
  const strip = (digits: string) => digits.replace(/^0+(?=\d)/u, '');
  return strip(labelCode) === strip(code);
}

// The layout is kept on this computer, beside the scale it describes.
export const SCALE_LABEL_STORAGE_KEY = 'tavrin.scaleLabelLayout';

type KeyValueStore = Pick<Storage, 'getItem' | 'setItem'>;

const defaultStorage = (): KeyValueStore | undefined => globalThis.localStorage ?? undefined;

/** The layout saved on this terminal, or the usual one when none was saved (or the saved one is unusable). */
export function loadScaleLabelLayout(storage: KeyValueStore | undefined = defaultStorage()): ScaleLabelLayout {
  try {
    const saved = storage?.getItem(SCALE_LABEL_STORAGE_KEY);
    if (!saved) return { ...DEFAULT_SCALE_LABEL_LAYOUT };
    const parsed = JSON.parse(saved) as Partial<ScaleLabelLayout>;
    const layout: ScaleLabelLayout = {
      codeLength: Number(parsed.codeLength),
      valueKind: parsed.valueKind === 'WEIGHT' ? 'WEIGHT' : 'PRICE',
      valueLength: Number(parsed.valueLength),
      valueDecimals: Number(parsed.valueDecimals),
    };
    return scaleLayoutProblem(layout) ? { ...DEFAULT_SCALE_LABEL_LAYOUT } : layout;
  } catch {
    return { ...DEFAULT_SCALE_LABEL_LAYOUT };
  }
}

/** Saves the layout on this terminal; a layout that cannot describe a label is refused with its reason. */
export function saveScaleLabelLayout(layout: ScaleLabelLayout, storage: KeyValueStore | undefined = defaultStorage()): void {
  const problem = scaleLayoutProblem(layout);
  if (problem) throw new Error(problem);
  if (!storage) throw new Error('Este terminal não consegue guardar o layout da etiqueta de balança.');
  storage.setItem(SCALE_LABEL_STORAGE_KEY, JSON.stringify(layout));
}
