// A deterministic synthetic catalogue for the search tests and the search benchmark: pt-BR names with
// accents, products with and without variants, and the codes that make matching hard: lower-case SKUs,
// codes stored with spaces, tabs or zero-width characters, barcodes shared between products, a variant
// carrying its product's own barcode, two variants with one barcode, missing barcodes and variants.
import type { Product, ProductVariant } from '../frame/types';

/** A small seeded generator (mulberry32): the same seed gives the same catalogue everywhere. */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const NOUNS = ['Café', 'Açúcar', 'Feijão', 'Arroz', 'Óleo', 'Leite', 'Pão', 'Maçã', 'Camisa', 'Tênis', 'Sabão', 'Água',
  'Biscoito', 'Macarrão', 'Chocolate', 'Detergente', 'Iogurte', 'Queijo', 'Presunto', 'Calça'];
const QUALITIES = ['Integral', 'Torrado', 'Orgânico', 'Light', 'Premium', 'Tradicional', 'Zero Açúcar', 'Extra Forte',
  'Refinado', 'Polo', 'Infantil', 'Família'];
const SIZES = ['P', 'M', 'G', 'GG'];

function ean(n: number): string {
  const body = `789${String(n).padStart(9, '0')}`;
  const sum = [...body].reduce((total, digit, index) => total + Number(digit) * (index % 2 ? 3 : 1), 0);
  return `${body}${(10 - (sum % 10)) % 10}`;
}

/** How a code may sit in the catalogue: as it is, lower case, or with spaces and invisible characters. */
function storedCode(code: string, random: () => number): string {
  const roll = random();
  if (roll < 0.06) return code.toLocaleLowerCase('pt-BR');
  if (roll < 0.09) return ` ${code.slice(0, 4)} ${code.slice(4)}\t`;
  if (roll < 0.11) return `${code.slice(0, 3)}\u200b${code.slice(3)}`;
  return code;
}

export function generateCatalogue(count: number, seed = 1): Product[] {
  const random = seededRandom(seed);
  const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)];
  const products: Product[] = [];
  let serial = 0;
  for (let index = 0; index < count; index += 1) {
    const sku = `SKU-${index.toString(36).toUpperCase()}`;
    const own = ean(serial += 1);
    const barcodes = index % 41 === 7 ? null : [{ code: storedCode(own, random) }];
    // Every 97th product shares the barcode of the one before; every 113th has an earlier product's barcode as SKU.
    if (index % 97 === 96 && products[index - 1]?.barcodes?.[0]) barcodes?.push({ code: products[index - 1].barcodes![0].code });
    const price = (Math.floor(random() * 50_000) / 100).toFixed(2);
    const product: Product = {
      id: `p-${index}`,
      name: `${pick(NOUNS)} ${pick(QUALITIES)} ${1 + Math.floor(random() * 999)}${pick(['g', 'ml', ' un', 'kg'])}`,
      sku: index % 113 === 112 ? ean(serial - 5) : storedCode(sku, random),
      barcodes,
      baseUnitId: 'un',
      suggestedPrice: price,
      offlinePrice: index % 3 === 0 ? price : undefined,
      allowPosPriceOverride: index % 211 === 5,
      variants: index % 29 === 3 ? null : undefined,
    };
    if (index % 5 === 0) {
      const variants: ProductVariant[] = SIZES.slice(0, 2 + (index % 3)).map((size) => ({
        id: `${product.id}-${size}`,
        name: `${product.name} ${size}`,
        sku: storedCode(`${sku}-${size}`, random),
        unitId: 'un',
        suggestedPrice: price,
        barcodes: [{ code: storedCode(ean(serial += 1), random) }],
      }));
      // Every 15th product: its second variant carries the product's own barcode too; every 25th: two variants share one.
      if (index % 15 === 0) variants[1].barcodes!.push({ code: own });
      if (index % 25 === 0) variants[1].barcodes!.push({ code: variants[0].barcodes![0].code });
      product.variants = variants;
    }
    products.push(product);
  }
  return products;
}
