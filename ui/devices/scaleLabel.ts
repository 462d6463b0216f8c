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

// The layout is a device setting of the terminal's configuration (saved natively with the other device settings).

/** The configuration's part that holds the layout; absent fields are the usual layout. */
export interface ScaleLabelSettings {
  scaleLabelCodeLength?: number;
  scaleLabelValueKind?: string;
  scaleLabelValueLength?: number;
  scaleLabelValueDecimals?: number;
}

/**
 * The layout a configuration describes, or the usual one when it has none (or an unusable one, unless
 * `keepUnusable`: the device centre shows and checks the draft as typed).
 */
export function scaleLabelLayoutOf(
  settings: ScaleLabelSettings | null | undefined,
  { keepUnusable = false }: { keepUnusable?: boolean } = {},
): ScaleLabelLayout {
  const d = DEFAULT_SCALE_LABEL_LAYOUT;
  const layout: ScaleLabelLayout = {
    codeLength: settings?.scaleLabelCodeLength ?? d.codeLength,
    valueKind: settings?.scaleLabelValueKind === 'WEIGHT' ? 'WEIGHT' : settings?.scaleLabelValueKind === 'PRICE' ? 'PRICE' : d.valueKind,
    valueLength: settings?.scaleLabelValueLength ?? d.valueLength,
    valueDecimals: settings?.scaleLabelValueDecimals ?? d.valueDecimals,
  };
  return !keepUnusable && scaleLayoutProblem(layout) ? { ...d } : layout;
}

/** The configuration fields of a layout. */
export function scaleLabelSettings(layout: ScaleLabelLayout): Required<ScaleLabelSettings> {
  return {
    scaleLabelCodeLength: layout.codeLength,
    scaleLabelValueKind: layout.valueKind,
    scaleLabelValueLength: layout.valueLength,
    scaleLabelValueDecimals: layout.valueDecimals,
  };
}

// Builds before the layout moved to the configuration kept it in the web view's storage under this key.
export const LEGACY_SCALE_LABEL_STORAGE_KEY = 'tavrin.scaleLabelLayout';

type KeyValueStore = Pick<Storage, 'getItem' | 'removeItem'>;

/**
 * The layout an older build left in the web view's storage, read once: null when there is none or it cannot
 * describe a label. `forget` removes it once it is kept in the configuration (or found unusable).
 */
export function legacyScaleLabelLayout(
  storage: KeyValueStore | undefined = globalThis.localStorage ?? undefined,
): { layout: ScaleLabelLayout | null; forget(): void } | null {
  let saved: string | null | undefined;
  try {
    saved = storage?.getItem(LEGACY_SCALE_LABEL_STORAGE_KEY);
  } catch {
    return null;
  }
  if (!saved || !storage) return null;
  const forget = () => {
    try {
      storage.removeItem(LEGACY_SCALE_LABEL_STORAGE_KEY);
    } catch {
      // A storage that refuses the removal offers the value again at the next start; the save is the same.
    }
  };
  try {
    const parsed = JSON.parse(saved) as Partial<ScaleLabelLayout>;
    const layout: ScaleLabelLayout = {
      codeLength: Number(parsed.codeLength),
      valueKind: parsed.valueKind === 'WEIGHT' ? 'WEIGHT' : 'PRICE',
      valueLength: Number(parsed.valueLength),
      valueDecimals: Number(parsed.valueDecimals),
    };
    return { layout: scaleLayoutProblem(layout) ? null : layout, forget };
  } catch {
    return { layout: null, forget };
  }
}
