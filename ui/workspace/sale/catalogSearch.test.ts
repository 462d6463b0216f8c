import { describe, expect, it } from 'vitest';
import type { Product } from '../frame/types';
import { PRODUCTS } from '../testing/fixtures';
import { catalogueIndex, findExactHit, scanCatalogue, searchCatalogue, type CatalogueMatch } from './catalogSearch';
import { generateCatalogue, seededRandom } from './generatedCatalogue';

/** A match as ids: "hit p-camisa/v-p", "hit p-cafe/-", or the listed ids. */
function summary(match: CatalogueMatch): string {
  return match.kind === 'hit'
    ? `hit ${match.product.id}/${match.variantId ?? '-'}`
    : `list ${match.products.map((product) => product.id).join(',')}`;
}

// Codes shared on purpose: the first product keeps a code; within a product a variant's code names the variant.
const SHARED: Product[] = [
  { id: 'a', name: 'Sabonete Erva-Doce', sku: 'SAB-1', barcodes: [{ code: '7890000000505' }] },
  {
    id: 'b', name: 'Sabonete Lavanda', sku: 'SAB-2', barcodes: [{ code: '7890000000505' }, { code: 'LAV' }],
    variants: [
      { id: 'b-90', name: 'Lavanda 90g', sku: 'SAB-2-90', barcodes: [{ code: 'LAV' }, { code: 'DUP' }] },
      { id: 'b-180', name: 'Lavanda 180g', sku: 'SAB-2-180', barcodes: [{ code: 'DUP' }] },
    ],
  },
  { id: 'c', name: 'Sem códigos', sku: '', barcodes: null, variants: null },
];

// Names as the counter writes them, searched as the operator types them (no accents, any case).
const ACCENTED: Product[] = [
  { id: 'feijao', name: 'Feijão Preto 1 kg', sku: 'FEI-1' },
  { id: 'acucar', name: 'Açúcar Refinado', sku: 'ACU-1' },
  { id: 'pao', name: 'Pão de Açúcar', sku: 'PAO-1' },
  { id: 'acai', name: 'AÇAÍ NA TIGELA', sku: 'ACA-1' },
];

describe.each([
  ['literal scan', scanCatalogue],
  ['index', searchCatalogue],
])('catalogue search (%s)', (_name, search) => {
  it.each<[string, Product[], string, string]>([
    ['a variant barcode adds that variant', PRODUCTS, '7890000000024', 'hit p-camisa/v-p'],
    ['a variant SKU in lower case', PRODUCTS, 'polo-m', 'hit p-camisa/v-m'],
    ["the product's own barcode adds it without variant", PRODUCTS, '7890000000017', 'hit p-camisa/-'],
    ["the product's own SKU adds it without variant", PRODUCTS, 'POLO', 'hit p-camisa/-'],
    ['spaces around and inside the code', PRODUCTS, ' 7891000 100103 ', 'hit p-cafe/-'],
    ['control and zero-width characters', PRODUCTS, '\u200b789100\u00010100103\ufeff\r', 'hit p-cafe/-'],
    ['a lower-case SKU', PRODUCTS, 'caf-500', 'hit p-cafe/-'],
    ['a name part, any case', PRODUCTS, 'CAMISA', 'list p-camisa'],
    ['a name part with an accent', PRODUCTS, 'café', 'list p-cafe'],
    ['a name part typed without its accent', PRODUCTS, 'cafe', 'list p-cafe'],
    ['an accent typed as a separate combining mark', PRODUCTS, 'cafe\u0301 torrado', 'list p-cafe'],
    ['two words without accents', ACCENTED, 'feijao preto', 'list feijao'],
    ['capitals with accents', ACCENTED, 'FEIJÃO', 'list feijao'],
    ['a cedilla and an acute accent left out', ACCENTED, 'acucar', 'list acucar,pao'],
    ['a name in capitals, typed in lower case', ACCENTED, 'acai', 'list acai'],
    ['an accent the name does not have still matches its base letter', ACCENTED, 'pâo', 'list pao'],
    ['a letter in every name, in catalogue order', PRODUCTS, 'a', 'list p-cafe,p-camisa,p-granel'],
    ['nothing matches', PRODUCTS, 'nada disso', 'list '],
    ['blank text', PRODUCTS, '   ', 'list '],
    ['the first product keeps a shared barcode', SHARED, '7890000000505', 'hit a/-'],
    ['a variant wins over its own product for one code', SHARED, 'lav', 'hit b/b-90'],
    ['two variants with one barcode: the first', SHARED, 'DUP', 'hit b/b-90'],
    ['an invisible-only text is no code (the SKU-less product is not hit)', SHARED, '\u200b', 'list '],
  ])('%s', (_case, products, text, expected) => {
    expect(summary(search(products, text))).toBe(expected);
  });
});

describe('exact hit in a list of products (the ERP answer)', () => {
  it('finds the first code match and its variant; a name match alone is no hit', () => {
    expect(findExactHit(PRODUCTS, ' polo-p ')).toMatchObject({ product: { id: 'p-camisa' }, variantId: 'v-p' });
    expect(findExactHit(PRODUCTS, 'Camisa')).toBeUndefined();
  });
});

describe('indexed search against the literal scan on a generated catalogue', () => {
  const catalogue = generateCatalogue(3_000, 7);
  const random = seededRandom(99);
  const sample = <T,>(list: readonly T[], count: number) =>
    Array.from({ length: count }, () => list[Math.floor(random() * list.length)]);
  const productCodes = catalogue.flatMap((product) => [product.sku, ...(product.barcodes ?? []).map((b) => b.code)]);
  const variantCodes = catalogue.flatMap((product) => (product.variants ?? [])
    .flatMap((variant) => [variant.sku, ...(variant.barcodes ?? []).map((b) => b.code)]));
  const disguise = [
    (code: string) => code.toLocaleLowerCase('pt-BR'),
    (code: string) => `  ${code.toLocaleUpperCase('pt-BR')}\n`,
    (code: string) => [...code].join(' '),
    (code: string) => `\u0002${code.slice(0, 2)}\u200d${code.slice(2)}\ufeff`,
  ];
  const words = catalogue.flatMap((product) => product.name.split(' '));

  it.each<[string, string[]]>([
    ['product codes as stored', sample(productCodes, 80)],
    ['variant codes as stored', sample(variantCodes, 80)],
    ['codes in lower case, with spaces, controls and zero-width characters',
      sample([...productCodes, ...variantCodes], 120).map((code, i) => disguise[i % disguise.length](code))],
    ['name words and their parts in any case',
      sample(words, 40).flatMap((word) => [word, word.slice(1, 4).toLocaleUpperCase('pt-BR'), ` ${word.toLocaleLowerCase('pt-BR')} `])],
    ['texts that match nothing or are no code', ['ZZZ-404', '0000000000000', 'sku-', '\u200b', '\u0001', ' ', '', 'ç']],
  ])('%s', (_kind, texts) => {
    const literal = texts.map((text) => summary(scanCatalogue(catalogue, text)));
    const indexed = texts.map((text) => summary(searchCatalogue(catalogue, text)));
    expect(indexed).toEqual(literal);
  }, 30_000);

  it('the generated catalogue has the hard cases: variant hits, product hits on products with variants, shared codes', () => {
    const hits = [...productCodes, ...variantCodes].map((code) => searchCatalogue(catalogue, code));
    const variantHits = hits.filter((match) => match.kind === 'hit' && match.variantId);
    const ownHitsWithVariants = hits.filter((match) => match.kind === 'hit' && !match.variantId && match.product.variants?.length);
    const codeOwners = new Map<string, Set<string>>();
    for (const product of catalogue) {
      for (const code of [product.sku, ...(product.barcodes ?? []).map((b) => b.code)]) {
        const key = code.replace(/[\s\u200b]/g, '').toUpperCase();
        codeOwners.set(key, (codeOwners.get(key) ?? new Set()).add(product.id));
      }
    }
    expect(variantHits.length).toBeGreaterThan(100);
    expect(ownHitsWithVariants.length).toBeGreaterThan(100);
    expect([...codeOwners.values()].filter((owners) => owners.size > 1).length).toBeGreaterThan(10);
  });

  it('builds the index once per catalogue array', () => {
    expect(catalogueIndex(catalogue)).toBe(catalogueIndex(catalogue));
    expect(catalogueIndex([...catalogue])).not.toBe(catalogueIndex(catalogue));
  });
});
